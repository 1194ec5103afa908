// True range, ATR, Bollinger bands and Keltner channels over small candle tables through the run view, their
// messages, and re-runs of a bar.
#include "builtins/ta/true_range_bands.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>

#include "indicator_runs.hpp"

namespace duru {
namespace {

using testing::Bar;
using testing::candle_text;
using testing::flat_bars;
using testing::hlc_bars;
using testing::run_values;

// (high, low, close): true ranges 2, 3 (against the close 2), 3.5 (against the close 4.5).
const std::vector<Bar> kBars = hlc_bars({{3, 1, 2}, {5, 4, 4.5}, {4, 1, 2}});

TEST(TrueRangeBands, ValuesBarByBar) {
  struct Case {
    const char* body;
    std::vector<Bar> bars;
    const char* vars;
    const char* expected;  // per bar, the variables joined by "|", or the message
  };
  const Case cases[] = {
      {"s = ta.tr()\nt = tr(true)\n", kBars, "s,t", "2.0|2.0 3.0|3.0 3.5|3.5"},
      // The flag matters on the first bar only; a named flag is not read.
      {"r = ta.tr(false)\n", kBars, "r", "na 3.0 3.5"},
      {"r = ta.tr(handle_na = false)\n", kBars, "r", "2.0 3.0 3.5"},
      {"r = ta.atr(2)\n", kBars, "r", "na 2.5 3.0"},
      {"r = atr(1)\n", kBars, "r", "2.0 3.0 3.5"},
      {"r = ta.atr(0)\ns = ta.atr(-5)\nt = Atr(na)\n", kBars, "r,s,t", "na|na|na na|na|na na|na|na"},
      // Another length restarts the seeding.
      {"r = ta.atr(bar_index < 2 ? 1 : 2)\n", hlc_bars({{3, 1, 2}, {5, 4, 4.5}, {4, 1, 2}, {4, 3, 3}}), "r",
       "2.0 3.0 na 2.75"},
      {"[m, u, l] = ta.bb(close, 1, 2)\n", flat_bars({4, 7}), "m,u,l", "4.0|4.0|4.0 7.0|7.0|7.0"},
      {"[m, u, l] = bb(close, 2, 2)\n", flat_bars({1, 3}), "m,u,l", "na|na|na 2.0|4.0|0.0"},
      // A NaN multiplier keeps the middle band.
      {"[m, u, l] = ta.bb(close, 2, na)\n", flat_bars({1, 3}), "m,u,l", "na|na|na 2.0|na|na"},
      {"x = bar_index == 0 ? na : close\n[m, u, l] = ta.bb(x, 2, 2)\n", flat_bars({1, 3, 5}), "m",
       "na na 4.0"},
      {"r = ta.bbw(close, 2, 2)\n", flat_bars({1, 3}), "r", "na 2.0"},
      {"r = bbw(close, 2, 2)\n", flat_bars({-1, 1}), "r", "na na"},
      {"r = ta.bbw(close, 0, 2)\n", flat_bars({1, 3}), "r", "na na"},
      {"[m, u, l] = ta.kc(close, 2, 1)\n", kBars, "m,u,l",
       "na|na|na 3.25|5.75|0.75 2.416666666666667|5.583333333333334|-0.7499999999999996"},
      // With a false fourth argument every range is high - low.
      {"[m, u, l] = kc(close, 2, 1, false)\n", kBars, "u,l", "na|na 4.75|1.75 4.916666666666667|-0.08333333333333304"},
      {"r = ta.kcw(close, 2, 1)\n", kBars, "r", "na 1.5384615384615385 2.6206896551724137"},
      // An na anywhere in the kept history of the source gives na.
      {"x = bar_index == 0 ? na : close\n[m, u, l] = ta.kc(x, 1, 1)\n", kBars, "m", "na na na"},
      {"r = ta.kcw(close - 2, 1, 1)\n", kBars, "r", "na 2.4 na"},
      {"r = ta.atr()\n", kBars, "r", "error: ta.atr() expects a length argument"},
      {"r = ta.bb()\n", kBars, "r", "error: ta.bb() expects a source argument"},
      {"r = ta.bb(close)\n", kBars, "r", "error: ta.bb() expects a length argument"},
      {"r = ta.bb(close, 20)\n", kBars, "r", "error: ta.bb() expects a multiplier argument"},
      {"r = ta.bb(close, 20, mult = 2)\n", kBars, "r", "error: ta.bb() expects a multiplier argument"},
      {"r = ta.bbw()\n", kBars, "r", "error: ta.bbw() expects a source argument"},
      {"r = bbw(close)\n", kBars, "r", "error: ta.bbw() expects a length argument"},
      {"r = ta.bbw(close, 20)\n", kBars, "r", "error: ta.bbw() expects a mult argument"},
      {"r = ta.kc()\n", kBars, "r", "error: ta.kc() expects a source argument"},
      {"r = ta.kc(close)\n", kBars, "r", "error: ta.kc() expects a length argument"},
      {"r = ta.kcw(close, 20)\n", kBars, "r", "error: ta.kc() expects a multiplier argument"},
      {"r = kcw()\n", kBars, "r", "error: ta.kc() expects a source argument"},
  };
  for (const Case& c : cases) EXPECT_EQ(run_values(c.body, candle_text(c.bars), c.vars), c.expected) << c.body;
}

// ta.atr(14) is na on bar indexes 0 to 12; on 13 it is the mean of the first 14 true ranges.
TEST(TrueRangeBands, Atr14StartsOnBar13) {
  std::vector<std::array<double, 3>> hlc;
  for (int i = 0; i < 16; ++i) hlc.push_back({10.0 + i, 8.0 + i, 9.0 + i});  // true ranges 2 then 2 (10+i - (8+i))
  std::istringstream bars(run_values("r = ta.atr(14)\n", candle_text(hlc_bars(hlc)), "r"));
  std::string bar;
  for (int i = 0; bars >> bar; ++i) EXPECT_EQ(bar, i < 13 ? "na" : "2.0") << i;
}

TEST(TrueRangeBands, RangeWindowAndLastAverage) {
  EXPECT_EQ(ema_last(std::vector<double>{2, 4.5, 2}, 2), 2.416666666666667);
  EXPECT_EQ(ema_last(std::vector<double>{2}, 2), std::nullopt);
  EXPECT_EQ(ema_last(std::vector<double>{1, std::nan(""), 2}, 1), std::nullopt);
  EXPECT_EQ(ema_last(std::vector<double>{1, 2}, 0), std::nullopt);
}

TEST(TrueRangeBands, ReRunsComputeFromTheStateAsTheBarBegan) {
  const std::vector<testing::Route> routes = {{"ta.atr", builtin_ta_atr}};
  std::vector<std::vector<Bar>> once, reruns;
  for (const Bar& b : hlc_bars({{3, 1, 2}, {5, 4, 4.5}, {4, 1, 2}, {9, 2, 3}, {4, 3, 3}})) {
    once.push_back({b});
    reruns.push_back({{1, 20, 0, 1, 1}, b, {7, 7, 7, 7, 1}, b});
  }
  const std::string expected = testing::run_bars_with_reruns("ta.atr(2)", routes, once);
  EXPECT_EQ(expected, "na 2.5 3.0 5.0 3.0");
  EXPECT_EQ(testing::run_bars_with_reruns("ta.atr(2)", routes, reruns), expected);
}

TEST(TrueRangeBands, Kernels) {
  const double nan = std::nan("");
  auto texts = [](const std::vector<double>& column) {
    std::string out;
    for (double x : column) out += (out.empty() ? "" : " ") + (std::isnan(x) ? std::string("na") : format_number(x));
    return out;
  };
  auto tuples = [](const std::vector<Value>& column) {
    std::string out;
    for (const Value& v : column) out += (out.empty() ? "" : " ") + testing::short_value(v);
    return out;
  };
  const std::vector<double> high = {3, 5, 4, 6}, low = {1, 4, 1, 2}, close = {2, 4.5, 2, 5.5};
  const BarColumns bars{high, low, close};
  EXPECT_EQ(texts(series_true_range(bars, true)), "2.0 3.0 3.5 4.0");
  EXPECT_EQ(texts(series_true_range(bars, false)), "na 3.0 3.5 4.0");
  EXPECT_EQ(tuples(series_bb(std::vector<double>{1, 3}, 2, 2)), "(na, na, na) (2.0, 4.0, 0.0)");
  // A NaN multiplier gives Na tuples (the per-bar form keeps the middle).
  EXPECT_EQ(tuples(series_bb(std::vector<double>{1, 3}, 2, nan)), "(na, na, na) (na, na, na)");
  EXPECT_EQ(texts(series_bbw(std::vector<double>{1, 3, -1, 1}, 2, 2)), "na 2.0 8.0 na");
  EXPECT_EQ(texts(series_bbw(std::vector<double>{1, 3}, 2, nan)), "na na");
  // An na source is skipped by the averages: Na at its own position only.
  const std::vector<double> source = {2, 4.5, nan, 5.5};
  EXPECT_EQ(tuples(series_kc(bars, source, 2, 1, true)),
            "(na, na, na) (3.25, 5.75, 0.75) (na, na, na) (4.75, 8.472222222222221, 1.0277777777777777)");
  EXPECT_EQ(tuples(series_kc(bars, close, 2, std::numeric_limits<double>::infinity(), true)),
            "(na, na, na) (na, na, na) (na, na, na) (na, na, na)");
  EXPECT_EQ(tuples(series_kc(bars, std::vector<double>{1, 2}, 1, 1, true)), "(na, na, na) (na, na, na)");
}

TEST(TrueRangeBands, ChartBarCloseTime) {
  testing::EvalHarness h("1", testing::HarnessOptions{});
  ASSERT_TRUE(h.parsed());
  Engine& e = h.engine();
  e.candles = {Candle{testing::kFirstBarTime, 1, 1, 1, 1, 1}, Candle{testing::kFirstBarTime + 3600000, 1, 1, 1, 1, 1}};
  e.chart_timeframe = Value::string("60");
  EXPECT_EQ(*chart_bar_close_time(e, 1), testing::kFirstBarTime + 2 * 3600000);
  EXPECT_EQ(*chart_bar_close_time(e, 2), 0);
  e.chart_timeframe = Value::string("7x");
  auto bad = chart_bar_close_time(e, 0);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().to_string(), "invalid timeframe: 7x");
}

}  // namespace
}  // namespace duru
