// timeframe.change and timeframe.in_seconds with the timeframe argument reader, and wrap_in_arrays.
#include "builtins/time/timeframe_builtins.hpp"

#include <gtest/gtest.h>

#include "../builtin_harness.hpp"
#include "interpreter/evaluator.hpp"
#include "values/array_value.hpp"
#include "values/value_text.hpp"

namespace duru {
namespace {

using testing::EvalHarness;
using testing::HarnessOptions;

const std::vector<testing::Route> kRoutes = {{"timeframe.change", builtin_timeframe_change},
                                             {"timeframe.in_seconds", eval_timeframe_in_seconds}};

TEST(TimeframeBuiltins, InSecondsReadsTheTimeframeArgument) {
  // Plain numbers are minutes, so 240 is 14400 seconds, and a value within rounding error of a
  // whole number, such as 1440.0000000000002, counts as whole. A month is taken as 30 days, 30 *
  // 86400 = 2592000. Text that is no timeframe gives Na, but an error raised while evaluating the
  // argument is passed on.
  const std::pair<const char*, const char*> cases[] = {
      {"timeframe.in_seconds()", "Number(3600.0)"},  // the chart's "60"
      {"timeframe.in_seconds(timeframe.period)", "Number(3600.0)"},
      {"timeframe.in_seconds(na)", "Number(3600.0)"},
      {"timeframe.in_seconds(timeframe = \"D\")", "Number(3600.0)"},  // named arguments are skipped
      {"timeframe.in_seconds(\"M\")", "Number(2592000.0)"},
      {"timeframe.in_seconds(\"1 D\")", "Number(86400.0)"},
      {"timeframe.in_seconds(240)", "Number(14400.0)"},
      {"timeframe.in_seconds(1440.0000000000002)", "Number(86400.0)"},
      {"timeframe.in_seconds(1.5)", "Na"},
      {"timeframe.in_seconds(\"xx\")", "Na"},
      {"timeframe.in_seconds(true)", "Na"},
      {"timeframe.in_seconds(text(5000))", "error: String is too long 5000, max allowed length is 4096."},
  };
  for (const auto& [expression, expected] : cases) {
    EvalHarness h(expression, HarnessOptions{});
    // ASSERT leaves the whole test function, so the cases after an expression that fails to parse
    // are not run.
    ASSERT_TRUE(h.parsed()) << expression;
    h.engine().chart_timeframe = Value::string("60");
    for (const auto& r : kRoutes) testing::route(h.services(), r);
    EXPECT_EQ(h.eval(), expected) << expression;
  }
}

TEST(TimeframeBuiltins, ArgumentText) {
  const std::pair<const char*, const char*> cases[] = {
      {"1.5", "1.5"},   {"0.1", "0.1"},   {"1e21", "9223372036854775807"} /* integral: saturates */,
      {"-15.0", "-15"}, {"\"4H\"", "4H"}, {"true", "true"}};
  for (const auto& [expression, expected] : cases) {
    EvalHarness h(expression, HarnessOptions{});
    ASSERT_TRUE(h.parsed()) << expression;
    // The parsed expression is itself the argument here, so no call is made and no route is
    // needed.
    auto text = eval_timeframe_arg(h.engine(), h.expression());
    ASSERT_TRUE(text.ok()) << expression;
    EXPECT_EQ(*text, expected) << expression;
  }
}

// Bars an hour apart across a UTC midnight: the daily bar changes on the first bar of the new day only.
TEST(TimeframeBuiltins, ChangeComparesTheBucketsOfThisAndThePreviousBar) {
  auto run = [](const std::string& expression) {
    EvalHarness h(expression, HarnessOptions{});
    // A lambda with a deduced return type needs the same type at each return, hence the explicit
    // std::string.
    if (!h.parsed()) return std::string("parse error");
    for (const auto& r : kRoutes) testing::route(h.services(), r);
    Engine& e = h.engine();
    e.chart_timeframe = Value::string("60");
    const std::int64_t hour = 3600000, midnight = 1704153600000;  // 2024-01-02T00:00Z
    std::string out;
    // The bars open at 22:00, 23:00, 00:00 and 01:00 UTC. One harness serves all four, so each
    // evaluation can look back at the candles pushed before it.
    for (std::int64_t t : {midnight - 2 * hour, midnight - hour, midnight, midnight + hour}) {
      // The index must be read before the push: the size at this point is the position the new
      // candle will take.
      e.bar_index = e.candles.size();
      e.bar_time = t;
      e.candles.push_back(Candle{t, 1, 1, 1, 1, 1});
      out += (out.empty() ? "" : " ") + h.eval();
    }
    return out;
  };
  EXPECT_EQ(run("timeframe.change(\"D\")"), "Bool(false) Bool(false) Bool(true) Bool(false)");
  // Without an argument the chart's own hour is used, so each bar opens a new bucket. The first
  // bar is still false because it has no predecessor.
  EXPECT_EQ(run("timeframe.change()"), "Bool(false) Bool(true) Bool(true) Bool(true)");
  // Two-hour buckets start at even hours, so 23:00 shares one with 22:00 and 01:00 shares one with
  // 00:00.
  EXPECT_EQ(run("timeframe.change(\"120\")"), "Bool(false) Bool(false) Bool(true) Bool(false)");
  // The first bar answers false without reading the argument.
  EXPECT_EQ(run("timeframe.change(text(5000))"),
            "Bool(false) error: String is too long 5000, max allowed length is 4096. "
            "error: String is too long 5000, max allowed length is 4096. "
            "error: String is too long 5000, max allowed length is 4096.");
  // An invalid timeframe is an error here, whereas timeframe.in_seconds answers Na for one.
  EXPECT_EQ(run("timeframe.change(\"xyz\")"),
            "Bool(false) error: invalid timeframe: xyz error: invalid timeframe: xyz error: invalid "
            "timeframe: xyz");
}

TEST(TimeframeBuiltins, WrapInArrays) {
  Value pair = Value::tuple({Value::number(1), Value::na()});
  // With false, the values are dropped and each element becomes an empty array; with true, each
  // array holds its one value, na included.
  EXPECT_EQ(debug_text(wrap_in_arrays(pair, false)),
            debug_text(Value::tuple({make_array_value({}), make_array_value({})})));
  EXPECT_EQ(
      debug_text(wrap_in_arrays(pair, true)),
      debug_text(Value::tuple({make_array_value({Value::number(1)}), make_array_value({Value::na()})})));
  // Nested tuples keep their shape and only the values inside them are wrapped, so the result is
  // again a tuple within a tuple.
  Value nested = Value::tuple({Value::tuple({Value::number(2)}), Value::string("s")});
  EXPECT_EQ(debug_text(wrap_in_arrays(nested, true)),
            debug_text(Value::tuple({Value::tuple({make_array_value({Value::number(2)})}),
                                     make_array_value({Value::string("s")})})));
  // A value that is not a tuple becomes a single array, without a tuple around it.
  EXPECT_EQ(debug_text(wrap_in_arrays(Value::number(3), false)), debug_text(make_array_value({})));
}

}  // namespace
}  // namespace duru
