// Building requested series: the planned window of a supplied dataset, aggregation of chart candles, and the
// requested bar each chart bar reads.
#include <gtest/gtest.h>

#include <cmath>

#include "request_run.hpp"
#include "requests/requested_state.hpp"
#include "setup/chart_binders.hpp"

namespace duru::testing {
namespace {

// Checks how a requested series is built and which of its bars each chart bar reads. One test
// binds a separate daily dataset, sets a planned count and loads the key; the other gives no
// dataset, so daily bars are aggregated from the hourly chart's own candles. Both then turn the
// mapping into text, with and without lookahead. The planned count has to be set before the first
// load, because the built series is kept under its key.
constexpr std::int64_t kDay = 86400000;
// An exact multiple of kDay, so a UTC day begins here and the first daily bar opens at this very
// time.
constexpr std::int64_t kStart = 1704067200000;

RequestRun engine_over(const std::vector<Candle>& candles, const ChartBinding& chart) {
  RequestRun run = run_request_script("//@version=5\nindicator(\"t\")\nx = close\n", candles, chart, "D", {});
  EXPECT_EQ(run.error, "");
  return run;
}

std::string indexes(const RequestedSeries& series, bool lookahead, Engine& engine) {
  std::string out;
  for (std::uint64_t i = 0; i < engine.candles.size(); ++i) {
    auto close = chart_close_at(engine, i);
    EXPECT_TRUE(close);
    // The lookup gets the chart bar's close time as well as its index; a chart bar with no
    // requested bar to read shows as a dash.
    auto index = requested_bar_index(series, lookahead, i, *close);
    out += (out.empty() ? "" : " ") + (index ? std::to_string(*index) : std::string("-"));
  }
  return out;
}

TEST(RequestedSeries, PlannedCountKeepsTheLastBarsClosedByTheChart) {
  ChartBinding chart = new_chart_binding("EX:AAA");
  RequestedDataset d;
  d.symbol = "EX:BBB";
  d.timeframe = "D";
  d.timezone = "Etc/UTC";
  d.currency = "USD";
  d.min_tick = 0.01;
  for (int k = 0; k < 12; ++k)  // the last two close after the last chart bar
    d.bars.push_back(RequestedBar{kStart + k * kDay, 10.0 + k, 30, 1, 10.0 + k, 1, kStart + (k + 1) * kDay});
  Status bound = bind_requested_dataset(chart, d);
  ASSERT_TRUE(bound) << bound.error().to_string();
  std::vector<Candle> candles;
  for (int k = 0; k < 10; ++k) candles.push_back(Candle{kStart + k * kDay, 1, 1, 1, 1, 1});
  RequestRun run = engine_over(candles, chart);
  Engine& engine = *run.engine;
  const RequestKey key{"EX:BBB", "D"};
  // The chart closes source bars 0 to 9, with closes 10 to 19. Keeping the last five leaves 15 to
  // 19, so chart bars 0 to 4 find nothing and chart bar 5 reads index 0.
  requested_state(engine).plan.count_limits[key] = 5;
  auto series = load_requested_series(engine, key);
  ASSERT_TRUE(series);
  ASSERT_EQ((*series)->bars.size(), 5u);
  EXPECT_EQ((*series)->bars.front().close, 15);
  EXPECT_EQ((*series)->bars.back().close, 19);
  EXPECT_EQ(indexes(**series, false, engine), "- - - - - 0 1 2 3 4");
  EXPECT_EQ(indexes(**series, true, engine), "- - - - - 0 1 2 3 4");
  // The key is built once and shared whatever the later calls ask.
  requested_state(engine).plan.count_limits[key] = 2;
  EXPECT_EQ(*load_requested_series(engine, key), *series);

  const RequestKey unplanned{"EX:CCC", "D"};
  EXPECT_EQ(load_requested_series(engine, unplanned).error().to_string(), "requested dataset disappeared");
}

TEST(RequestedSeries, AggregationKeepsTheOtherHighOverANaN) {
  // Each of the first two candles lacks one extreme, and the NaN must not replace the number from
  // the other: the day gets high 4 and low 0.5. Open comes from the first, close from the second,
  // and volume is 2 + 5 = 7.
  std::vector<Candle> candles = {Candle{kStart, 1, std::nan(""), 0.5, 1.5, 2},
                                 Candle{kStart + 3600000, 2, 4, std::nan(""), 3, 5},
                                 Candle{kStart + kDay, 7, 8, 6, 7.5, 1}};
  RequestRun run = run_request_script("//@version=5\nindicator(\"t\")\nx = close\n", candles,
                                      new_chart_binding("EX:AAA"), "60", {});
  ASSERT_EQ(run.error, "");
  auto series = load_requested_series(*run.engine, RequestKey{"EX:AAA", "D"});
  ASSERT_TRUE(series);
  const auto& bars = (*series)->bars;
  ASSERT_EQ(bars.size(), 2u);
  EXPECT_EQ(bars[0].open_time, kStart);
  // The bar closes at the end of the day, not at its last candle, which ends after two hours.
  EXPECT_EQ(bars[0].close_time, kStart + kDay);
  EXPECT_EQ(bars[0].open, 1);
  EXPECT_EQ(bars[0].high, 4);
  EXPECT_EQ(bars[0].low, 0.5);
  EXPECT_EQ(bars[0].close, 3);
  EXPECT_EQ(bars[0].volume, 7);
  EXPECT_EQ((*series)->chart_positions, (std::vector<std::size_t>{0, 0, 1}));
  // The first two chart bars end before the day does, so without lookahead they read nothing, and
  // the third reads the finished day 0. With lookahead each reads the day it lies in.
  EXPECT_EQ(indexes(**series, false, *run.engine), "- - 0");
  EXPECT_EQ(indexes(**series, true, *run.engine), "0 0 1");
}

}  // namespace
}  // namespace duru::testing
