// Currency rates and strategy currency conversion on the chart: rates only from the bound feeds at each bar's
// open time, and the argument and lookup refusals.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "request_run.hpp"
#include "setup/chart_binders.hpp"
#include "setup/feed_binders.hpp"

namespace duru::testing {
namespace {

// The scripts here are indicators; the account currency of a strategy is passed through the run
// settings instead.
const char* kHeader = "//@version=5\nindicator(\"t\")\n";

// Hourly bars 0 to 3 of the harness; USD to EUR quoted on each, with no rate stated on bar 2.
ChartBinding rate_binding() {
  ChartBinding b = new_chart_binding("EX:AAA");
  // Taken from the harness candles, so that the rate rows fall exactly on the bars' open times.
  const std::int64_t t0 = hourly_candles(1)[0].time;
  CurrencyRateFeed feed{"USD", "EUR", {}};
  // The missing rate is a row without a value, not a missing row. It must come out as na and must
  // not be replaced by the 0.91 before it.
  const std::optional<double> rates[] = {0.9, 0.91, std::nullopt, 0.93};
  for (std::int64_t k = 0; k < 4; ++k) feed.rows.push_back({t0 + k * 3600000, rates[k]});
  EXPECT_TRUE(bind_currency_rate(b, std::move(feed)));
  return b;
}

TEST(CurrencyRequests, RatesAtEachBarOpenFromTheFeedOnly) {
  // Three cases: a quoted pair with a lower-case code, a currency against itself, and the reverse
  // of the quoted pair with invalid currencies ignored.
  const std::string script =
      std::string(kHeader) +
      "r = request.currency_rate(\"usd\", \"EUR\")\n"
      "same = request.currency_rate(\"jpy\", \"JPY\")\n"
      "inv = request.currency_rate(\"EUR\", \"USD\", ignore_invalid_currency = true)\n";
  RequestRun run = run_request_script(script, hourly_candles(4), rate_binding(), "60", {"r", "same", "inv"});
  ASSERT_EQ(run.error, "");
  EXPECT_EQ(run.column(0), "0.9 0.91 na 0.93");
  // No feed is bound for JPY; a currency against itself is 1 without one.
  EXPECT_EQ(run.column(1), "1.0 1.0 1.0 1.0");
  // The reverse rate is not worked out as 1 / 0.9 from the USD to EUR feed. The ignore flag turns
  // the missing pair into na instead of an error.
  EXPECT_EQ(run.column(2), "na na na na");
}

TEST(CurrencyRequests, ConversionRoundTripsThroughTheAccountFxFeed) {
  ChartBinding b = new_chart_binding("EX:AAA");
  ASSERT_TRUE(bind_chart_currency(b, "EX:AAA", "EUR"));
  AccountFxFeed fx{"EUR", "USD", {}};
  // The row count is read before the row is added, so the rates are 1.1, 2.1, 3.1 and 4.1. A
  // different rate on each bar reveals a conversion that uses the wrong bar.
  for (const Candle& c : hourly_candles(4))
    fx.rows.push_back({c.time, 1.1 + static_cast<double>(fx.rows.size())});
  ASSERT_TRUE(bind_account_fx(b, std::move(fx)));
  RunStrategySettings settings;
  settings.account_currency = "USD";
  // The way back is compared with a tolerance, because multiplying and dividing by the rate need
  // not restore the exact double.
  const std::string script = std::string(kHeader) +
                             "a = strategy.convert_to_account(close + 1)\n"
                             "back = strategy.convert_to_symbol(a)\n"
                             "ok = math.abs(back - (close + 1)) < 1e-9\n"
                             "n = strategy.convert_to_symbol(value = na)\n";
  RequestRun run = run_request_script(script, hourly_candles(4), b, "60", {"a", "ok", "n"}, settings);
  ASSERT_EQ(run.error, "");
  // close + 1 runs through 1, 2, 3, 4, so the results are 1 x 1.1, 2 x 2.1, 3 x 3.1 and 4 x 4.1.
  EXPECT_EQ(run.column(0), "1.1 4.2 9.3 16.4");
  EXPECT_EQ(run.column(1), "true true true true");
  EXPECT_EQ(run.column(2), "na na na na");
}

TEST(CurrencyRequests, Refusals) {
  struct Case {
    const char* body;
    const char* error;
  };
  // The binding quotes only USD to EUR and states no chart currency. The EUR to USD row therefore
  // fails at the first bar, unlike the same request with the ignore flag above. In the conversion
  // rows a string argument is refused for its type before the missing chart currency is noticed.
  const Case cases[] = {
      {"x = request.currency_rate(from = \"USD\", \"EUR\")",
       "invalid currency function positional argument order/count"},
      {"x = request.currency_rate(\"USD\", \"EUR\", false, true)",
       "invalid currency function positional argument order/count"},
      {"x = request.currency_rate(\"USD\")", "missing required currency function argument"},
      {"x = request.currency_rate(\"USD\", to = \"EUR\", to = \"GBP\")",
       "duplicate currency function argument to"},
      {"x = request.currency_rate(\"USD\", \"EUR\", currency = \"GBP\")",
       "unknown currency function argument currency"},
      {"x = request.currency_rate(1, \"EUR\")", "currency function requires string currency codes"},
      {"x = request.currency_rate(\"USD\", \"EUR\", 1)", "ignore_invalid_currency must be a bool"},
      {"x = request.currency_rate(\"EUR\", \"USD\")",
       "provide an explicit currency rate for EUR/USD at execution timestamp 1704067200000; no inverse, "
       "cross or "
       "unit rate was assumed"},
      {"x = strategy.convert_to_account(\"1\")", "strategy currency conversion value must be a number"},
      {"x = strategy.convert_to_account(1)", "strategy currency conversion requires explicit chart currency"},
      {"x = strategy.convert_to_symbol()", "missing required currency function argument"},
  };
  for (const Case& c : cases) {
    // Every case gets a fresh run and binding, so one refusal cannot affect the next.
    RequestRun run = run_request_script(std::string(kHeader) + c.body + "\n", hourly_candles(4),
                                        rate_binding(), "60", {"x"});
    EXPECT_EQ(run.error, c.error) << c.body;
  }
}

}  // namespace
}  // namespace duru::testing
