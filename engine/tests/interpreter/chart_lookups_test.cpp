// Lookups in a chart binding: datasets, footprint rows, explicit currency rates and the account FX check.
#include "interpreter/chart_lookups.hpp"

#include <gtest/gtest.h>

#include <bit>

#include "setup/chart_binders.hpp"
#include "support/number_text.hpp"

namespace duru {
namespace {

// Checks the lookups that read a ChartBinding: requested datasets, footprint figures, currency
// rates and the account's FX feed. The tests fill a binding by hand, query it and compare values
// or full error messages. For footprints and rates, a time that is not recorded is an error, while
// a time recorded without a value gives an empty optional.
const std::string X = "EX:BTCUSDT";

// Binding normalises the timeframe, " 1D" to "D", but the lookup does not: asking for "1D" finds
// nothing, so a caller must pass the normalised form.
TEST(ChartLookups, RequestedDatasetsByNormalisedKey) {
  ChartBinding b = new_chart_binding(X);
  ASSERT_TRUE(bind_requested_dataset(b, RequestedDataset{X, " 1D", "UTC", "USDT", {}, 0.01}).ok());
  const RequestedDataset* found = find_requested_dataset(b, X, "D");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->timeframe, "D");
  EXPECT_EQ(find_requested_dataset(b, X, "1D"), nullptr);
  EXPECT_EQ(find_requested_dataset(b, "EX:ETHUSDT", "D"), nullptr);
}

// Folds three outcomes into one text: the error message, "unavailable" for an empty optional, or
// delta, buy, sell and total in that order.
std::string footprint_text(const Result<std::optional<FootprintFigures>>& r) {
  if (!r) return r.error().to_string();
  if (!*r) return "unavailable";
  return format_number((*r)->delta) + " " + format_number((*r)->buy) + " " + format_number((*r)->sell) + " " +
         format_number((*r)->total);
}

TEST(ChartLookups, FootprintObservationsNeedAnExactKeyAndBarTime) {
  ChartBinding b = new_chart_binding(X);
  // Time 1000 has figures and 2000 is recorded without any; 1500, queried below, is not recorded.
  FootprintObservations obs{X, "D", 4, 70.0, 300.0, {{1000, FootprintFigures{1, 2, 3, 5}}, {2000, std::nullopt}}};
  // The two doubles enter the key as bit patterns, so the match is exact: 70.5 does not find the
  // entry for 70.
  b.footprint_observations.emplace(FootprintKey{X, "D", 4, std::bit_cast<std::uint64_t>(70.0),
                                                std::bit_cast<std::uint64_t>(300.0)},
                                   std::make_shared<const FootprintObservations>(obs));
  // Unlike the dataset lookup, this one accepts "1D" for a key stored as "D". A key that does not
  // match is reported before the time: the last case fails on its key, and its time of -5 does not
  // appear in the message.
  struct Case {
    const char* timeframe;
    std::uint32_t ticks;
    double va;
    std::int64_t time;
    const char* expected;
  } cases[] = {
      {"1D", 4, 70, 1000, "1.0 2.0 3.0 5.0"},
      {"D", 4, 70, 2000, "unavailable"},
      {"D", 4, 70, 1500, "footprint observations for EX:BTCUSDT / D missing exact bar timestamp 1500"},
      {"D", 4, 70.5, 1000,
       "missing genuine footprint observations for EX:BTCUSDT / D ticks=4 VA=70.5 imbalance=300; OHLCV estimation "
       "is forbidden"},
      {"60", 2, 70, -5, "missing genuine footprint observations for EX:BTCUSDT / 60 ticks=2 VA=70 imbalance=300; "
                        "OHLCV estimation is forbidden"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(footprint_text(lookup_footprint_observations(b, X, c.timeframe, c.ticks, c.va, 300.0, c.time)),
              c.expected);
  }
}

TEST(ChartLookups, CurrencyRatesAreNeverAssumed) {
  ChartBinding b = new_chart_binding(X);
  // The feed covers one direction only, USD to EUR, with a rate at 1000 and a recorded gap at
  // 2000.
  b.currency_rate_feeds.emplace(CurrencyPairKey{"USD", "EUR"},
                                std::make_shared<const CurrencyRateFeed>(
                                    CurrencyRateFeed{"USD", "EUR", {{1000, 0.9}, {2000, std::nullopt}}}));
  // The account feed is a source of rates too: USDT/GBP is found here and nowhere else in the
  // binding.
  b.account_fx = AccountFxFeed{"USDT", "GBP", {{1000, 0.8}}};
  // Equal currencies give 1.0 even at time 5, which no feed holds. A bound pair without the time
  // gives the missing timestamp error. An unbound pair asks for a rate even when its reverse is
  // bound: EUR/USD is not worked out as 1 / 0.9.
  struct Case {
    const char* from;
    const char* to;
    std::int64_t time;
    const char* expected;
  } cases[] = {
      {"USDT", "USDT", 5, "1.0"},
      {"", "USD", 5, "explicit currency rate requires nonempty currency identities"},
      {"USD", "", 5, "explicit currency rate requires nonempty currency identities"},
      {"USD", "EUR", 1000, "0.9"},
      {"USD", "EUR", 2000, "none"},
      {"USD", "EUR", 3000, "explicit currency rate USD/EUR missing execution timestamp 3000"},
      {"EUR", "USD", 1000,
       "provide an explicit currency rate for EUR/USD at execution timestamp 1000; no inverse, cross or unit rate "
       "was assumed"},
      {"USDT", "GBP", 1000, "0.8"},
      {"USDT", "GBP", -1000, "explicit currency rate USDT/GBP missing execution timestamp -1000"},
      {"GBP", "USDT", 1000,
       "provide an explicit currency rate for GBP/USDT at execution timestamp 1000; no inverse, cross or unit rate "
       "was assumed"},
  };
  for (const Case& c : cases) {
    auto r = lookup_currency_rate(b, c.from, c.to, c.time);
    const std::string got = !r ? r.error().to_string() : !*r ? "none" : format_number(**r);
    EXPECT_EQ(got, c.expected) << c.from << "/" << c.to << " " << c.time;
  }
}

TEST(ChartLookups, AccountFxFeedMatchesTheAccountAndEveryChartBar) {
  const std::vector<Candle> candles = {{1000, 1, 1, 1, 1, 1}, {2000, 1, 1, 1, 1, 1}, {3000, 1, 1, 1, 1, 1}};
  const AccountFxFeed full{"USDT", "EUR", {{1000, 0.9}, {2000, 0.9}, {3000, 0.9}}};
  // Leaves out the middle bar, so looking at just the first and last bar would not notice the
  // hole.
  const AccountFxFeed gap{"USDT", "EUR", {{1000, 0.9}, {3000, 0.9}}};
  // A feed is needed when the account's currency differs from the chart's and is refused when they
  // are equal; with no account currency and no feed the check passes.
  struct Case {
    const char* chart_currency;  // "" for none bound
    std::optional<std::string> account;
    std::optional<AccountFxFeed> fx;
    const char* expected;
  } cases[] = {
      {"", std::nullopt, std::nullopt, "ok"},
      {"", "EUR", full, "FX feed needs explicit chart currency"},
      {"USDT", std::nullopt, std::nullopt, "ok"},
      {"USDT", "USDT", std::nullopt, "ok"},
      {"USDT", "USDT", full, "unexpected FX feed for same-currency account"},
      {"USDT", "EUR", std::nullopt,
       "strategy account and chart quote currencies differ; provide a complete, explicit FX feed"},
      {"USDT", "GBP", full, "FX feed currency pair does not match chart and strategy account"},
      {"USDT", "EUR", gap, "FX feed missing chart bar 2000"},
      {"USDT", "EUR", full, "ok"},
  };
  for (const Case& c : cases) {
    ChartBinding b = new_chart_binding(X);
    b.account_fx = c.fx;
    if (*c.chart_currency) b.currency = SymbolFact{X, c.chart_currency};
    const Status s = check_account_fx_feed(b, c.account, candles);
    EXPECT_EQ(s ? std::string("ok") : s.error().to_string(), c.expected)
        << c.chart_currency << " " << c.account.value_or("-");
  }
  // The currency fact carries the symbol it was bound for. Here that is not the binding's symbol,
  // and the check fails even with no account currency and no feed, a combination that passes
  // above.
  ChartBinding moved = new_chart_binding(X);
  moved.currency = SymbolFact{"EX:OLD", "USDT"};
  EXPECT_EQ(check_account_fx_feed(moved, std::nullopt, candles).error().to_string(),
            "chart symbol changed after currency binding");
}

}  // namespace
}  // namespace duru
