// Reading what a chart binding holds during a run: requested datasets, footprint observations, explicit
// currency rates, and the check of the account FX feed against the chart's bars.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "interpreter/candle.hpp"
#include "interpreter/chart_binding.hpp"
#include "support/error.hpp"

namespace duru {

// The figures observed for the bar at exactly `time`; none for a row marked unavailable. Missing
// observations or a missing row fail: nothing is ever estimated from the bar's prices.
Result<std::optional<FootprintFigures>> lookup_footprint_observations(const ChartBinding& binding,
                                                                      const std::string& symbol,
                                                                      const std::string& timeframe,
                                                                      std::uint32_t ticks_per_row, double va_percent,
                                                                      double imbalance_percent, std::int64_t time);

// The rate from `from` to `to` at exactly `time`: 1 between equal codes, else an explicit feed of the pair, else
// the account FX feed when it converts exactly that way; none for a row that states no rate. No inverse,
// cross or unit rate is ever assumed.
Result<std::optional<double>> lookup_currency_rate(const ChartBinding& binding, const std::string& from,
                                                   const std::string& to, std::int64_t time);

// The account FX feed must be present exactly when the account currency (the strategy's, else the chart's)
// differs from the chart currency, convert between the two, and have a row at every chart bar's time.
Status check_account_fx_feed(const ChartBinding& binding, const std::optional<std::string>& account_currency,
                             std::span<const Candle> candles);

}  // namespace duru
