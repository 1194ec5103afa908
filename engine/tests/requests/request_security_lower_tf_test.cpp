// request.security_lower_tf: the requested bars inside each chart bar from a supplied dataset, the chart
// evaluation without one, the timeframe and symbol refusals, and the pivot-bearing same-timeframe case.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "request_run.hpp"
#include "setup/chart_binders.hpp"

namespace duru::testing {
namespace {

constexpr std::int64_t kStart = 1704067200000;  // 2024-01-01 00:00 UTC
constexpr std::int64_t kQuarter = 900000;

// Ten quarter hours from the start: the first two chart hours whole, the third only half supplied. Bar k
// opens at k + 0.25 and closes at k.
ChartBinding chart_with_quarter_hours() {
  ChartBinding chart = new_chart_binding("EX:AAA");
  RequestedDataset d;
  d.symbol = "EX:AAA";
  d.timeframe = "15";
  d.timezone = "Etc/UTC";
  d.currency = "USD";
  d.min_tick = 0.25;
  for (int k = 0; k < 10; ++k) {
    const std::int64_t open = kStart + k * kQuarter;
    const double p = k;
    d.bars.push_back(RequestedBar{open, p + 0.25, p + 0.5, p - 0.5, p, 1, open + kQuarter});
  }
  Status bound = bind_requested_dataset(chart, d);
  EXPECT_TRUE(bound) << bound.error().to_string();
  return chart;
}

// The first variable's values on the chart bars joined with "|", or "error: " and the run's error.
std::string rows_or_error(const RequestRun& run) {
  if (!run.error.empty()) return "error: " + run.error;
  std::string rows;
  for (const auto& row : run.rows) rows += (rows.empty() ? "" : "|") + row[0];
  return rows;
}

struct Case {
  const char* body;
  bool dataset;
  const char* variable;
  const char* rows;  // the variable's value on the three chart bars, joined with "|"; or "error: " + message
};

TEST(RequestSecurityLowerTf, ValuesPerChartBar) {
  const Case cases[] = {
      {"x = request.security_lower_tf(syminfo.tickerid, \"15\", close)\n", true, "x",
       "[0.0, 1.0, 2.0, 3.0]|[4.0, 5.0, 6.0, 7.0]|[8.0, 9.0]"},
      {"[a, b] = request.security_lower_tf(syminfo.tickerid, \"15\", [close, open])\n", true, "b",
       "[0.25, 1.25, 2.25, 3.25]|[4.25, 5.25, 6.25, 7.25]|[8.25, 9.25]"},
      // A simple parameter's chart value stands in on every requested bar.
      {"f(m) => request.security_lower_tf(syminfo.tickerid, \"15\", close * m)\nx = f(2)\n", true, "x",
       "[0.0, 2.0, 4.0, 6.0]|[8.0, 10.0, 12.0, 14.0]|[16.0, 18.0]"},
      // A planned calc_bars_count keeps the last bars closed by the last chart bar.
      {"x = request.security_lower_tf(syminfo.tickerid, \"15\", close, calc_bars_count = 3)\n", true, "x",
       "[]|[7.0]|[8.0, 9.0]"},
      {"x = request.security_lower_tf(syminfo.tickerid, \"15\", close, false, \"\", false, 0)\n", true, "x",
       "error: unsupported calc_bars_count: expected a positive integer"},
      // Without a dataset: nothing is known below the chart timeframe, the chart bar itself at it.
      {"x = request.security_lower_tf(syminfo.tickerid, \"15\", close)\n", false, "x", "[]|[]|[]"},
      {"[a, b] = request.security_lower_tf(syminfo.tickerid, \"15\", [close, open])\n", false, "b", "[]|[]|[]"},
      {"x = request.security_lower_tf(syminfo.tickerid, \"60\", close)\n", false, "x", "[0.0]|[1.0]|[2.0]"},
      {"x = request.security_lower_tf(\"EX:BBB\", \"15\", close, ignore_invalid_symbol = true)\n", false, "x",
       "[]|[]|[]"},
      {"x = request.security_lower_tf(syminfo.tickerid, \"D\", close, ignore_invalid_timeframe = true)\n", false,
       "x", "na|na|na"},
      {"x = request.security_lower_tf(syminfo.tickerid, \"D\", close, false, \"\", true)\n", true, "x",
       "na|na|na"},
      {"x = request.security_lower_tf(syminfo.tickerid, \"D\", close)\n", false, "x",
       "error: request.security_lower_tf() timeframe must not exceed the chart timeframe"},
      {"x = request.security_lower_tf(syminfo.tickerid, \"D\", close, ignore_invalid_timeframe = false)\n", true,
       "x", "error: request.security_lower_tf() timeframe must not exceed the chart timeframe"},
      {"x = request.security_lower_tf(syminfo.tickerid, \"15\")\n", true, "x",
       "error: request.security_lower_tf() expects an expression"},
      {"x = request.security_lower_tf(\"EX:BBB\", \"15\", close)\n", true, "x",
       "error: missing requested dataset EX:BBB / 15; supply external market data (chart symbol is EX:AAA). "
       "Refusing to substitute chart prices"},
      {"x = request.security_lower_tf(syminfo.tickerid, \"15\", barstate.isfirst)\n", true, "x",
       "error: unsupported lower-timeframe expression in EX:AAA / 15"},
      // The refusals of request.security's expression come first.
      {"report(v) =>\n    log.info(\"v={0}\", v)\n    v\n"
       "x = request.security_lower_tf(\"EX:CCC\", \"D\", report(close))\n",
       false, "x",
       "error: Duru logs in requested series context are not implemented: report; chart fallback and log "
       "suppression are forbidden"},
  };
  for (const Case& c : cases) {
    const std::string script = std::string("//@version=5\nindicator(\"t\")\n") + c.body;
    RequestRun run = run_request_script(script, hourly_candles(3),
                                        c.dataset ? chart_with_quarter_hours() : new_chart_binding("EX:AAA"), "60",
                                        {c.variable});
    EXPECT_EQ(rows_or_error(run), c.rows) << c.body;
  }
}

TEST(RequestSecurityLowerTf, ArraysHandedToTheChartAreCopies) {
  // Each read gets its own arrays: a change made through one never reaches the kept column, so the second
  // read of the same call in a bar sees the requested values again.
  const std::string script = "//@version=5\nindicator(\"t\")\n"
                             "total = 0.0\n"
                             "for i = 0 to 1\n"
                             "    x = request.security_lower_tf(syminfo.tickerid, \"15\", array.new_float(1, close))\n"
                             "    inner = array.get(x, 0)\n"
                             "    total += array.get(inner, 0)\n"
                             "    array.set(inner, 0, 100.0)\n";
  RequestRun run = run_request_script(script, hourly_candles(3), chart_with_quarter_hours(), "60", {"total"});
  EXPECT_EQ(rows_or_error(run), "0.0|8.0|16.0");
}

TEST(RequestSecurityLowerTf, PivotBearingProgramsNeverTakeChartValues) {
  const std::string header = "//@version=5\nindicator(\"t\")\n";
  const std::string pivots = "levels = ta.pivot_point_levels(\"Traditional\", true)\n";
  const std::string counter = "var c = 0\nc += 1\n";
  // On the chart's own timeframe a pivot-bearing program reads the chart candles as requested bars, where a
  // global stands for its declaration and a var global is refused; elsewhere the chart's value is taken.
  const std::pair<std::string, std::string> cases[] = {
      {pivots + "g = close * 2\nx = request.security_lower_tf(syminfo.tickerid, \"60\", g)\n", "[0.0]|[2.0]|[4.0]"},
      {pivots + counter + "x = request.security_lower_tf(syminfo.tickerid, \"60\", c)\n",
       "error: requested pivot dependency c is mutable, persistent or not a unique unconditional declaration"},
      {counter + "x = request.security_lower_tf(syminfo.tickerid, \"60\", c)\n", "[1.0]|[2.0]|[3.0]"},
      {pivots + counter + "x = request.security_lower_tf(syminfo.tickerid, \"15\", c)\n",
       "error: unsupported requested-context expression in pivot-bearing program; chart fallback is forbidden"},
      {counter + "x = request.security_lower_tf(syminfo.tickerid, \"15\", c)\n", "[]|[]|[]"},
      {pivots + "x = request.security_lower_tf(syminfo.tickerid, \"15\", close)\n", "[]|[]|[]"},
  };
  for (const auto& [body, expected] : cases) {
    RequestRun run = run_request_script(header + body, hourly_candles(3), new_chart_binding("EX:AAA"), "60", {"x"});
    EXPECT_EQ(rows_or_error(run), expected) << body;
  }
}

}  // namespace
}  // namespace duru::testing
