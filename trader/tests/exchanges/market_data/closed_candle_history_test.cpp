// Collecting closed candle history from pages, reading the venue clock, and the offline fixture.
#include "exchanges/market_data/closed_candle_history.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "exchanges/market_data/offline_candles.hpp"

namespace duru::trader {
namespace {

// Checks how closed candles are gathered by paging backwards from the venue clock, how that clock
// is read from each venue's answer, and how the offline fixture is built and moved in time. The
// collector takes its pages through a callback, so the tests hand it prepared Bitget answers and
// afterwards inspect what it asked for. Prepared pages are used up in order, one per request, and
// a request past the last one fails. The clock and the fixture are tested on their own, without
// pages.
constexpr std::int64_t kMinute = 60000;
// 1700000040000 is 28333334 * 60000, so adding whole minutes to it gives valid one-minute opening
// times.
constexpr std::int64_t kBase = 1700000040000;  // a minute boundary

// A Bitget answer holding the bars opening at each given time (all prices 1, volume 1 unless overridden).
nlohmann::json bitget_page(const std::vector<std::int64_t>& opens, double close = 1) {
  // Each row is time, open, high, low, close, volume. The close goes in as a JSON number and the
  // other prices as strings, so the reader has to take both forms.
  nlohmann::json rows = nlohmann::json::array();
  for (std::int64_t open : opens) rows.push_back({open, "1", "2", "0.5", close, "1"});
  return {{"code", "00000"}, {"data", rows}};
}

// The arguments of one page request, kept so a test can check the paging as well as the candles.
struct RecordedPage {
  std::int64_t end_ms;
  std::uint32_t limit;
  bool first;
};

// A page source answering from a list of prepared pages and recording what was asked.
struct FakePages {
  std::vector<nlohmann::json> pages;
  std::vector<RecordedPage> asked;
  CandlePageSource source() {
    // The callback captures this, so the FakePages object must outlive the source and stay where
    // it is while the collector runs.
    return [this](std::int64_t end_ms, std::uint32_t limit, bool first) -> Result<nlohmann::json> {
      // Recording comes before the bounds check, so a request that finds no page left is counted
      // too, and the number of requests so far selects the page.
      asked.push_back({end_ms, limit, first});
      if (asked.size() > pages.size()) return EngineError("no more pages");
      return pages[asked.size() - 1];
    };
  }
};

const MarketRef kBitget = *parse_market_ref("bitget", "live", "BTCUSDT", "spot");

// Reduces candles to their opening times, so one comparison checks order, gaps and count together.
std::vector<std::int64_t> opens_of(const std::vector<Candle>& candles) {
  std::vector<std::int64_t> opens;
  for (const Candle& c : candles) opens.push_back(c.time);
  return opens;
}

TEST(ClosedCandleHistory, PagesBackFromTheClockAskingForTheRemainingNeedPlusTwo) {
  // The clock stands 10 s into the bar opening at kBase + 300000, which is still forming and skipped.
  const std::int64_t clock = kBase + 5 * kMinute + 10000;
  FakePages fake;
  // Newest first, as some venues list; the first page holds the forming bar and three closed ones.
  fake.pages.push_back(
      bitget_page({kBase + 5 * kMinute, kBase + 4 * kMinute, kBase + 3 * kMinute, kBase + 2 * kMinute}));
  // The second page repeats a held bar with equal values, which counts once, and reaches two bars lower.
  fake.pages.push_back(bitget_page({kBase, kBase + kMinute, kBase + 2 * kMinute}));
  const Result<std::vector<Candle>> candles = collect_closed_candles(kBitget, 60, 5, clock, fake.source());
  ASSERT_TRUE(candles) << candles.error().to_string();
  // The result is oldest first, although the first page listed its bars newest first.
  EXPECT_EQ(opens_of(*candles), (std::vector<std::int64_t>{kBase, kBase + kMinute, kBase + 2 * kMinute,
                                                           kBase + 3 * kMinute, kBase + 4 * kMinute}));
  ASSERT_EQ(fake.asked.size(), 2u);
  EXPECT_EQ(fake.asked[0].end_ms, clock);
  // Five wanted plus two gives 7. The first page leaves three closed bars, so two are still needed
  // and the next limit is 2 + 2 = 4.
  EXPECT_EQ(fake.asked[0].limit, 7u);
  EXPECT_TRUE(fake.asked[0].first);
  // The next request ends at the opening time of the oldest bar held, which is why that bar can
  // come back a second time.
  EXPECT_EQ(fake.asked[1].end_ms, kBase + 2 * kMinute);
  EXPECT_EQ(fake.asked[1].limit, 4u);
  EXPECT_FALSE(fake.asked[1].first);
}

TEST(ClosedCandleHistory, KeepsExactlyTheNewestCountAndCapsTheLimitAtThePageSize) {
  // A bar counts as closed when its end equals the clock: kBase + 120000 + 60000 is exactly this
  // value.
  const std::int64_t clock = kBase + 3 * kMinute;  // the bar opening at kBase + 2 min has just closed
  FakePages fake;
  fake.pages.push_back(bitget_page({kBase, kBase + kMinute, kBase + 2 * kMinute}));
  const Result<std::vector<Candle>> one = collect_closed_candles(kBitget, 60, 1, clock, fake.source());
  ASSERT_TRUE(one) << one.error().to_string();
  // The page held three closed bars and one was wanted, so the two older ones are dropped.
  EXPECT_EQ(opens_of(*one), std::vector<std::int64_t>{kBase + 2 * kMinute});
  EXPECT_EQ(fake.asked[0].limit, 3u);

  FakePages big;
  big.pages.push_back(bitget_page({}));
  // An empty page ends the collection with the number found so far instead of asking again.
  EXPECT_EQ(collect_closed_candles(kBitget, 60, 1000, clock, big.source()).error().to_string(),
            "insufficient closed history: requested 1000, found 0");
  // 1000 + 2 is cut to 200, the page size for this venue.
  EXPECT_EQ(big.asked[0].limit, 200u);
}

TEST(ClosedCandleHistory, RefusesGapsStaleHistoryConflictsAndStalledPaging) {
  // At this clock the newest closed bar opens at kBase + 120000, so a history that ends earlier is
  // refused even when it has enough bars.
  const std::int64_t clock = kBase + 3 * kMinute + 1;
  struct Case {
    std::vector<nlohmann::json> pages;
    std::int64_t count;
    const char* error;
  };
  // The first two cases have enough bars after one page, so their gap is reported without a second
  // request, which would have failed with the last case's error. In the third and fourth the
  // second page brings no older bar: an equal repeat is a stall, a repeat closing at 1.5 instead
  // of 1 is a conflict. The zero volume fails validation, and a page source's own error comes
  // through unchanged.
  const std::vector<Case> cases = {
      // The newest closed bar (kBase + 2 min) is missing from the answer.
      {{bitget_page({kBase, kBase + kMinute})},
       2,
       "history gap at latest closed candle (stale or unconfirmed exchange data)"},
      {{bitget_page({kBase, kBase + 2 * kMinute})},
       2,
       "history gap between 1700000040000 and 1700000160000; expected 60s"},
      {{bitget_page({kBase + 2 * kMinute}), bitget_page({kBase + 2 * kMinute})},
       2,
       "candle pagination made no progress: requested 2, found 1"},
      {{bitget_page({kBase + 2 * kMinute}), bitget_page({kBase + 2 * kMinute}, 1.5)},
       2,
       "conflicting duplicate candle at 1700000160000"},
      {{bitget_page({kBase + 2 * kMinute}), bitget_page({})},
       3,
       "insufficient closed history: requested 3, found 1"},
      {{nlohmann::json{{"code", "00000"}, {"data", {{kBase, "1", "2", "0.5", "1", "0"}}}}},
       1,
       "invalid candle row 0: OHLCV must be finite and positive"},
      {{}, 1, "no more pages"},
  };
  for (const Case& c : cases) {
    FakePages fake;
    fake.pages = c.pages;
    const Result<std::vector<Candle>> candles =
        collect_closed_candles(kBitget, 60, c.count, clock, fake.source());
    EXPECT_EQ(candles ? "ok" : candles.error().to_string(), c.error);
  }
}

TEST(ClosedCandleHistory, CountChecksComeFirst) {
  // Zero is refused outright and does not stand for a default warmup length.
  EXPECT_EQ(check_candle_count(0, 60).error().to_string(),
            "candle count must be positive; use DEFAULT_WARMUP_COUNT for warmup");
  EXPECT_EQ(*check_candle_count(3, 60), 3);
  // 2^63 is one more than a signed 64-bit integer holds, so the count fails before any
  // multiplication.
  EXPECT_EQ(check_candle_count(std::uint64_t{1} << 63, 60).error().to_string(),
            "candle count overflows history duration");
  // Here the count itself fits, but 2^60 bars of 604800 seconds do not fit in 64 bits.
  EXPECT_EQ(check_candle_count(std::uint64_t{1} << 60, 604800).error().to_string(),
            "candle count overflows history duration");
}

TEST(ExchangeClock, EachVenuesFieldAndUnit) {
  struct Case {
    const char* exchange;
    const char* body;
    const char* expected;
  };
  // Bybit and Gate answer in seconds, which are multiplied by 1000. For Gate, 9223372036854776 *
  // 1000 is 193 above the signed 64-bit maximum, hence the overflow case. OKX needs an array under
  // data, and an error code in a Binance body is reported ahead of the missing time.
  const std::vector<Case> cases = {
      {"binance", R"({"serverTime":1700000000123})", "1700000000123"},
      {"okx", R"({"code":"0","data":[{"ts":"1700000000123"}]})", "1700000000123"},
      {"okx", R"({"code":"0","data":{"ts":"1700000000123"}})", "expected a numeric string or number"},
      {"bybit", R"({"retCode":0,"result":{"timeSecond":"1700000000"}})", "1700000000000"},
      {"bitget", R"({"code":"00000","data":{"serverTime":"1700000000123"}})", "1700000000123"},
      {"gate", R"({"server_time":1700000000})", "1700000000000"},
      {"gate", R"({"server_time":9223372036854776})", "exchange clock overflow"},
      {"gate", R"({"server_time":0})", "invalid exchange clock"},
      {"binance", R"({"serverTime":1.5})", "invalid integer"},
      {"binance", R"({})", "expected a numeric string or number"},
      {"binance", R"({"code":-1003})", "Binance public API error: -1003"},
  };
  for (const Case& c : cases) {
    const MarketRef ref = *parse_market_ref(c.exchange, "live", "BTCUSDT", "spot");
    const Result<std::int64_t> clock = read_exchange_clock(ref, nlohmann::json::parse(c.body));
    EXPECT_EQ(clock ? std::to_string(*clock) : clock.error().to_string(), c.expected) << c.body;
  }
}

TEST(OfflineCandles, FixtureDepthValuesAndRetiming) {
  // The third argument is the span in seconds, count times interval, and must be kept in step with
  // the count.
  const Result<std::vector<Candle>> weekly = offline_fixture_candles(604800, 2810, 2810 * 604800);
  ASSERT_TRUE(weekly) << weekly.error().to_string();
  ASSERT_EQ(weekly->size(), 2810u);
  // The fixture ends at 1699833600, so the newest bar opens one interval before that. The 64-bit
  // factor keeps the product from overflowing int.
  EXPECT_EQ(weekly->back().time, (1699833600 - 604800) * std::int64_t{1000});
  EXPECT_EQ(weekly->front().time, (1699833600 - 2810 * std::int64_t{604800}) * 1000);
  for (const Candle& c : *weekly) {
    ASSERT_TRUE(c.open == 100.0 && c.high == 100.0 && c.low == 100.0 && c.close == 100.0 && c.volume == 1.0);
  }
  // 2811 weeks are 1700092800 seconds, more than the 1699833600 between the epoch and the
  // fixture's end; 2810 weeks still fit.
  EXPECT_EQ(offline_fixture_candles(604800, 2811, 2811 * 604800).error().to_string(),
            "offline count exceeds fixed fixture history");
  // 19674 * 86400 is exactly 1699833600, so the oldest daily bar opens at the epoch itself and one
  // more day would start before it.
  EXPECT_TRUE(offline_fixture_candles(86400, 19674, 19674 * 86400));
  EXPECT_EQ(offline_fixture_candles(86400, 19675, 19675 * 86400).error().to_string(),
            "offline count exceeds fixed fixture history");

  // Wednesday 2026-12-16 10:30 UTC: the running week began Monday 2026-12-14, so the newest bar opens on
  // Monday 2026-12-07.
  std::vector<Candle> candles = *weekly;
  const std::int64_t now = 1797417000000;
  ASSERT_TRUE(retime_offline_candles(candles, 604800, now));
  // 1797206400000 is that Monday at midnight. The epoch fell on a Thursday, so rounding the time
  // down to a multiple of 604800 seconds would give the wrong weekday.
  EXPECT_EQ(candles.back().time, 1797206400000 - 604800000);
  // Retiming moves the whole series and keeps the spacing between bars.
  EXPECT_EQ(candles[candles.size() - 2].time, candles.back().time - 604800000);
  // Hourly bars: the newest opens at the start of the hour before the running one.
  std::vector<Candle> hourly = *offline_fixture_candles(3600, 3, 3 * 3600);
  ASSERT_TRUE(retime_offline_candles(hourly, 3600, now));
  // 10:30 less 30 minutes is 10:00, the start of the running hour; one hour less is the 09:00 bar,
  // the newest closed one.
  EXPECT_EQ(hourly.back().time, now - 1800000 - 3600000);
  EXPECT_EQ(hourly.front().time, hourly.back().time - 2 * 3600000);

  std::vector<Candle> none;
  // With no newest bar to place there is nothing to align, so an empty series is an error, not a
  // silent success.
  EXPECT_EQ(retime_offline_candles(none, 60, now).error().to_string(), "empty offline fixture");
}

}  // namespace
}  // namespace duru::trader
