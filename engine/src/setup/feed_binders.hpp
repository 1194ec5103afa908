// The facts only an offline run states about its chart: explicit currency-rate feeds, the account FX feed,
// footprint observations and the chart background. Each record is checked on its own (the feed readers call
// the same checks) and bound at most once, consistently with what is already bound.
//
// A binder takes its record by value: on success the binding holds it, on failure the binding is left as it
// was and the record is dropped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "interpreter/chart_binding.hpp"
#include "support/error.hpp"

namespace duru {

Status validate_currency_rate_feed(const CurrencyRateFeed& feed);
Status validate_account_fx_feed(const AccountFxFeed& feed);
Status validate_footprint_observations(const FootprintObservations& observations);

// A pair that the account FX feed already converts is refused; its reverse is a pair of its own.
Status bind_currency_rate(ChartBinding& binding, CurrencyRateFeed feed);
// Needs the chart currency bound first, equal to the feed's quote currency.
Status bind_account_fx(ChartBinding& binding, AccountFxFeed feed);
Status bind_chart_background(ChartBinding& binding, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
// Observations for another symbol than the chart's need that symbol's requested bars at the same timeframe.
Status bind_footprint_observations(ChartBinding& binding, FootprintObservations observations);

struct CurrencyRateFeedSummary {
  std::string from, to;
  std::size_t rows = 0;
};

// The bound currency-rate feeds by from code, then to code (byte order), then row count.
std::vector<CurrencyRateFeedSummary> list_currency_rate_feeds(const ChartBinding& binding);

}  // namespace duru
