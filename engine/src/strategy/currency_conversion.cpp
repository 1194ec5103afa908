// Currency conversion of strategy amounts.
#include "strategy/currency_conversion.hpp"

#include <cmath>

namespace duru {

// Converts one amount with a rate that is looked up from chart to account currency in both
// directions: at a rate of 0.5, 10 becomes 5 toward the account and 20 toward the symbol. Na and
// NaN amounts return before the currency check, so they give na even without a chart currency.
Result<Value> convert_strategy_currency(const std::optional<std::string>& account_currency,
                                        const std::optional<std::string>& chart_currency,
                                        const CurrencyRateLookup& lookup_rate, const Value& value,
                                        std::int64_t time, bool to_account) {
  if (value.is_na()) return Value::na();
  if (!value.is_number()) return EngineError("strategy currency conversion value must be a number");
  double amount = value.as_number();
  if (std::isnan(amount)) return Value::na();
  if (!chart_currency) return EngineError("strategy currency conversion requires explicit chart currency");
  // With no declared account currency the lookup is still made, from the chart currency to itself.
  const std::string& account = account_currency ? *account_currency : *chart_currency;
  DURU_TRY_ASSIGN(std::optional<double> rate, lookup_rate(*chart_currency, account, time));
  if (!rate) return Value::na();
  double result = to_account ? amount * *rate : amount / *rate;
  return std::isnan(result) ? Value::na() : Value::number(result);
}

}  // namespace duru
