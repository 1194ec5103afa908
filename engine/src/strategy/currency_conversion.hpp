// strategy.convert_to_account and strategy.convert_to_symbol: amounts between the chart symbol's currency
// and the strategy's account currency.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "support/error.hpp"
#include "values/value.hpp"

namespace duru {

// The chart binding's rate from one currency to another at a time: a rate, no rate, or an error.
using CurrencyRateLookup = std::function<Result<std::optional<double>>(
    std::string_view from, std::string_view to, std::int64_t time)>;

// Converts `value` with the rate from the chart currency to the account currency (the declared one, else the
// chart's) at `time`: multiplied toward the account, divided toward the symbol. Na, NaN, no rate and a NaN
// result give na.
Result<Value> convert_strategy_currency(const std::optional<std::string>& account_currency,
                                        const std::optional<std::string>& chart_currency,
                                        const CurrencyRateLookup& lookup_rate, const Value& value,
                                        std::int64_t time, bool to_account);

}  // namespace duru
