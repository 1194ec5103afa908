// A request of the chart's own symbol and timeframe without a dataset answers exactly what the expression
// gives on the chart, on every bar, whether the requested evaluator computes it over the aggregated chart
// candles or, where it has no requested form, the chart evaluates it.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "request_run.hpp"
#include "requests/requested_state.hpp"
#include "setup/chart_binders.hpp"

namespace duru::testing {
namespace {

// Uneven hourly prices, so that orderings, differences and history references vary from bar to bar.
std::vector<Candle> uneven_candles() {
  std::vector<Candle> candles;
  // Twenty closes, one per bar. Bars 3 and 12 repeat the close before them (11 and 8), so equality
  // tests such as close == close[1] come out true there and false on the other bars that have a
  // predecessor.
  const double closes[] = {10, 12, 11, 11, 15, 9, 9.5, 13, 14, 12, 16, 8, 8, 10.25, 11, 17, 15, 14, 14.5, 13};
  // Equal to the first close, so bar 0 opens and closes at 10 and counts as neither up nor down.
  double previous = 10;
  for (std::size_t k = 0; k < std::size(closes); ++k) {
    const double c = closes[k];
    // High lies 0.75 above the larger of open and close and low 0.5 below the smaller, so high -
    // low is at least 1.25 and dividing by it is defined on flat bars too. Bar 1 opens at 10,
    // closes at 12 and spans 9.5 to 12.75 with volume 101. Volume grows by one per bar, so volume
    // > 110 first holds on bar 11.
    candles.push_back(Candle{1704067200000 + static_cast<std::int64_t>(k) * 3600000, previous,
                             std::max(previous, c) + 0.75, std::min(previous, c) - 0.5, c, 100 + double(k)});
    // Each bar opens at the close before it, so the direction of a bar is the sign of the change
    // in close.
    previous = c;
  }
  return candles;
}

// Script functions with var latches, var state, self-reference, ifs, loops, tuples and defaults.
const char* kFunctions =
    "running(x) =>\n    var float s = na\n    s := nz(s[1]) + x\n    s\n"
    "ups() =>\n    var c = 0.0\n    if close > open\n        c := c + 1\n    c\n"
    "steps() =>\n    var float s = 0\n    s := s + 1\n    s\n"
    "last_up() =>\n    var float p = na\n    if close > open\n        p := close\n    nz(p[1], -1)\n"
    "count(x) =>\n    n = 0\n    n := nz(n[1]) + 1\n    n\n"
    "clip(x) =>\n    r = x\n    if x > 12\n        r := 12\n    r\n"
    "times(x) =>\n    t = 0.0\n    for i = 1 to 3\n        t := t + x\n    t\n"
    "pair(x) =>\n    [a, b] = [x, x * 2]\n    a + b\n"
    "two(x, y = 2) => x * y\n"
    "smn(x, n) => ta.sma(x, n) + x[1]\n"
    "ifv(x) =>\n    if x > 12\n        y = x * 2\n        y\n    else\n        0\n"
    "hist(x) =>\n    y = x * 2\n    y[2] - nz(y[1])\n"
    "strs(x) =>\n    s = x > 12 ? \"hi\" : \"lo\"\n    s + str.tostring(x)\n"
    "nest(x) => two(smn(x, 2), 3)\n"
    "stacked() =>\n    var c = 0.0\n    c := c + ups() + running(close - open)\n    c\n"
    "marks() =>\n    var string s = \"\"\n    if close > open\n        s := s + \"u\"\n    else\n        s := \"\"\n    s\n"
    "peak() =>\n    var float p = na\n    d = na(p) ? 1 : 0\n    if na(p) or close > p\n        p := close\n    p + d * 1000\n"
    "loopcount() =>\n    t = 0.0\n    for i = 1 to 3\n        t := ups()\n    t\n"
    "loopcum(x) =>\n    t = 0.0\n    for i = 1 to 3\n        t := ta.cum(x)\n    t\n"
    "looplatch(x) =>\n    t = 0.0\n    for i = 1 to 3\n        t := running(x)\n    t\n"
    "lp(x) =>\n    t = 0.0\n    for i = 1 to 2\n        t := ta.sma(x, 3)\n    t\n"
    "sm(x) =>\n    r = 0.0\n    if x > 12\n        r := ta.sma(x, 3)\n    r\n"
    "branchy(x) =>\n    r = 0\n    if x > 12\n        r := nz(r[1]) + 1\n    r\n"
    "merged(x) =>\n    r = 0\n    if x > 12\n        r := 5\n    r := nz(r[1]) + r\n    r\n"
    "before_write(x) =>\n    a = x\n    b = a[1]\n    a := x * 2\n    b\n"
    "before_branch(x) =>\n    a = x\n    b = nz(a[1])\n    if x > 12\n        a := 0\n    b\n"
    "between_writes(x) =>\n    a = x\n    a := a * 2\n    c = a[1]\n    a := a + 1\n    c\n"
    "down(x) =>\n    t = 0.0\n    for i = 3 to 1\n        t := t * 10 + i * x\n    t\n"
    "picked(x) =>\n    [a, b] = x > 12 ? [x, 1] : [0, 2]\n    a * b\n"
    "doubled_past() =>\n    var s = 0.0\n    d = s * 2\n    s := s + 1\n    d[1]\n";

// The expression is pasted as text into the script twice, so it may use len, src, x, y, v and the
// functions of kFunctions, but it has to fit on one line.
struct Case {
  const char* expression;
  bool requested_form;  // computed by the requested evaluator, not by the chart
};

// Runs each case in a script of `header` and the common declarations, on the chart and requested at the
// chart's own timeframe, and compares the two on every bar.
void expect_chart_values(const std::string& header, std::span<const Case> cases) {
  for (const Case& c : cases) {
    // The same text becomes a on the chart and b inside request.security, so the request is the
    // only difference between them. x and y are assigned once, while v is a var that := changes on
    // every bar; the cases use both kinds because the evaluator has to tell them apart.
    const std::string script = header +
                               "len = input.int(3)\n"
                               "src = input.source(hl2)\n"
                               "x = close * 2\n"
                               "y = x - open\n"
                               "var v = 0.0\n"
                               "v := v + close\n" +
                               kFunctions +
                               "a = " + c.expression + "\n"
                               "b = request.security(syminfo.tickerid, timeframe.period, " + c.expression + ")\n";
    // "60" agrees with the one-hour spacing of the candles, and no dataset is passed, so the
    // request has to be answered from the chart's own data. The name list fixes the columns: a is
    // column 0 and b is column 1.
    RequestRun run = run_request_script(script, uneven_candles(), new_chart_binding("EX:AAA"), "60", {"a", "b"});
    // A failed ASSERT returns from this helper, so a script that does not run also ends the cases
    // after it in the same list. The value checks below use EXPECT and let the remaining bars and
    // cases go on.
    ASSERT_EQ(run.error, "") << c.expression;
    ASSERT_EQ(run.rows.size(), 20u);
    for (std::size_t bar = 0; bar < run.rows.size(); ++bar)
      EXPECT_EQ(run.rows[bar][0], run.rows[bar][1]) << c.expression << " on bar " << bar;
    // Equal values cannot show which evaluator produced them, since the chart fallback gives the
    // same numbers. An entry in unsupported_values shows that the requested evaluator declined the
    // expression, so this check pins the path. A case that moves from one path to the other fails
    // here even when every bar still agrees.
    const bool refused_requested = !run.engine->requested->unsupported_values.empty();
    EXPECT_EQ(refused_requested, !c.requested_form) << c.expression;
  }
}

// Some expected series, to help when a bar differs. running(close) sums the closes: 10, 22, 33 on
// the first three bars. peak() adds 1000 only while p is still na, giving 1010 on bar 0 and 12 on
// bars 1 and 2. down(close) counts i from 3 to 1, so on bar 0 t goes 30, 320, 3210. doubled_past()
// reads d before s grows: d is 0, 2, 4, so d[1] is 0 on bar 1 and 2 on bar 2.
TEST(RequestDifferential, ChartTimeframeRequestEqualsTheExpression) {
  // Many false cases keep history on a path that not every bar takes: ta.sma or ups() in a ternary
  // branch, ta.sma under the if in sm, and r[1] read under the if in branchy. merged reads r[1]
  // outside its if and is computed by the evaluator. The list also separates neighbours: fixnan in
  // a ternary branch is declined where a plain close[2] is not, and ups() repeated in a loop is
  // declined where running(x) and ta.cum(x) are not.
  const Case cases[] = {
      {"close", true},
      {"hlc3", true},
      {"time_close", true},
      {"open[1]", true},
      {"close[3] - close", true},
      {"x", true},
      {"x[2] + y", true},
      {"y[1]", true},
      {"(close - open) / (high - low)", true},
      {"close % 3 * volume", true},
      {"-close + 1", true},
      {"not (close > open)", true},
      {"close >= open and high - close < 1 or volume > 110", true},
      {"close > open ? high : close < open ? low : na", true},
      {"close == close[1] ? 1 : 0", true},
      {"hour * 60 + minute", true},
      {"syminfo.tickerid + \"@\" + timeframe.period", true},
      {"len * close", true},
      {"src + 1", true},
      {"ta.sma(close, 3)", true},
      {"ta.ema(close, len + 1)", true},
      {"ta.wma(close, 4)", true},
      {"ta.hma(close, 4)", true},
      {"ta.rsi(close, 3) + ta.cmo(close, 3)", true},
      {"ta.cci(close, 4)", true},
      {"ta.stdev(close, 4) + ta.dev(close, 3) + ta.rma(close, 3)", true},
      {"ta.highest(high, 3) - ta.lowest(low, 3)", true},
      {"ta.change(close) + ta.mom(close, 2)", true},
      {"ta.roc(close, 2)", true},
      {"ta.cum(volume)", true},
      {"ta.tr() + ta.atr(3)", true},
      {"ta.crossover(close, ta.sma(close, 3))", true},
      {"ta.rising(close, 2)", true},
      {"ta.barssince(close > open)", true},
      {"ta.valuewhen(close > open, close, 1)", true},
      {"ta.highestbars(high, 4)", true},
      {"ta.median(close, 4)", true},
      {"ta.percentrank(close, 3)", true},
      {"ta.percentile_linear_interpolation(close, 4, 30)", true},
      {"ta.linreg(close, 4, 0)", true},
      {"ta.correlation(close, volume, 4)", true},
      {"ta.stoch(close, high, low, 4)", true},
      {"ta.wpr(4)", true},
      {"ta.vwma(close, 3) + ta.swma(close) + ta.sum(volume, 3)", true},
      {"ta.mfi(hlc3, 3)", true},
      {"math.abs(close - open) + math.log(close)", true},
      {"math.round(close / 3, 2)", true},
      {"math.round_to_mintick(close / 7)", true},
      {"na(close[2]) ? nz(close[1]) : fixnan(close[1])", false},
      {"na(close[2]) ? nz(close[1]) : close[2]", true},
      {"int(close * 1.7)", true},
      {"str.tostring(close, \"#.00\")", true},
      {"dayofweek(time) + hour(time, \"UTC+3\")", true},
      {"running(close)", true},
      {"running(close - open) / ta.sma(close, 3)", true},
      {"ups()", true},
      {"steps() * 2", true},
      {"last_up()", true},
      {"count(close)", true},
      {"clip(close)", true},
      {"times(close)", true},
      {"pair(close)", true},
      {"two(close) + two(open, 3)", true},
      {"math.abs(close - open) > 1 ? math.round(close) : math.log(open)", true},
      {"array.get(array.new_float(3, close), -1) + array.size(array.new_float(2))", true},
      {"merged(close)", true},
      {"smn(close, 3)", true},
      {"ifv(close)", true},
      {"hist(close)", true},
      {"strs(close)", true},
      {"nest(close)", true},
      {"stacked() - ups() * 2", true},
      {"marks()", true},
      {"peak()", true},
      {"ta.ema(running(close), 3)", true},
      {"loopcount()", false},
      {"loopcum(close)", true},
      {"looplatch(close)", true},
      {"lp(close)", true},
      {"sm(close)", false},
      {"close > 12 ? ta.sma(close, 3) : 0", false},
      {"close > open ? ups() : 0", false},
      {"branchy(close)", false},
      {"math.max(close, open)", false},
      {"bar_index * 2", true},
      {"v + close", false},
      {"v[1]", false},
      {"before_write(close)", false},
      {"before_branch(close)", false},
      {"between_writes(close)", false},
      {"down(close)", true},
      {"picked(close)", true},
      {"doubled_past()", true},
  };
  expect_chart_values("//@version=5\nindicator(\"t\")\n", cases);
}

// Duru 6 runs the right side of and/or only where the left does not decide.
TEST(RequestDifferential, Duru6AndOr) {
  // high - low > 2 keeps no state, so skipping it on some bars changes nothing. ta.sma(close, 3)
  // depends on the bars it has seen: with "and" it is not reached while close is 12 or less, which
  // holds on bars 0 to 3, and with "or" it is not reached when close is above 12. These two cases
  // are therefore left to the chart.
  const Case cases[] = {
      {"close > 12 and high - low > 2", true},
      {"close > 12 and ta.sma(close, 3) > 12", false},
      {"close > 12 or ta.sma(close, 3) > 12", false},
  };
  // The header must carry version 6, because the and/or rule tested here depends on it; the common
  // declarations are added by expect_chart_values.
  expect_chart_values("//@version=6\nindicator(\"t\")\n", cases);
}

}  // namespace
}  // namespace duru::testing
