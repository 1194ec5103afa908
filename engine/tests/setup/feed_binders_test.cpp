// Offline feed binders: the record checks, each fact once and consistent with what is bound, the order of the
// bound currency-rate feeds.
#include "setup/feed_binders.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "setup/chart_binders.hpp"

namespace duru {
namespace {

// Passes valid and broken records to the validators and binders and compares the text of the
// returned status, with "ok" standing for success. The builder functions return a record that
// passes the checks unless a caller overrides a part, so a case spells out just the value it is
// about. The binding tests call several binders on one ChartBinding in sequence, which makes the
// outcome of a call depend on the calls before it. They also look at the stored feeds afterwards,
// to show that a refused call left nothing behind.
std::string status_text(const Status& s) { return s ? "ok" : s.error().to_string(); }

CurrencyRateFeed rates(std::string from, std::string to, std::vector<CurrencyRatePoint> rows = {{1000, 1.1}}) {
  return CurrencyRateFeed{std::move(from), std::move(to), std::move(rows)};
}

// Quote currency comes first and account currency second, so fx("USD", "EUR") covers the same pair
// in the same direction as rates("USD", "EUR"). The exclusion test relies on that match.
AccountFxFeed fx(std::string quote, std::string account, std::vector<FxRateRow> rows = {{1000, 0.9}}) {
  return AccountFxFeed{std::move(quote), std::move(account), std::move(rows)};
}

FootprintObservations footprint(std::string symbol, std::string timeframe, double va = 70) {
  FootprintObservations o;
  o.symbol = std::move(symbol);
  o.timeframe = std::move(timeframe);
  o.ticks_per_row = 4;
  o.va_percent = va;
  o.imbalance_percent = 300;
  // The figures are delta, buy, sell and total, here 1 - 2 = -1 and 1 + 2 = 3. Delta is the one
  // that may be negative.
  o.rows = {{60000, FootprintFigures{-1, 1, 2, 3}}};
  return o;
}

TEST(FeedBinders, ValidatesCurrencyRateAndFxFeeds) {
  // An empty optional is an explicit na and is accepted as a rate, while a NaN number is refused.
  const std::optional<double> na;
  const std::pair<CurrencyRateFeed, const char*> feeds[] = {
      {rates("EUR", "USD", {{1000, na}, {2000, 1.1}}), "ok"},
      {rates("usd", "EUR"), "currency-rate identities must be explicit uppercase codes"},
      {rates("USD", ""), "currency-rate identities must be explicit uppercase codes"},
      {rates("US1", "EUR"), "currency-rate identities must be explicit uppercase codes"},
      {rates("USD", "USD"), "same-currency request does not need a rate feed"},
      {rates("USD", "EUR", {}), "currency-rate feed must not be empty"},
      {rates("USD", "EUR", {{1000, 1.1}, {1000, 1.2}}), "currency-rate timestamps must be strictly increasing"},
      {rates("USD", "EUR", {{1000, 0.0}}), "currency rates must be finite positive numbers or explicit na"},
      {rates("USD", "EUR", {{1000, NAN}}), "currency rates must be finite positive numbers or explicit na"},
      {rates("USD", "EUR", {{1000, INFINITY}}), "currency rates must be finite positive numbers or explicit na"},
  };
  for (const auto& [feed, expected] : feeds) EXPECT_EQ(status_text(validate_currency_rate_feed(feed)), expected);

  const std::pair<AccountFxFeed, const char*> fx_feeds[] = {
      {fx("usd", "eur"), "ok"},  // only emptiness is checked
      {fx("", "EUR"), "FX currency identities must not be empty"},
      {fx("EUR", "EUR"), "same-currency accounting does not need an FX feed"},
      {fx("USD", "EUR", {}), "FX feed must not be empty"},
      {fx("USD", "EUR", {{2000, 1}, {1000, 1}}), "FX timestamps must be strictly increasing"},
      {fx("USD", "EUR", {{1000, -1}}), "FX rates must be finite positive numbers"},
      {fx("USD", "EUR", {{1000, NAN}}), "FX rates must be finite positive numbers"},
  };
  for (const auto& [feed, expected] : fx_feeds) EXPECT_EQ(status_text(validate_account_fx_feed(feed)), expected);
}

TEST(FeedBinders, ValidatesFootprintObservations) {
  // Builds a fresh valid record per call and changes it by reference, so one broken field cannot
  // leak into the next expectation.
  auto with = [](auto change) {
    FootprintObservations o = footprint("S", "60");
    change(o);
    return status_text(validate_footprint_observations(o));
  };
  EXPECT_EQ(with([](auto&) {}), "ok");
  // The upper bound is inclusive: 100 passes, while 100.5 and 0 in the loop below fail.
  EXPECT_EQ(with([](auto& o) { o.va_percent = 100; }), "ok");
  // Surrounding blanks in a symbol are refused, not trimmed away.
  EXPECT_EQ(with([](auto& o) { o.symbol = " S"; }), "footprint symbol identity must be explicit");
  EXPECT_EQ(with([](auto& o) { o.symbol = ""; }), "footprint symbol identity must be explicit");
  EXPECT_EQ(with([](auto& o) { o.timeframe = "  "; }), "footprint timeframe is required");
  EXPECT_EQ(with([](auto& o) { o.ticks_per_row = 0; }), "footprint ticks_per_row must be positive");
  // NaN compares false with both bounds, so a check written as "too low or too high" would let it
  // through.
  for (double va : {0.0, 100.5, double(NAN), -double(INFINITY)}) {
    EXPECT_EQ(with([&](auto& o) { o.va_percent = va; }), "footprint value-area percent must be in (0,100]");
  }
  EXPECT_EQ(with([](auto& o) { o.imbalance_percent = 0; }), "footprint imbalance percent must be positive");
  // Infinity is greater than zero, so a bare sign test would accept it; it gets the same message
  // as zero.
  EXPECT_EQ(with([](auto& o) { o.imbalance_percent = INFINITY; }), "footprint imbalance percent must be positive");
  EXPECT_EQ(with([](auto& o) { o.rows.clear(); }), "footprint observation feed is empty");
  // An unavailable row takes part in the time order only.
  EXPECT_EQ(with([](auto& o) { o.rows = {{1, FootprintFigures{}}, {3, std::nullopt}, {2, FootprintFigures{}}}; }),
            "footprint timestamps must be strictly increasing");
  // One unavailable row is enough for the feed to count as not empty.
  EXPECT_EQ(with([](auto& o) { o.rows = {{1, std::nullopt}}; }), "ok");
  EXPECT_EQ(with([](auto& o) { o.rows = {{1, FootprintFigures{NAN, 0, 0, 0}}}; }),
            "footprint scalar observation must be finite");
  EXPECT_EQ(with([](auto& o) { o.rows = {{1, FootprintFigures{-5, 0, 0, 0}}}; }), "ok");
  EXPECT_EQ(with([](auto& o) { o.rows = {{1, FootprintFigures{0, 0, -1, 0}}}; }),
            "footprint volumes must be nonnegative");
}

// A currency pair in one direction may have a single source. Both orders of binding are tried,
// since each binder has to look for what the other one stored.
TEST(FeedBinders, CurrencyRateAndAccountFxExcludeEachOther) {
  ChartBinding b = new_chart_binding("BTCUSD");
  // With no chart currency bound yet there is nothing to match, and the message is the same as for
  // a mismatch.
  EXPECT_EQ(status_text(bind_account_fx(b, fx("USDT", "EUR"))),
            "FX quote currency must match an explicitly bound chart currency");
  ASSERT_TRUE(bind_chart_currency(b, "BTCUSD", "USD"));
  EXPECT_EQ(status_text(bind_account_fx(b, fx("USDT", "EUR"))),
            "FX quote currency must match an explicitly bound chart currency");
  EXPECT_EQ(status_text(bind_account_fx(b, fx("USD", "USD"))), "same-currency accounting does not need an FX feed");
  // A refused feed must leave the slot empty, otherwise the valid feed below would fail as already
  // bound.
  EXPECT_FALSE(b.account_fx);
  ASSERT_TRUE(bind_account_fx(b, fx("USD", "EUR", {{1000, 0.9}, {2000, 0.8}, {3000, 0.85}})));
  EXPECT_EQ(b.account_fx->rows.size(), 3u);
  EXPECT_EQ(status_text(bind_account_fx(b, fx("USD", "EUR"))), "account FX feed is already bound");
  EXPECT_EQ(status_text(bind_currency_rate(b, rates("USD", "EUR"))),
            "currency-rate pair is already supplied by account FX");
  // Direction matters: account FX holds USD to EUR, so EUR to USD is still free.
  EXPECT_EQ(status_text(bind_currency_rate(b, rates("EUR", "USD"))), "ok");
  EXPECT_EQ(status_text(bind_currency_rate(b, rates("EUR", "USD"))), "currency-rate pair is already bound");
  // Of the three rate feeds offered to this binding one was accepted, so the refused ones were not
  // stored.
  EXPECT_EQ(b.currency_rate_feeds.size(), 1u);

  ChartBinding rates_first = new_chart_binding("BTCUSD");
  ASSERT_TRUE(bind_chart_currency(rates_first, "BTCUSD", "USD"));
  ASSERT_TRUE(bind_currency_rate(rates_first, rates("USD", "EUR")));
  EXPECT_EQ(status_text(bind_account_fx(rates_first, fx("USD", "EUR"))),
            "currency-rate pair is already supplied separately from account FX");
  EXPECT_FALSE(rates_first.account_fx);
  EXPECT_EQ(status_text(bind_currency_rate(rates_first, rates("usd", "GBP"))),
            "currency-rate identities must be explicit uppercase codes");
}

TEST(FeedBinders, ChartBackgroundOnce) {
  ChartBinding b = new_chart_binding("S");
  ASSERT_TRUE(bind_chart_background(b, 255, 0, 128));
  // Red, green and blue are packed from the high byte down: 255 gives FF, 0 gives 00 and 128 gives
  // 80.
  EXPECT_EQ(b.bg_rgb, 0xFF0080u);
  // Repeating the very same colour is refused too; the binder does not treat it as a harmless
  // no-op.
  EXPECT_EQ(status_text(bind_chart_background(b, 255, 0, 128)), "chart background is already bound");
  EXPECT_EQ(b.bg_rgb, 0xFF0080u);
}

TEST(FeedBinders, FootprintObservationsByIdentity) {
  ChartBinding b = new_chart_binding("BTCUSD");
  ASSERT_TRUE(bind_footprint_observations(b, footprint("BTCUSD", "60", 70)));
  EXPECT_EQ(status_text(bind_footprint_observations(b, footprint("BTCUSD", "60", 70.5))), "ok");
  // The timeframe is normalised before identities are compared, so " 60" collides with the "60"
  // already stored and the message shows the trimmed form.
  EXPECT_EQ(status_text(bind_footprint_observations(b, footprint("BTCUSD", " 60", 70))),
            "footprint observation identity is already bound for BTCUSD / 60");
  // ETHUSD is not the chart's symbol, so its footprints need requested bars for that symbol and
  // timeframe to be bound first. The BTCUSD footprints above needed none.
  EXPECT_EQ(status_text(bind_footprint_observations(b, footprint("ETHUSD", "D"))),
            "footprint observations require exact requested OHLCV for ETHUSD / D");
  EXPECT_EQ(b.footprint_observations.size(), 2u);

  // Written "1D" here and "D" in the footprint, the two timeframes still match. The single bar
  // closes at 86400000 ms, one day after its open at 0.
  RequestedDataset daily{"ETHUSD", "1D", "UTC", "USD", {{0, 1, 1, 1, 1, 1, 86400000}}, 0.01};
  ASSERT_TRUE(bind_requested_dataset(b, daily));
  EXPECT_EQ(status_text(bind_footprint_observations(b, footprint("ETHUSD", "D"))), "ok");
  // The daily dataset does not cover other timeframes of the same symbol.
  EXPECT_EQ(status_text(bind_footprint_observations(b, footprint("ETHUSD", "60"))),
            "footprint observations require exact requested OHLCV for ETHUSD / 60");
  EXPECT_EQ(status_text(bind_footprint_observations(b, footprint("BTCUSD", "60", 0))),
            "footprint value-area percent must be in (0,100]");
  // Two BTCUSD footprints and the daily ETHUSD one; the refused calls added nothing.
  EXPECT_EQ(b.footprint_observations.size(), 3u);
}

TEST(FeedBinders, ListsCurrencyRateFeedsInOrder) {
  ChartBinding b = new_chart_binding("S");
  ASSERT_TRUE(bind_currency_rate(b, rates("EUR", "USD", {{1, 1.1}, {2, 1.2}})));
  ASSERT_TRUE(bind_currency_rate(b, rates("AUD", "USD")));
  ASSERT_TRUE(bind_currency_rate(b, rates("AUD", "EUR")));
  const auto listed = list_currency_rate_feeds(b);
  ASSERT_EQ(listed.size(), 3u);
  // Bound as EURUSD, AUDUSD, AUDEUR but listed by source code and then by target code, so the
  // output does not depend on binding order.
  EXPECT_EQ(listed[0].from + listed[0].to, "AUDEUR");
  EXPECT_EQ(listed[1].from + listed[1].to, "AUDUSD");
  EXPECT_EQ(listed[2].from + listed[2].to, "EURUSD");
  // The listing carries the number of rate points, not the points themselves; EURUSD was bound
  // with two.
  EXPECT_EQ(listed[2].rows, 2u);
}

}  // namespace
}  // namespace duru
