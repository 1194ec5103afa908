// request.security on the chart: alignment of requested bars to chart bars, the refusals, the chart
// evaluation on the chart's own timeframe only, and what chart values may stand in on requested bars.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "request_run.hpp"
#include "setup/chart_binders.hpp"

namespace duru::testing {
namespace {

// Put in front of the version 5 scripts here. The version matters: the qualifier results that let
// a parameter be captured differ in version 4, whose test writes its own header.
const char* kHeader = "//@version=5\nindicator(\"t\")\n";

// Binds no dataset, so a daily request for EX:AAA has to be built from the chart candles, and one
// for another symbol has no data.
ChartBinding chart_aaa() { return new_chart_binding("EX:AAA"); }

// The same text on bars [from, to), "na" elsewhere, over 48 bars.
std::vector<std::string> expected_column(std::initializer_list<std::tuple<int, int, const char*>> spans) {
  // The 48 entries match the default length of hourly_candles(), two whole days. Spans are half
  // open and must end at 48 or below, since the writes are unchecked: {23, 47} fills bars 23 to
  // 46.
  std::vector<std::string> out(48, "na");
  for (const auto& [from, to, text] : spans)
    for (int i = from; i < to; ++i) out[static_cast<std::size_t>(i)] = text;
  return out;
}

// Uses the same separator rule as RequestRun::column, so the two strings can be compared directly.
std::string joined(const std::vector<std::string>& values) {
  std::string out;
  for (const std::string& v : values) out += (out.empty() ? "" : " ") + v;
  return out;
}

// Hourly candle k closes at k, so day one closes at 23 on bar 23 and day two at 47 on bar 47. Each
// variable changes one thing about the request, and its column shows on which bars a daily value
// becomes visible.
TEST(RequestSecurity, DailyAlignmentOverAggregatedHourlyCandles) {
  const std::string script = std::string(kHeader) +
                             "c = request.security(syminfo.tickerid, \"D\", close)\n"
                             "la = request.security(syminfo.tickerid, \"D\", close, lookahead = barmerge.lookahead_on)\n"
                             "g = request.security(syminfo.tickerid, \"D\", close, gaps = barmerge.gaps_on)\n"
                             "h = request.security(syminfo.tickerid, \"D\", high)\n"
                             "c1 = request.security(syminfo.tickerid, \"1D\", close)\n"
                             "d2 = request.security(syminfo.tickerid, \"D\", close * 2 + 0 * open)\n"
                             "g2 = request.security(syminfo.tickerid, \"D\", -close, barmerge.gaps_on)\n"
                             "p = request.security(syminfo.tickerid, \"D\", close[1])\n";
  RequestRun run = run_request_script(script, hourly_candles(), chart_aaa(), "60",
                                      {"c", "la", "g", "h", "c1", "d2", "g2", "p"});
  ASSERT_EQ(run.error, "");
  // Bar 23 is the last hour of day one, so the finished day is known there and is carried until
  // bar 46. Before that no day has closed, hence na.
  EXPECT_EQ(run.column(0), joined(expected_column({{23, 47, "23.0"}, {47, 48, "47.0"}})));
  // Lookahead shows each day's final close from its first hour on, so 23 already stands on bar 0
  // and 47 on bar 24.
  EXPECT_EQ(run.column(1), joined(expected_column({{0, 24, "23.0"}, {24, 48, "47.0"}})));
  // With gaps on, the value appears on the bar that completes the day and is not carried to the
  // next ones.
  EXPECT_EQ(run.column(2), joined(expected_column({{23, 24, "23.0"}, {47, 48, "47.0"}})));
  // The daily high is that of the last and highest hour, 23 + 0.5 and 47 + 0.5.
  EXPECT_EQ(run.column(3), joined(expected_column({{23, 47, "23.5"}, {47, 48, "47.5"}})));
  // "1D" and "D" name the same timeframe and must give the same column.
  EXPECT_EQ(run.column(4), run.column(0));
  // The expression is calculated from the daily bar: 23 * 2 + 0 * 0 is 46 and 47 * 2 + 0 * 24 is
  // 94.
  EXPECT_EQ(run.column(5), joined(expected_column({{23, 47, "46.0"}, {47, 48, "94.0"}})));
  // Here the gaps argument is passed by position, and must act as the named one does for g.
  EXPECT_EQ(run.column(6), joined(expected_column({{23, 24, "-23.0"}, {47, 48, "-47.0"}})));
  // The history index steps over daily bars, not chart bars. Day one has no day before it, so bar
  // 23 stays na, where a chart-based reading would give 22; day two gives day one's close, 23.
  EXPECT_EQ(run.column(7), joined(expected_column({{47, 48, "23.0"}})));
}

// Each script must fail with exactly the given message. Comparing the whole text also pins which
// refusal is reported, not just that the run fails.
TEST(RequestSecurity, Refusals) {
  struct Case {
    const char* body;
    const char* error;
  };
  // The first two cases lack data: another symbol has no dataset, and one-minute bars can't be
  // built out of hourly candles. In the next three, a count of 5 is valid but needs a supplied
  // dataset, while 0 and 2.5 are rejected as counts.
  const Case cases[] = {
      {"x = request.security(\"EX:BBB\", \"D\", close)\nplot(x)\n",
       "missing requested dataset EX:BBB / D; supply external market data (chart symbol is EX:AAA). Refusing to "
       "substitute chart prices"},
      {"x = request.security(syminfo.tickerid, \"1\", close)\n",
       "missing requested dataset EX:AAA / 1; supply lower-timeframe market data; chart fallback is forbidden"},
      {"x = request.security(syminfo.tickerid, \"D\", close, calc_bars_count = 5)\n",
       "calc_bars_count currently requires an explicit imported requested dataset"},
      {"x = request.security(syminfo.tickerid, \"D\", close, calc_bars_count = 0)\n",
       "unsupported calc_bars_count: expected a positive integer"},
      {"x = request.security(syminfo.tickerid, \"D\", close, calc_bars_count = 2.5)\n",
       "unsupported calc_bars_count: expected a positive integer"},
      // A parameter called with a series is not carried onto daily bars: one chart close repeated over every
      // day would be a wrong value, not a daily one.
      {"f(src) => request.security(syminfo.tickerid, \"D\", src)\nx = f(close)\n",
       "unsupported expression in requested context EX:AAA / D; chart fallback is forbidden"},
      {"x = request.security(syminfo.tickerid, \"D\", barstate.isfirst)\n",
       "unsupported expression in requested context EX:AAA / D; chart fallback is forbidden"},
  };
  for (const Case& c : cases) {
    RequestRun run = run_request_script(std::string(kHeader) + c.body, hourly_candles(), chart_aaa(), "60", {"x"});
    EXPECT_EQ(run.error, c.error) << c.body;
  }
}

// The flag turns the missing dataset, an error in the Refusals test, into na. A tuple expression
// must give one na per element, or assigning to [a, b] would have nothing to take apart.
TEST(RequestSecurity, IgnoredInvalidSymbolGivesNaShapedLikeTheExpression) {
  const std::string script = std::string(kHeader) +
                             "x = request.security(\"EX:BBB\", \"D\", close, ignore_invalid_symbol = true)\n"
                             "[a, b] = request.security(\"EX:BBB\", \"D\", [close, open], ignore_invalid_symbol = true)\n"
                             "plot(x)\n";
  RequestRun run = run_request_script(script, hourly_candles(3), chart_aaa(), "60", {"x", "a", "b"});
  ASSERT_EQ(run.error, "");
  EXPECT_EQ(run.column(0) + "|" + run.column(1) + "|" + run.column(2), "na na na|na na na|na na na");
}

// The function body is like the one refused for "D" in the Refusals test. What differs is the
// timeframe: timeframe.period is "60" here, so requested bars and chart bars are the same and a
// series argument can't be stretched over a longer bar.
TEST(RequestSecurity, ChartEvaluationOnlyOnTheChartsOwnTimeframe) {
  // On the chart's own timeframe the chart's value is the requested one, also for what has no requested form.
  const std::string script = std::string(kHeader) +
                             "f(src) => request.security(syminfo.tickerid, timeframe.period, src)\n"
                             "x = f(close)\n"
                             "b = request.security(syminfo.tickerid, \"60\", bar_index)\n";
  RequestRun run = run_request_script(script, hourly_candles(4), chart_aaa(), "60", {"x", "b"});
  ASSERT_EQ(run.error, "");
  // Candle k closes at k and has bar_index k, so both columns count 0 to 3.
  EXPECT_EQ(run.column(0) + "|" + run.column(1), "0.0 1.0 2.0 3.0|0.0 1.0 2.0 3.0");
}

// Runs the same function under two language versions. The argument is the constant 2 in both, so
// the different results come from what is known about `len`, not from its value.
TEST(RequestSecurity, OnlyCapturesProvenBelowSeriesAreSeeded) {
  // v5: `len` is simple, so its chart value stands in on every daily bar.
  RequestRun v5 = run_request_script(std::string(kHeader) +
                                         "f(len) => request.security(syminfo.tickerid, \"D\", close * len)\n"
                                         "x = f(2)\n",
                                     hourly_candles(), chart_aaa(), "60", {"x"});
  ASSERT_EQ(v5.error, "");
  // The captured 2 multiplies each daily close: 23 * 2 is 46 and 47 * 2 is 94.
  EXPECT_EQ(v5.column(0), joined(expected_column({{23, 47, "46.0"}, {47, 48, "94.0"}})));
  // v4 has no capture table: nothing is seeded and the daily request is refused.
  RequestRun v4 = run_request_script("//@version=4\nstudy(\"t\")\n"
                                     "f(len) => security(syminfo.tickerid, \"D\", close * len)\n"
                                     "x = f(2)\n",
                                     hourly_candles(), chart_aaa(), "60", {"x"});
  EXPECT_EQ(v4.error, "unsupported expression in requested context EX:AAA / D; chart fallback is forbidden");
}

// Currency and tick size are fixed to USD and 0.25 for all datasets made here; the metadata test
// reads both values back. The bars are taken by value and moved in, so a braced list can be
// passed.
RequestedDataset dataset(const std::string& symbol, const std::string& timeframe, const std::string& zone,
                         std::vector<RequestedBar> bars) {
  RequestedDataset d;
  d.symbol = symbol;
  d.timeframe = timeframe;
  d.timezone = zone;
  d.currency = "USD";
  d.min_tick = 0.25;
  d.bars = std::move(bars);
  return d;
}

// Calendar fields and syminfo values in a requested expression must describe the dataset. The
// chart is EX:AAA without a bound timezone, so a value taken from the chart would show up as a
// different text.
TEST(RequestSecurity, SuppliedDatasetCalendarFieldsAndMetadata) {
  ChartBinding chart = chart_aaa();
  const std::int64_t open = 1710054000000;  // 2024-03-10 07:00 UTC, 03:00 in New York
  // Bound as "1D" but requested as "D": the request must still find it, and timeframe.period must
  // read "D".
  ASSERT_TRUE(bind_requested_dataset(chart, dataset("EX:BBB", "1D", "America/New_York",
                                                    {RequestedBar{open, 1, 2, 0.5, 1.5, 10, open + 86400000}})));
  const std::string script = std::string(kHeader) +
                             "h = request.security(\"EX:BBB\", \"D\", hour)\n"
                             "w = request.security(\"EX:BBB\", \"D\", dayofweek * 100 + weekofyear)\n"
                             "t = request.security(\"EX:BBB\", \"D\", syminfo.ticker + \"/\" + syminfo.currency + "
                             "\"/\" + syminfo.timezone + \"/\" + timeframe.period)\n"
                             "m = request.security(\"EX:BBB\", \"D\", syminfo.mintick)\n"
                             "c = request.security(\"EX:BBB\", \"D\", close)\n"
                             "plot(h + w + m + c)\n"
                             "n = str.length(t)\n";
  // The second candle opens exactly at the dataset bar's close time. All candle prices are 1, so a
  // close of 1.5 can come only from the dataset.
  std::vector<Candle> candles = {Candle{open, 1, 1, 1, 1, 1}, Candle{open + 86400000, 1, 1, 1, 1, 1}};
  RequestRun run = run_request_script(script, candles, chart, "D", {"h", "w", "t", "m", "c"});
  ASSERT_EQ(run.error, "");
  ASSERT_EQ(run.rows.size(), 2u);
  // The hour is 3 in New York time, which has just moved to UTC-4 that morning; at UTC-5 it would
  // be 2. The date is a Sunday, day 1, in week 10, so w is 1 * 100 + 10 = 110.
  EXPECT_EQ(run.rows[1], (std::vector<std::string>{"3.0", "110.0", "\"BBB/USD/America/New_York/D\"", "0.25", "1.5"}));
  // On the first candle the requested bar isn't yet available, so every variable is na, the
  // metadata text t included.
  EXPECT_EQ(run.rows[0], (std::vector<std::string>{"na", "na", "na", "na", "na"}));
}

// A dataset bound for the chart's own symbol and timeframe takes the place of the chart
// evaluation. The chart closes are 0 and 1 and the supplied close is 7, so the source of each
// value is plain to see.
TEST(RequestSecurity, BoundDatasetNeverFallsBackToTheChart) {
  ChartBinding chart = chart_aaa();
  const std::int64_t t = 1704067200000;
  Status bound_aaa = bind_requested_dataset(chart, dataset("EX:AAA", "60", "Etc/UTC", {RequestedBar{t, 6, 8, 5, 7, 10, t + 3600000}}));
  ASSERT_TRUE(bound_aaa) << bound_aaa.error().to_string();
  RequestRun run = run_request_script(std::string(kHeader) + "x = request.security(syminfo.tickerid, \"60\", barstate.isfirst)\n",
                                      hourly_candles(2), chart, "60", {"x"});
  // Without a dataset the chart may evaluate what has no requested form on its own timeframe, as
  // bar_index does in an earlier test. Once a dataset is bound that way is closed.
  EXPECT_EQ(run.error, "unsupported expression in requested context EX:AAA / 60; chart fallback is forbidden");
  RequestRun bound = run_request_script(std::string(kHeader) + "x = request.security(syminfo.tickerid, \"60\", close)\n",
                                        hourly_candles(2), chart, "60", {"x"});
  ASSERT_EQ(bound.error, "");
  // One bar is supplied for two chart hours: it is visible on its own hour and carried into the
  // next.
  EXPECT_EQ(bound.column(0), "7.0 7.0");
  RequestRun counted = run_request_script(
      std::string(kHeader) + "x = request.security(syminfo.tickerid, \"60\", close, calc_bars_count = 5)\n",
      hourly_candles(2), chart, "60", {"x"});
  ASSERT_EQ(counted.error, "");
  // A count above the number of supplied bars keeps them all, so asking for 5 out of 1 changes
  // nothing.
  EXPECT_EQ(counted.column(0), "7.0 7.0");
  RequestRun unplanned = run_request_script(
      std::string(kHeader) +
          "x = request.security(ta.sma(close, 2) > close ? \"OTHER\" : syminfo.tickerid, \"60\", close, "
          "calc_bars_count = 5)\n",
      hourly_candles(2), chart, "60", {"x"});
  // The symbol depends on prices, so it can't be resolved before the bars run. The average is na
  // on the first bar and 0.5 against a close of 1 on the second, so EX:AAA would be chosen both
  // times; the request is refused all the same.
  EXPECT_EQ(unplanned.error,
            "unsupported calc_bars_count context: request symbol/timeframe/count must be resolved by static or "
            "bounded chronological metadata analysis; unresolved dynamic contexts are not silently ignored");
}

TEST(RequestSecurity, PivotBearingProgramsRefuseChartValuesOfScriptNames) {
  // A series parameter has no requested value; on the chart's own timeframe the chart evaluates it, unless the
  // program calls ta.pivot_point_levels, which refuses any chart evaluation that reads script-level names.
  const std::string request = "f(src) => request.security(syminfo.tickerid, timeframe.period, src)\nx = f(close)\n";
  // Adding this line alone makes a program pivot-bearing, even where the request doesn't read
  // `lv`.
  const std::string levels = "lv = ta.pivot_point_levels(\"Woodie\", timeframe.change(\"D\"))\n";
  // The first two cases differ only in the levels line, which turns a working request into a
  // refusal. The third shows that a pivot-bearing program still accepts an expression without
  // script-level names: close + bar_index is 0 + 0, 1 + 1, 2 + 2, 3 + 3. The type name is
  // case-sensitive, so "traditional" is an error.
  const std::pair<std::string, std::string> cases[] = {
      {request, "0.0 1.0 2.0 3.0"},
      {levels + request,
       "error: unsupported requested-context expression in pivot-bearing program; chart fallback is forbidden"},
      {levels + "x = request.security(syminfo.tickerid, timeframe.period, close + bar_index)\n",
       "0.0 2.0 4.0 6.0"},
      {levels + "x = array.size(lv)\n", "11.0 11.0 11.0 11.0"},
      // Omitting developing is developing false.
      {"a = ta.pivot_point_levels(\"Woodie\", true)\nb = ta.pivot_point_levels(\"Woodie\", true, false)\n"
       "x = array.get(a, 0) == array.get(b, 0) and array.get(a, 8) == array.get(b, 8)\n",
       "true true true true"},
      {"x = ta.pivot_point_levels(\"traditional\", true)\n", "error: unsupported ta.pivot_point_levels type: traditional"},
  };
  for (const auto& [body, expected] : cases) {
    RequestRun run = run_request_script(std::string(kHeader) + body, hourly_candles(4), chart_aaa(), "60", {"x"});
    // Folds the error and the column into one text, so a single expected string covers both
    // outcomes and an unexpected error is shown in the failure.
    EXPECT_EQ(run.error.empty() ? run.column(0) : "error: " + run.error, expected) << body;
  }
}

// A chain of script-level names each declared from the one before: every link is evaluated again over the
// requested bars, one level deeper.
std::string declaration_chain(int links) {
  // Each link adds 1, so the result tells how many were followed: with 2 links the request reads
  // x2, which is close + 2.
  std::string text = "x0 = close\n";
  for (int k = 1; k <= links; ++k) text += "x" + std::to_string(k) + " = x" + std::to_string(k - 1) + " + 1\n";
  return text + "r = request.security(syminfo.tickerid, \"D\", x" + std::to_string(links) + ")\n";
}

// Source inputs aliased through each other, the first defaulting to close.
std::string source_input_chain(int links) {
  // The links are plain aliases that add nothing, so the requested value stays the daily close
  // however long the chain is.
  std::string text = "s0 = input.source(close)\n";
  for (int k = 1; k <= links; ++k) text += "s" + std::to_string(k) + " = s" + std::to_string(k - 1) + "\n";
  return text + "r = request.security(syminfo.tickerid, \"D\", s" + std::to_string(links) + ")\n";
}

// Checks both sides of each limit: the longest chain that still evaluates, and the first one
// refused. A change to the nesting depth of the evaluator moves these numbers.
TEST(RequestSecurity, DepthLimits) {
  RequestRun deepest = run_request_script(std::string(kHeader) + declaration_chain(31), hourly_candles(), chart_aaa(),
                                          "60", {"r"});
  ASSERT_EQ(deepest.error, "");
  // Bar 47 completes day two with close 47, and 31 links add 31, giving 78. A lost or doubled link
  // would change the sum.
  EXPECT_EQ(deepest.rows[47][0], "78.0");
  RequestRun beyond = run_request_script(std::string(kHeader) + declaration_chain(32), hourly_candles(), chart_aaa(),
                                         "60", {"r"});
  EXPECT_EQ(beyond.error, "unsupported expression in requested context EX:AAA / D; chart fallback is forbidden");

  RequestRun aliases = run_request_script(std::string(kHeader) + source_input_chain(30), hourly_candles(), chart_aaa(),
                                          "60", {"r"});
  ASSERT_EQ(aliases.error, "");
  // 30 aliases still reach the input, whose default close gives day two's 47.
  EXPECT_EQ(aliases.rows[47][0], "47.0");
  RequestRun deep_default = run_request_script(std::string(kHeader) + source_input_chain(31), hourly_candles(),
                                               chart_aaa(), "60", {"r"});
  // One alias more gives a message about the input's default, while the next length is refused as
  // an alias chain. The two refusals are separate, so each length has its own expected text.
  EXPECT_EQ(deep_default.error, "unsupported requested input.source default; chart fallback is forbidden");
  RequestRun too_deep = run_request_script(std::string(kHeader) + source_input_chain(32), hourly_candles(),
                                           chart_aaa(), "60", {"r"});
  EXPECT_EQ(too_deep.error, "requested source input alias cycle/depth unsupported; chart fallback is forbidden");
  // No chain is needed here: `var` makes the name persistent, and that alone rules it out as a
  // source input for requested bars.
  RequestRun mutable_input = run_request_script(
      std::string(kHeader) + "var s = input.source(close)\nr = request.security(syminfo.tickerid, \"D\", s)\n",
      hourly_candles(), chart_aaa(), "60", {"r"});
  EXPECT_EQ(mutable_input.error,
            "requested source input s is mutable, persistent or not a unique unconditional declaration; chart "
            "fallback is forbidden");
}

}  // namespace
}  // namespace duru::testing
