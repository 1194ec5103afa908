// request.footprint from bound observations, and ticker.heikinashi with the requests made for its ticker.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "request_run.hpp"
#include "setup/chart_binders.hpp"
#include "setup/feed_binders.hpp"

namespace duru::testing {
namespace {

// Runs short scripts over hourly candles and compares the printed columns, or the run's error,
// with expected text. The footprint tests share one chart with three bound observations and read
// it through request.footprint, first directly and then inside request.security. The heikinashi
// tests first pin the text that ticker.heikinashi returns, then use that text as a requested
// symbol: the request fails until a dataset is bound under exactly that symbol and timeframe, and
// succeeds afterwards on the same chart.
const char* kHeader = "//@version=5\nindicator(\"t\")\n";
constexpr std::int64_t kStart = 1704067200000;  // the first hourly candle
constexpr std::int64_t kHour = 3600000;

// EX:AAA with footprint observations on the chart's hourly bars (ticks 10, VA 70, imbalance 300): the first
// bar observed, the second marked unavailable, the third observed.
ChartBinding chart_with_footprints() {
  ChartBinding chart = new_chart_binding("EX:AAA");
  FootprintObservations observations;
  observations.symbol = "EX:AAA";
  observations.timeframe = "60";
  observations.ticks_per_row = 10;
  observations.va_percent = 70;
  observations.imbalance_percent = 300;
  // The figures stand in the order delta, buy, sell, total, and they agree with each other: 6 - 4
  // = 2 and 6 + 4 = 10 on the first bar, 1 - 2 = -1 and 1 + 2 = 3 on the third. Each observation
  // is tied to its bar by the bar's opening time, so the times must step by whole hours from
  // kStart.
  observations.rows = {FootprintObservation{kStart, FootprintFigures{2, 6, 4, 10}},
                       FootprintObservation{kStart + kHour, std::nullopt},
                       FootprintObservation{kStart + 2 * kHour, FootprintFigures{-1, 1, 2, 3}}};
  const Status bound = bind_footprint_observations(chart, observations);
  // EXPECT, because a fatal ASSERT returns without a value and does not compile in a function that
  // returns a chart.
  EXPECT_TRUE(bound) << (bound ? "" : bound.error().to_string());
  return chart;
}

TEST(FootprintRequests, ArgumentsAndObservationsTable) {
  struct Case {
    const char* call;
    std::string columns;  // delta|buy|sell|total over the three bars, or "error: " and the message
  };
  // The bound figures read across the bars: deltas 2, na, -1, then buy, sell and total the same
  // way. The middle na is the unavailable bar.
  const std::string observed = "2.0 na -1.0|6.0 na 1.0|4.0 na 2.0|10.0 na 3.0";
  // Ends in a space because the cases append the settings that were looked up.
  const std::string missing = "error: missing genuine footprint observations for EX:AAA / 60 ";
  // The ticks limits are tested from both sides: 4294967295, the largest unsigned 32-bit value,
  // passes the argument check and fails only for want of observations, while 4294967296 is refused
  // as an argument. VA behaves alike: 100 is accepted and 100.5 is not. Named arguments may come
  // in any order, but ticks_per_row has no default.
  const Case cases[] = {
      // ticks_per_row alone uses VA 70 and imbalance 300; an unavailable bar gives na.
      {"request.footprint(10)", observed},
      {"request.footprint(10, 70, 300)", observed},
      {"request.footprint(imbalance_percent = 300, ticks_per_row = 10)", observed},
      {"request.footprint()", "error: missing required currency function argument"},
      {"request.footprint(va_percent = 70)", "error: missing required currency function argument"},
      {"request.footprint(0)", "error: request.footprint ticks_per_row must be a positive integer"},
      {"request.footprint(1.5)", "error: request.footprint ticks_per_row must be a positive integer"},
      {"request.footprint(4294967296)", "error: request.footprint ticks_per_row must be a positive integer"},
      {"request.footprint(na)", "error: request.footprint ticks_per_row must be a positive integer"},
      {"request.footprint(10, 0)", "error: request.footprint va_percent must be in (0,100]"},
      {"request.footprint(10, 100.5)", "error: request.footprint va_percent must be in (0,100]"},
      {"request.footprint(10, 70, 0)", "error: request.footprint imbalance_percent must be positive"},
      {"request.footprint(10, 70, -1)", "error: request.footprint imbalance_percent must be positive"},
      // Accepted settings without observations of their own are refused, never estimated.
      {"request.footprint(10, 100)", missing + "ticks=10 VA=100 imbalance=300; OHLCV estimation is forbidden"},
      {"request.footprint(4294967295)", missing + "ticks=4294967295 VA=70 imbalance=300; OHLCV estimation is forbidden"},
  };
  for (const Case& c : cases) {
    // The na(fp) guards keep the methods from being called on the unavailable bar, so that bar
    // prints na in all four columns.
    const std::string script = std::string(kHeader) + "fp = " + c.call +
                               "\nd = na(fp) ? na : fp.delta()\nb = na(fp) ? na : fp.buy_volume()\n"
                               "s = na(fp) ? na : fp.sell_volume()\nv = na(fp) ? na : fp.total_volume()\n";
    RequestRun run = run_request_script(script, hourly_candles(3), chart_with_footprints(), "60", {"d", "b", "s", "v"});
    // The columns follow the order of the requested names d, b, s, v, and they are read only when
    // the run had no error. Otherwise the message takes their place, so one comparison serves both
    // kinds of case.
    const std::string got = run.error.empty()
                                ? run.column(0) + "|" + run.column(1) + "|" + run.column(2) + "|" + run.column(3)
                                : "error: " + run.error;
    EXPECT_EQ(got, c.columns) << c.call;
  }
}

TEST(FootprintRequests, RequestedBarsReadTheirOwnObservations) {
  // On the chart symbol's own timeframe the requested bars are the chart's.
  const std::string script = std::string(kHeader) +
                             "x = request.security(syminfo.tickerid, \"60\", request.footprint(10))\n"
                             "d = na(x) ? -100.0 : x.delta()\n";
  // The script turns a missing footprint into -100.0, a value no bound delta has, so the middle
  // bar shows that na came through the request.
  RequestRun run = run_request_script(script, hourly_candles(3), chart_with_footprints(), "60", {"d"});
  ASSERT_EQ(run.error, "");
  EXPECT_EQ(run.column(0), "2.0 -100.0 -1.0");
}

TEST(HeikinashiTickers, TickerTextTable) {
  struct Case {
    const char* call;
    const char* text;
  };
  // Expected texts carry their own quotes because a string column prints quoted. A missing or na
  // symbol falls back to the chart's EX:AAA, while a bool is turned into text and prefixed like a
  // symbol.
  const Case cases[] = {
      {"ticker.heikinashi(syminfo.tickerid)", "\"heikinashi:EX:AAA\""},
      {"ticker.heikinashi(\"EX:BBB\")", "\"heikinashi:EX:BBB\""},
      {"ticker.heikinashi(na)", "\"heikinashi:EX:AAA\""},
      {"ticker.heikinashi()", "\"heikinashi:EX:AAA\""},
      {"ticker.heikinashi(true)", "\"heikinashi:true\""},
  };
  for (const Case& c : cases) {
    RequestRun run = run_request_script(std::string(kHeader) + "x = " + c.call + "\n", hourly_candles(1),
                                        new_chart_binding("EX:AAA"), "60", {"x"});
    ASSERT_EQ(run.error, "") << c.call;
    EXPECT_EQ(run.column(0), c.text) << c.call;
  }
}

TEST(HeikinashiTickers, RequestsNeedADatasetOfTheirOwn) {
  const std::string script = std::string(kHeader) +
                             "x = request.security(ticker.heikinashi(syminfo.tickerid), \"D\", close)\n";
  // Never the chart's regular candles, not even with the legacy chart fallback.
  for (bool fallback : {false, true}) {
    // A new chart for each pass, so that the fallback flag is the only difference between them.
    ChartBinding chart = new_chart_binding("EX:AAA");
    chart.chart_fallback_allowed = fallback;
    RequestRun run = run_request_script(script, hourly_candles(2), chart, "60", {"x"});
    EXPECT_EQ(run.error,
              "missing requested dataset heikinashi:EX:AAA / D; supply external market data (chart symbol is "
              "EX:AAA). Refusing to substitute chart prices");
  }
  ChartBinding chart = new_chart_binding("EX:AAA");
  RequestedDataset candles;
  // Must equal the text ticker.heikinashi gives for the chart symbol, since the request looks for
  // this name.
  candles.symbol = "heikinashi:EX:AAA";
  candles.timeframe = "D";
  candles.timezone = "Etc/UTC";
  candles.currency = "USD";
  candles.min_tick = 0.01;
  // One daily bar that opens 86400000 ms, one day, before the first hourly candle and closes
  // exactly when that candle opens. It is therefore complete for both candles, and each reads its
  // close of 1.25.
  candles.bars = {RequestedBar{kStart - 86400000, 1, 2, 0.5, 1.25, 10, kStart}};
  ASSERT_TRUE(bind_requested_dataset(chart, candles));
  RequestRun run = run_request_script(script, hourly_candles(2), chart, "60", {"x"});
  ASSERT_EQ(run.error, "");
  EXPECT_EQ(run.column(0), "1.25 1.25");
  // The request plan knows the ticker, so a history limit on it is planned like any other.
  RequestRun counted = run_request_script(
      std::string(kHeader) + "x = request.security(ticker.heikinashi(syminfo.tickerid), \"D\", close, calc_bars_count = 5)\n",
      hourly_candles(2), chart, "60", {"x"});
  ASSERT_EQ(counted.error, "");
  EXPECT_EQ(counted.column(0), "1.25 1.25");
  // No dataset is bound for EX:BBB. With ignore_invalid_symbol the request gives na on both
  // candles instead of ending the run with the missing-dataset error.
  RequestRun ignored = run_request_script(
      std::string(kHeader) +
          "x = request.security(ticker.heikinashi(\"EX:BBB\"), \"D\", close, ignore_invalid_symbol = true)\n",
      hourly_candles(2), chart, "60", {"x"});
  ASSERT_EQ(ignored.error, "");
  EXPECT_EQ(ignored.column(0), "na na");
}

}  // namespace
}  // namespace duru::testing
