// Pivot requests: the requested forms of bar_index, the casts, barstate.isfirst, dayofweek constants,
// timeframe.change, the pivot levels and their array projections, the refusals of conditional branches and
// nested requests, and the globals of pivot-bearing programs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "request_run.hpp"
#include "setup/chart_binders.hpp"
#include "values/array_value.hpp"

namespace duru::testing {
namespace {

// Checks what request.security expressions give when evaluated on requested bars, with most weight
// on pivot levels and the rules that apply once a program contains a pivot call. Most tests pass a
// program text, a table of expressions and five daily bars to one helper, which compares each
// expression's column, its error or "not handled". The same expressions are tried with and without
// a pivot call in the program, since that decides which forms are accepted. The last test runs
// whole scripts on a daily chart with weekly requests.
constexpr std::int64_t kDay = 86400000;
constexpr std::int64_t kJan30 = 1706572800000;  // 2024-01-30 00:00 UTC, a Tuesday

// Daily bars on Jan 30, Jan 31, Feb 1, Feb 2 and Feb 5 2024. January's two bars span 8 to 14 and close at
// 14, so Traditional levels anchored at each new month give P 12, R1 16, S1 10 from February on.
RequestedSeries month_turn() {
  RequestedSeries context;
  context.key = RequestKey{"EX:AAA", "D"};
  // Day offsets from Jan 30. The jump from 3 to 6 skips the weekend, so the last bar is a Monday
  // and the only one that starts a new week.
  const int days[] = {0, 1, 2, 3, 6};
  // Open, high, low, close. With high 14, low 8 and close 14 for January, P = 36 / 3 = 12, R1 = 2
  // * 12 - 8 = 16 and S1 = 2 * 12 - 14 = 10.
  const double prices[][4] = {{10, 12, 8, 10}, {10, 14, 9, 14}, {14, 15, 13, 14}, {14, 16, 13, 15}, {15, 17, 14, 16}};
  for (int k = 0; k < 5; ++k) {
    const std::int64_t open = kJan30 + days[k] * kDay;
    const double* p = prices[k];
    context.bars.push_back(RequestedBar{open, p[0], p[1], p[2], p[3], 1, open + kDay});
  }
  return context;
}

const std::string kV5 = "//@version=5\nindicator(\"t\")\n";
// The global lv makes the program pivot-bearing. The others are dependencies of different kinds:
// vg is persistent and reassigned, twice is reassigned, and lower comes from a tuple.
const std::string kPivotBearing = kV5 +
                                  "var vg = 0.0\n"
                                  "vg := 1.0\n"
                                  "tf = timeframe.change(\"M\")\n"
                                  "lv = ta.pivot_point_levels(\"Traditional\", tf)\n"
                                  "[basis, upper, lower] = ta.bb(close, 2, 1)\n"
                                  "twice = close\n"
                                  "twice := open\n"
                                  "empty = array.new_float(0)\n"
                                  "num = 1.0\n";

TEST(PivotRequests, RequestedFormsInEveryProgram) {
  // The closes are 10, 14, 14, 15 and 16, so int(close / 4) truncates 2.5, 3.5, 3.5, 3.75 and 4 to
  // 2, 3, 3, 3 and 4. The last three rows are "not handled" here because the program has no pivot
  // call.
  expect_requested_columns(kV5,
                           {
                               {"bar_index", "0.0 1.0 2.0 3.0 4.0"},
                               {"int(close / 4)", "2.0 3.0 3.0 3.0 4.0"},
                               {"int(na)", "na na na na na"},
                               {"float(close > 12)", "0.0 1.0 1.0 1.0 1.0"},
                               {"bool(close - 10)", "false true true true true"},
                               {"float()", "error: requested cast requires argument"},
                               {"int(barstate.isfirst)", "not handled"},
                               {"barstate.isfirst", "not handled"},
                               {"timeframe.change(\"M\")", "not handled"},
                           },
                           month_turn());
  // A requested local named bar_index is not the bar count.
  RequestedScope scope;
  scope.emplace("bar_index", Column(5, Value::number(7)));
  expect_requested_columns(kV5, {{"bar_index", "7.0 7.0 7.0 7.0 7.0"}}, month_turn(), scope);
}

TEST(PivotRequests, PivotBearingForms) {
  RequestedScope scope;
  scope.emplace("empty", Column(5, make_array_value({})));
  scope.emplace("num", Column(5, Value::number(3)));
  // The month changes on the third bar, so levels are na for two bars and then hold. A level array
  // has 11 elements, and a negative index counts from its end: -11 + 11 = 0 gives P. The last
  // element is S5 = 4 * 12 - (4 * 14 - 8) = 0. A conditional is refused when a branch holds a
  // pivot call or the global lv, while one over plain prices works: the first close, 10, selects
  // the low of 8.
  expect_requested_columns(
      kPivotBearing,
      {
          {"barstate.isfirst", "true false false false false"},
          {"dayofweek.monday", "2.0 2.0 2.0 2.0 2.0"},
          {"timeframe.change(\"M\")", "false false true false false"},
          {"timeframe.change(timeframe = \"W\")", "false false false false true"},
          {"timeframe.change(\"X\")", "error: unsupported requested anchor timeframe X"},
          {"timeframe.change()", "error: requested timeframe.change requires timeframe"},
          {"ta.pivot_point_levels(\"Traditional\", timeframe.change(\"M\")).get(0)", "na na 12.0 12.0 12.0"},
          {"array.get(ta.pivot_point_levels(\"Traditional\", timeframe.change(\"M\")), index = 1)",
           "na na 16.0 16.0 16.0"},
          {"lv.get(2)", "na na 10.0 10.0 10.0"},
          {"lv.get(-11)", "na na 12.0 12.0 12.0"},
          {"array.size(lv)", "11.0 11.0 11.0 11.0 11.0"},
          {"array.first(id = lv)", "na na 12.0 12.0 12.0"},
          {"lv.last()", "na na 0.0 0.0 0.0"},
          {"lv.get(11)", "error: requested array.get index out of bounds"},
          {"lv.get(na)", "error: requested array.get index out of bounds"},
          {"lv.get()", "error: requested array.get requires index"},
          {"num.size()", "error: requested array projection expected an array"},
          {"array.first(empty)", "error: requested array projection on empty array"},
          {"empty.last()", "error: requested array.last on empty array"},
          {"array.size(empty)", "0.0 0.0 0.0 0.0 0.0"},
          {"ta.pivot_point_levels(\"traditional\", true)", "error: unsupported ta.pivot_point_levels type: traditional"},
          {"ta.pivot_point_levels(\"Woodie\", true, true)",
           "error: The `developing` parameter of the `ta.pivot_point_levels()` cannot be `true` when `type` is "
           "\"Woodie\"."},
          {"ta.pivot_point_levels(\"DM\", barstate.isfirst, timeframe.change(\"Q\"))",
           "error: unsupported requested anchor timeframe Q"},
          {"int(vg)", "error: requested pivot dependency vg is mutable, persistent or not a unique unconditional "
                      "declaration"},
          {"int(ta.sma(close, close))", "error: unsupported requested pivot operand; chart fallback is forbidden"},
          {"close > open ? ta.pivot_point_levels(\"DM\", true) : na",
           "error: conditional requested pivot calls are unsupported; eager branch evaluation is forbidden"},
          {"close > open ? na : lv",
           "error: conditional requested pivot calls are unsupported; eager branch evaluation is forbidden"},
          {"close > open ? vg : close", "error: requested pivot dependency vg is mutable, persistent or not a unique "
                                        "unconditional declaration"},
          {"close > 12 ? high : low", "8.0 14.0 15.0 16.0 17.0"},
          {"request.security(syminfo.tickerid, \"D\", vg)",
           "error: nested request in pivot-bearing requested expression is unsupported; chart fallback is forbidden"},
          {"request.security(syminfo.tickerid, \"D\", close)", "not handled"},
      },
      month_turn(), scope);
}

TEST(PivotRequests, GlobalDependencies) {
  std::string chain;
  // Builds x0 = close and then x1 to x32, each reading the one before. Resolving x31 passes
  // through 32 globals and succeeds; x32 needs one more and is refused.
  for (int k = 0; k <= 32; ++k)
    chain += "x" + std::to_string(k) + " = " + (k == 0 ? std::string("close") : "x" + std::to_string(k - 1)) + "\n";
  // With length 2 and multiplier 1, the lower band is the smaller of the last two closes: for 10
  // and 14 the mean is 12, the deviation 2 and the band 10. The first bar has too little history
  // and gives na.
  expect_requested_columns(
      kPivotBearing + chain,
      {
          {"tf", "false false true false false"},
          {"lower", "na 10.0 14.0 14.0 15.0"},
          {"twice", "error: requested pivot dependency twice is mutable, persistent or not a unique unconditional "
                    "declaration"},
          {"x31", "10.0 14.0 14.0 15.0 16.0"},
          {"x32", "error: requested pivot global dependency cycle/depth unsupported"},
      },
      month_turn());
  // Only a program that changes collections refuses its array globals.
  expect_requested_columns(kPivotBearing + "scratch = array.new_float()\narray.push(scratch, 1)\n",
                           {{"lv", "error: requested global collection dependency in a mutating program is "
                                   "unsupported"},
                            {"tf", "false false true false false"}},
                           month_turn());
  // Outside a pivot-bearing program globals keep the evaluator's own rules.
  expect_requested_columns(kV5 + "var vg = 0.0\nvg := 1.0\n[basis, upper, lower] = ta.bb(close, 2, 1)\n",
                           {{"vg", "not handled"}, {"lower", "not handled"}}, month_turn());
}

// The same requests run on chart bars: constants repeat their chart value, and weekly levels reach the chart.
TEST(PivotRequests, WeeklyLevelsOnADailyChart) {
  std::vector<Candle> days;
  for (int k = 0; k < 70; ++k) {
    // Prices climb from 100 to 106 and start again every seven days, so each week has the same
    // open, high, low and close.
    const double p = 100 + k % 7;
    days.push_back(Candle{1704067200000 + k * kDay, p, p + 2, p - 2, p, 1});  // from Monday 2024-01-01
  }
  const std::string script = kV5 +
                             "len = 14\n"
                             "x = request.security(syminfo.tickerid, \"W\", ta.pivot_point_levels(\"Traditional\", "
                             "timeframe.change(\"M\")))\n"
                             "c = request.security(syminfo.tickerid, \"W\", len + bar_index)\n";
  RequestRun run = run_request_script(script, days, new_chart_binding("EX:AAA"), "D", {"x", "c"});
  ASSERT_EQ(run.error, "");
  ASSERT_EQ(run.rows.size(), 70u);
  // Every week opens at 100, reaches 108 and 98 and closes at 106. The first week closes with the seventh day;
  // January's levels come with the first week of February, read from its close on.
  const std::string eleven_na = "[na, na, na, na, na, na, na, na, na, na, na]";
  EXPECT_EQ(run.rows[5][0], "na");
  // From the first weekly close on, the request gives an array of eleven na values, not a plain
  // na: the weekly bar exists, but no month has been completed yet.
  EXPECT_EQ(run.rows[6][0], eleven_na);
  EXPECT_EQ(run.rows[40][0], eleven_na);
  // Day 35 is Monday Feb 5, whose week closes on day 41. January's high 108, low 98 and close 106
  // give P = 312 / 3 = 104, R1 = 208 - 98 = 110 and S1 = 208 - 108 = 100.
  EXPECT_EQ(run.rows[41][0], "[104.0, 110.0, 100.0, 114.0, 94.0, 120.0, 90.0, 126.0, 86.0, 132.0, 82.0]");
  // The week of March 4 closes on day 69 and anchors on February, whose weeks have the same range,
  // so the levels come out equal.
  EXPECT_EQ(run.rows[69][0], run.rows[41][0]);
  // The requested bar_index counts weeks, not chart days: 14 + 0 after the first weekly close and
  // 14 + 1 after the second, on day 13.
  EXPECT_EQ(run.rows[6][1], "14.0");
  EXPECT_EQ(run.rows[13][1], "15.0");

  RequestRun lower = run_request_script(
      kV5 + "x = request.security(syminfo.tickerid, \"W\", ta.pivot_point_levels(\"traditional\", true))\n", days,
      new_chart_binding("EX:AAA"), "D", {"x"});
  // The type name is case-sensitive, and in a full run the refusal ends up as the run's error.
  EXPECT_EQ(lower.error, "unsupported ta.pivot_point_levels type: traditional");
}

}  // namespace
}  // namespace duru::testing
