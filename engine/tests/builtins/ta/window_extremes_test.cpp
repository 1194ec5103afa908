// The window extreme and sum builtins bar by bar, their argument binding and messages, and the kernels.
#include "builtins/ta/window_extremes.hpp"

#include <gtest/gtest.h>

#include "bar_runner.hpp"
#include "builtins/ta/window_kernels.hpp"

namespace duru {
namespace {

using testing::Column;
using testing::kNa;
using testing::Route;

// Works on a copy of the call, so the caller's argument bindings stay as they were. Each argument
// is looked up by name first, then by position, and the pair found decides which handler runs.
Result<Value> lowestbars(Engine& engine, const BuiltinCall& call) {
  // As the dispatcher routes ta.lowestbars: source and length, else the one-argument form on low.
  BuiltinCall routed = call;
  routed.name = "ta.lowestbars";
  routed.source = named_else_positional(call.args, "source", 0);
  routed.length = named_else_positional(call.args, "length", 1);
  if (routed.source && routed.length) return bars_to_extreme_of_source(engine, routed);
  // A lone argument binds as the source, yet it means the length: in ta.lowestbars(2) the 2 is
  // moved to length and the source is cleared. With no arguments both stay null, and the handler
  // answers that it expects a length argument.
  if (!routed.length) routed.length = routed.source;
  routed.source = nullptr;
  return bars_to_extreme_of_builtin_series(engine, routed);
}

// ta.sum and math.sum share one handler, which is why their messages below say sum() without a
// prefix. ta.lowestbars goes through the adapter above, the others straight to their builtins.
const std::vector<Route> kRoutes = {
    {"ta.highest", builtin_ta_highest},         {"ta.lowest", builtin_ta_lowest},
    {"ta.highestbars", builtin_ta_highestbars},
    {"ta.lowestbars", lowestbars},
    {"ta.range", builtin_ta_range},
    {"ta.sum", builtin_ta_sum},
    {"math.sum", builtin_ta_sum},
    {"ta.cum", builtin_ta_cum},
};

std::string run(const std::string& expression, const std::vector<Column>& columns) {
  return testing::run_columns(expression, kRoutes, columns);
}

TEST(WindowExtremes, BarByBar) {
  struct Case {
    const char* expression;
    std::vector<Column> columns;
    const char* expected;
  };
  // Each expected text holds one value per bar, na until the window is full. Offsets count back
  // from the current bar as negative numbers, so the newest bar prints -0.0, and among equal
  // values the oldest wins: 7 7 7 gives -2.0. A fractional length is cut, 2.9 to 2. An na is
  // skipped by ta.lowest(x, 3), but makes ta.lowest(3) over low na. In ta.highestbars(source = n,
  // 5) the length comes from n, which is 2, and the 5 has no effect.
  const Case cases[] = {
      {"ta.highest(x, 3)", {{"x", {1, 3, 2, 0, 0}}}, "na na 3.0 3.0 2.0"},
      {"ta.highest(3)", {{"high", {1, 3, 2, 0, 0}}}, "na na 3.0 3.0 2.0"},
      {"ta.lowest(x, 3)", {{"x", {5, kNa, 4}}}, "na na 4.0"},
      {"ta.lowest(3)", {{"low", {5, kNa, 4}}}, "na na na"},
      {"ta.highest(x, 2.9)", {{"x", {1, 2}}}, "na 2.0"},
      {"ta.highest(x, -1)", {{"x", {1, 2}}}, "na na"},
      {"ta.highest(x, 9)", {{"x", {1, 2}}}, "na na"},
      {"ta.highestbars(x, 3)", {{"x", {7, 7, 7}}}, "na na -2.0"},
      {"ta.highestbars(x, 3)", {{"x", {1, 2, 3}}}, "na na -0.0"},
      {"ta.highestbars(x, 3)", {{"x", {5, kNa, 4}}}, "na na -0.0"},
      {"ta.highestbars(x, 2)", {{"x", {3, 1, 2}}}, "na -1.0 -0.0"},
      {"ta.lowestbars(x, 3)", {{"x", {1, 1, 2}}}, "na na -2.0"},
      {"ta.highestbars(2)", {{"high", {5, 4, 6}}}, "na -1.0 -0.0"},
      {"ta.highestbars(length = 2)", {{"high", {5, 4, 6}}}, "na -1.0 -0.0"},
      {"ta.highestbars(source = n)", {{"high", {5, 4, 6}}, {"n", {2, 2, 2}}}, "na -1.0 -0.0"},
      {"ta.highestbars(source = n, 5)", {{"high", {5, 4, 6}}, {"n", {2, 2, 2}}}, "na -1.0 -0.0"},
      {"ta.lowestbars(2)", {{"low", {5, 4, 6}}}, "na -0.0 -1.0"},
      {"ta.highestbars(x, 0)", {{"x", {1, 2}}}, "na na"},
      {"ta.highestbars(x, 2.9)", {{"x", {1, 2}}}, "na -0.0"},
      {"ta.range(x, 1)", {{"x", {1, 5, kNa}}}, "0.0 0.0 na"},
      {"ta.range(x, 2)", {{"x", {1, 5, 3}}}, "na 4.0 2.0"},
      {"ta.sum(x, 3)", {{"x", {1, 2, kNa, 4, 5, 6}}}, "na na na na na 15.0"},
      {"math.sum(x, 2)", {{"x", {1, 2, 3}}}, "na 3.0 5.0"},
      {"ta.sum(x, -1)", {{"x", {1, 2}}}, "na na"},
      {"ta.cum(x)", {{"x", {1, 2, kNa, 3, 4}}}, "1.0 3.0 na 3.0 7.0"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.expression, c.columns), c.expected) << c.expression;
}

TEST(WindowExtremes, Messages) {
  // ta.highest and ta.lowest do not accept named arguments as a length, while
  // ta.highestbars(length = 2) above works. The same holds for ta.sum and ta.cum, where a named
  // source counts as missing.
  const std::pair<const char*, const char*> cases[] = {
      {"ta.highest()", "ta.highest() expects a length argument"},
      {"ta.highest(source = close, length = 5)", "ta.highest() expects a length argument"},
      {"ta.lowest(length = 5)", "ta.lowest() expects a length argument"},
      {"ta.highestbars()", "ta.highestbars() expects a length argument"},
      {"ta.lowestbars()", "ta.lowestbars() expects a length argument"},
      {"ta.range()", "ta.range() expects a source argument"},
      {"ta.range(close)", "ta.range() expects a length argument"},
      {"ta.sum(source = close, length = 2)", "sum() expects a source argument"},
      {"math.sum(close)", "sum() expects a length argument"},
      {"ta.cum(source = close)", "ta.cum() expects one argument"},
      {"ta.cum(s)", "failed to coerce string to number: invalid float literal"},
  };
  for (const auto& [expression, message] : cases)
    EXPECT_EQ(testing::eval_routed(expression, kRoutes), std::string("error: ") + message) << expression;
}

TEST(WindowKernels, MatchThePerBarRules) {
  const std::vector<double> x = {5, kNa, 4, 7, 7};
  const std::vector<double> highest = series_highest_lowest(x, 2, Extreme::Highest);
  EXPECT_TRUE(std::isnan(highest[0]));
  EXPECT_EQ(highest[1], 5);  // NaN skipped, also the newest
  EXPECT_EQ(highest[2], 4);
  EXPECT_EQ(highest[4], 7);
  // Skipping NaN leaves nothing to choose from here, so a full window of NaN still gives NaN.
  EXPECT_TRUE(std::isnan(series_highest_lowest(std::vector<double>{kNa, kNa}, 2, Extreme::Lowest)[1]));
  const std::vector<double> bars = series_bars_to_extreme(x, 3, Extreme::Highest);
  EXPECT_EQ(bars[2], 0);
  // Zero and negative zero compare equal, so only the sign bit shows that the offset is -0.0, as
  // the text cases print it.
  EXPECT_TRUE(std::signbit(bars[2]));
  EXPECT_EQ(bars[4], -1);  // 4, 7, 7: the older 7
  EXPECT_EQ(series_bars_to_extreme(x, 3, Extreme::Lowest)[4], -2);
  const std::vector<double> sum = series_sum(std::vector<double>{1, 2, kNa, 4, 5, 6}, 3);
  // The window at index 4 is NaN, 4, 5, and one NaN spoils the sum. At index 5 it has moved out,
  // leaving 4 + 5 + 6 = 15.
  EXPECT_TRUE(std::isnan(sum[4]));
  EXPECT_EQ(sum[5], 15);
  EXPECT_EQ(series_range(std::vector<double>{1, 5, 3}, 2)[2], 2);
  // A length of zero, or one longer than the series (6 against 5 values), gives NaN throughout
  // instead of an error.
  for (double v : series_sum(x, 0)) EXPECT_TRUE(std::isnan(v));
  for (double v : series_range(x, 6)) EXPECT_TRUE(std::isnan(v));
}

}  // namespace
}  // namespace duru
