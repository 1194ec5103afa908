// Supertrend, parabolic SAR and the directional movement index over small candle tables through the run
// view, their shared steps, their messages, and re-runs of a bar.
#include "builtins/ta/trend_systems.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "indicator_runs.hpp"

namespace duru {
namespace {

using testing::Bar;
using testing::candle_text;
using testing::hlc_bars;
using testing::run_values;

// (high, low, close)
const std::vector<Bar> kBars =
    hlc_bars({{3, 1, 2}, {5, 4, 4.5}, {4, 1, 2}, {6, 2, 5.5}, {7, 5, 6}, {6.5, 3, 3.5}, {4, 2, 2.5}});

// Supertrend(1, 2) shows both flips. Bar 1 gives the upper band, midpoint 4.5 + range 2.5 = 7,
// with direction 1. On bar 3 the close only equals the line at 5.5, so nothing changes; on bar 4
// the close 6 is above it, and the result becomes the lower band 6 - 2.75 = 3.25 with direction
// -1. Bar 6 closes at 2.5, below that, and returns to the upper band.
TEST(TrendSystems, ValuesBarByBar) {
  struct Case {
    const char* body;
    const char* vars;
    const char* expected;  // per bar, the variables joined by "|", or the message
  };
  // The SAR starts on bar 1 at the previous low, 1, as the close rose. Bar 2 falls through it and
  // flips to the highest price so far, 5; bar 3 flips back to 1. On bar 4 the step to 1.1 is held
  // at the earlier low 1, then bar 5 moves by 0.04 x (7 - 1) to 1.24. For dmi(2, 2), movement and
  // range count from bar 1, so the DIs start on bar 2: an average up move of 1 over a range of
  // 3.25 is 30.77.
  const Case cases[] = {
      {"[s, d] = ta.supertrend(1, 2)\n", "s,d", "na|na 7.0|1.0 5.5|1.0 5.5|1.0 3.25|-1.0 3.25|-1.0 5.5625|1.0"},
      {"[s, d] = supertrend(1, 0)\n", "s", "na na na na na na na"},
      {"[p, m, a] = ta.dmi(2, 2)\n", "p,m,a",
       "na|na|na na|na|na 30.76923076923077|46.15384615384615|na "
       "41.37931034482759|20.689655172413794|26.666666666666668 "
       "44.44444444444444|13.333333333333334|40.256410256410255 "
       "19.801980198019802|37.62376237623762|35.64544650751547 "
       "12.121212121212121|42.42424242424242|45.600501031535515"},
      {"[p, m, a] = dmi(0, 2)\n", "p", "na na na na na na na"},
      {"r = ta.sar(0.02, 0.02, 0.2)\n", "r", "na 1.0 5.0 1.0 1.0 1.24 1.4704"},
      {"r = sar(0, 0, 0)\n", "r", "na 1.0 1.0 1.0 1.0 1.0 1.0"},
      {"r = ta.sar(-0.02, 0.02, 0.2)\n", "r", "na na na na na na na"},
      {"r = ta.sar(na, 0.02, 0.2)\n", "r", "na na na na na na na"},
      // The SAR starts on bar index 1 only: a later first evaluation, or new parameters, stay na.
      {"r = bar_index >= 5 ? ta.sar(0.02, 0.02, 0.2) : na\n", "r", "na na na na na na na"},
      {"r = ta.sar(bar_index < 3 ? 0.02 : 0.03, 0.02, 0.2)\n", "r", "na 1.0 5.0 na na na na"},
      {"r = ta.supertrend()\n", "r", "error: ta.supertrend() expects atr period"},
      {"r = ta.supertrend(3)\n", "r", "error: ta.supertrend() expects atr period"},
      {"r = ta.supertrend(\"x\")\n", "r", "error: failed to coerce string to number: invalid float literal"},
      {"r = ta.sar()\n", "r", "error: ta.sar() expects a start argument"},
      {"r = ta.sar(0.02)\n", "r", "error: ta.sar() expects an increment argument"},
      {"r = sar(0.02, 0.02)\n", "r", "error: ta.sar() expects a maximum argument"},
      {"r = ta.dmi()\n", "r", "error: ta.dmi() expects DI length"},
      {"r = ta.dmi(14)\n", "r", "error: ta.dmi() expects ADX smoothing length"},
      {"r = ta.dmi(diLength = 14, adxSmoothing = 14)\n", "r", "error: ta.dmi() expects DI length"},
  };
  for (const Case& c : cases) EXPECT_EQ(run_values(c.body, candle_text(kBars), c.vars), c.expected) << c.body;
}

// Evaluated on every bar: supertrend(3, 10) from bar index 9, dmi(14, 14) with the DIs from 14 and the ADX
// from 27.
TEST(TrendSystems, WarmUps) {
  std::vector<std::array<double, 3>> hlc;
  // A steady climb of 0.5 per bar, with the modulo terms varying the highs and closes so that the
  // bars are not all alike.
  for (int i = 0; i < 30; ++i) hlc.push_back({10.0 + (i % 3) + i * 0.5, 8.0 + i * 0.5, 9.0 + (i % 2) + i * 0.5});
  std::istringstream bars(run_values("[s, d] = ta.supertrend(3, 10)\n[p, m, a] = ta.dmi(14, 14)\n",
                                     candle_text(hlc_bars(hlc)), "s,p,a"));
  std::string bar;
  // Bars are separated by spaces and the variables within one by "|", so reading with >> takes one
  // bar at a time.
  for (int i = 0; bars >> bar; ++i) {
    std::string st = bar.substr(0, bar.find('|'));
    std::string adx = bar.substr(bar.rfind('|') + 1);
    std::string di = bar.substr(bar.find('|') + 1, bar.rfind('|') - bar.find('|') - 1);
    // Ten true ranges are complete on bar 9, since the first bar already has a range.
    EXPECT_EQ(st == "na", i < 9) << i << " " << bar;
    // A directional move needs a previous bar, so the fourteenth arrives on bar 14.
    EXPECT_EQ(di == "na", i < 14) << i << " " << bar;
    // The ADX averages 14 values that themselves start on bar 14, so the last one needed comes on
    // bar 27.
    EXPECT_EQ(adx == "na", i < 27) << i << " " << bar;
  }
}

TEST(TrendSystems, DirectionalMovement) {
  struct Case {
    double previous_high, high, previous_low, low, plus, minus;
  };
  // The larger of the two moves wins outright and the other becomes 0. The NaN row shows that an
  // upward move of 2 is dropped too when the downward one cannot be compared with it.
  const Case cases[] = {
      {10, 12, 8, 7, 2, 0},         // up 2 beats down 1
      {10, 11, 8, 5, 0, 3},         // down 3 beats up 1
      {10, 12, 8, 6, 0, 0},         // equal moves count as neither
      {10, 9, 8, 9, 0, 0},          // inside bar
      {1e15, 1e15 + 0.25, 1e15, 1e15 - 0.125, 0, 0},  // within 2^-51 of the price: neither
      {10, 12, std::nan(""), 7, 0, 0},  // a NaN move beats nothing
  };
  for (const Case& c : cases) {
    auto [plus, minus] = directional_movement(c.previous_high, c.high, c.previous_low, c.low);
    EXPECT_EQ(plus, c.plus) << c.previous_high << " " << c.high;
    EXPECT_EQ(minus, c.minus) << c.previous_high << " " << c.high;
  }
}

TEST(TrendSystems, SarStepsOncePerBar) {
  SarStep s = new_sar_step(0.02, 0.02, 0.2);
  SarPrices p;
  p.high = 5;
  p.low = 4;
  p.close = 4.5;
  // Each previous price carries a flag that says whether it is present, followed by the value.
  p.previous_close = {true, 2};
  p.previous_high = {true, 3};
  p.previous_low = {true, 1};
  // The close 4.5 is above the previous close 2, so the SAR begins long at the previous low, 1.
  EXPECT_EQ(sar_step(s, 1, p), 1.0);
  p.low = 0;  // a second step on the same bar returns the first result
  EXPECT_EQ(sar_step(s, 1, p), 1.0);
  // The index moves on to 2 below, since repeating bar 1 would only return its stored result; an
  // infinite input then gives NaN.
  p.previous_high = {true, std::numeric_limits<double>::infinity()};
  EXPECT_TRUE(std::isnan(sar_step(s, 2, p)));
}

TEST(TrendSystems, ReRunsComputeFromTheStateAsTheBarBegan) {
  const std::vector<testing::Route> routes = {
      {"ta.supertrend", builtin_ta_supertrend}, {"ta.sar", builtin_ta_sar}, {"ta.dmi", builtin_ta_dmi}};
  std::vector<std::vector<Bar>> once, reruns;
  for (const Bar& b : kBars) {
    once.push_back({b});
    // Every bar is first tried with far-off prices, then its own, then flat ones, and ends on its
    // own again. Anything an earlier try left in the averages or the SAR would change the final
    // value or those of later bars.
    reruns.push_back({{1, 30, 0.5, 29, 1}, b, {2, 2, 2, 2, 1}, b});
  }
  for (const char* expression : {"ta.supertrend(1, 2)", "ta.sar(0.02, 0.02, 0.2)", "ta.dmi(2, 2)"}) {
    const std::string expected = testing::run_bars_with_reruns(expression, routes, once);
    EXPECT_EQ(testing::run_bars_with_reruns(expression, routes, reruns), expected) << expression;
    // Asks for a character other than n, a and space, so two runs of nothing but plain na cannot
    // pass as equal.
    EXPECT_NE(expected.find_first_not_of("na "), std::string::npos) << expression;
  }
}

TEST(TrendSystems, Kernels) {
  std::vector<double> high, low, close;
  for (const Bar& b : kBars) {
    high.push_back(b.high);
    low.push_back(b.low);
    close.push_back(b.close);
  }
  const BarColumns bars{high, low, close};
  auto tuples = [](const std::vector<Value>& column) {
    std::string out;
    for (const Value& v : column) out += (out.empty() ? "" : " ") + testing::short_value(v);
    return out;
  };
  // A NaN factor still yields one tuple per bar, with each member na.
  EXPECT_EQ(tuples(series_supertrend(bars, std::nan(""), 2)),
            "(na, na) (na, na) (na, na) (na, na) (na, na) (na, na) (na, na)");
  const std::vector<Value> st = series_supertrend(bars, 1, 2);
  EXPECT_EQ(testing::short_value(st[0]), "(na, na)");
  // Same candles and parameters as the first row of the bar-by-bar table, and the same 7.0 and 1.0
  // on bar 1.
  EXPECT_EQ(testing::short_value(st[1]), "(7.0, 1.0)");
  // Only the highs are cut to one entry, and the result shrinks to one tuple: the shortest column
  // sets the length.
  EXPECT_EQ(tuples(series_dmi(BarColumns{std::span(high).first(1), low, close}, 2, 2)), "(na, na, na)");
  const std::vector<double> sar = series_sar(bars, 0.02, 0.02, 0.2);
  EXPECT_TRUE(std::isnan(sar[0]));
  EXPECT_EQ(sar[1], 1.0);
}

// With no candle loaded the builtin reports an error instead of na, which keeps it apart from an
// ordinary warm-up.
TEST(TrendSystems, SarNeedsTheCurrentCandle) {
  EXPECT_EQ(testing::eval_routed("ta.sar(0.02, 0.02, 0.2)", {{"ta.sar", builtin_ta_sar}}),
            "error: ta.sar() current candle is unavailable");
}

}  // namespace
}  // namespace duru
