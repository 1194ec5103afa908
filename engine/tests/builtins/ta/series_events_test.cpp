// The event builtins bar by bar (crossings, rising and falling, barssince, valuewhen, pivots), their
// messages, and the event kernels against the same data.
#include "builtins/ta/series_events.hpp"

#include <gtest/gtest.h>

#include "bar_runner.hpp"
#include "builtins/ta/event_kernels.hpp"

namespace duru {
namespace {

using testing::Column;
using testing::kNa;
using testing::Route;

// Sends each script name to the builtin that evaluates it, so the tests below go through the same
// call path as a script. The third field picks the variant where two names share one builtin: the
// two one-way crossings differ by direction, and the pivots by 1 for highs and 0 for lows.
// BarByBar reaches the table through run, Messages through eval_routed, while EventKernels calls
// the series functions directly and repeats the same rules on whole columns.
const std::vector<Route> kRoutes = {
    {"ta.crossover", builtin_ta_crossover, kCrossUpward},
    {"ta.crossunder", builtin_ta_crossover, kCrossDownward},
    {"ta.cross", eval_ta_cross},
    {"ta.rising", builtin_ta_rising},
    {"ta.falling", builtin_ta_falling},
    {"ta.barssince", builtin_ta_barssince},
    {"ta.valuewhen", builtin_ta_valuewhen},
    {"ta.pivothigh", builtin_ta_pivot, 1},
    {"ta.pivotlow", builtin_ta_pivot, 0},
};

// Gives one result per column entry, joined by spaces, so an expected string reads bar by bar.
std::string run(const std::string& expression, const std::vector<Column>& columns) {
  return testing::run_columns(expression, kRoutes, columns);
}

TEST(SeriesEvents, BarByBar) {
  struct Case {
    const char* expression;
    std::vector<Column> columns;
    const char* expected;
  };
  // A crossover needs the previous pair at or below and the current pair strictly above: a = 2, 2
  // against b = 2, 1 counts, and an na in the previous pair gives false. In valuewhen, occurrence
  // 1 is the match before the latest, a negative one gives na, and an na one reads as 0. Pivots
  // appear once the right-hand bars are in, so pivothigh(2, 2) reports bar 2 on bar 4. An equal
  // high to the left is accepted (1, 5, 5, 3, 4 gives 5), one to the right is not, and an na
  // neighbour does not disqualify.
  const Case cases[] = {
      {"ta.crossover(a, b)", {{"a", {1, 2}}, {"b", {2, 1}}}, "false true"},
      {"ta.crossover(a, b)", {{"a", {2, 2}}, {"b", {2, 1}}}, "false true"},
      {"ta.crossover(a, b)", {{"a", {kNa, 2}}, {"b", {2, 1}}}, "false false"},
      {"ta.crossover(a, b)", {{"a", {1, 2, 3}}, {"b", {2, 1, 1}}}, "false true false"},
      {"ta.crossunder(a, b)", {{"a", {2, 1}}, {"b", {1, 2}}}, "false true"},
      {"ta.crossunder(a, b)", {{"a", {1, 2}}, {"b", {2, 1}}}, "false false"},
      {"ta.cross(a, b)", {{"a", {2, 1, 2}}, {"b", {1, 2, 1}}}, "false true true"},
      {"ta.rising(x, 2)", {{"x", {1, 2, 3}}}, "false false true"},
      {"ta.rising(x, 2)", {{"x", {1, 3, 3}}}, "false false false"},
      {"ta.rising(x, 2)", {{"x", {1, kNa, 3}}}, "false false false"},
      {"ta.rising(x, 0)", {{"x", {1, 2, 3}}}, "false false false"},
      {"ta.falling(x, 1)", {{"x", {3, 2, 2, 1}}}, "false true false true"},
      {"ta.falling(x, 1e300)", {{"x", {3, 2}}}, "false false"},
      {"ta.barssince(c)", {{"c", {1, 0, 0, 0}}}, "0.0 1.0 2.0 3.0"},
      {"ta.barssince(c)", {{"c", {0, kNa, 1, kNa, 0}}}, "na na 0.0 1.0 2.0"},
      {"ta.valuewhen(c, x, 0)", {{"c", {1, 0, 1, 0}}, {"x", {10, 20, 30, 40}}}, "10.0 10.0 30.0 30.0"},
      {"ta.valuewhen(c, x, 1)", {{"c", {1, 0, 1, 0}}, {"x", {10, 20, 30, 40}}}, "na na 10.0 10.0"},
      {"ta.valuewhen(c, x, -1)", {{"c", {1, 1}}, {"x", {10, 20}}}, "na na"},
      {"ta.valuewhen(c, x, na)", {{"c", {1, kNa}}, {"x", {10, 20}}}, "10.0 10.0"},
      {"ta.valuewhen(source = x, condition = c, occurrence = 0)",
       {{"c", {0, 1}}, {"x", {10, 20}}},
       "na 20.0"},
      {"ta.pivothigh(2, 2)", {{"high", {1, 2, 5, 3, 4}}}, "na na na na 5.0"},
      {"ta.pivothigh(2, 2)", {{"high", {1, 5, 5, 3, 4}}}, "na na na na 5.0"},
      {"ta.pivothigh(2, 2)", {{"high", {1, 2, 5, 5, 4}}}, "na na na na na"},
      {"ta.pivothigh(x, 1, 1)", {{"x", {1, 3, kNa, 2}}}, "na na 3.0 na"},
      {"ta.pivotlow(x, 1, 1)", {{"x", {5, 3, 4, 2}}}, "na na 3.0 na"},
      {"ta.pivotlow(x, 0, 0)", {{"x", {5, kNa, 4}}}, "5.0 na 4.0"},
      {"ta.pivothigh(5)", {{"high", {1, 2}}}, "na na"},
      {"ta.pivothigh(x, 1e18, 1)", {{"x", {1, 2}}}, "na na"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.expression, c.columns), c.expected) << c.expression;
}

TEST(SeriesEvents, Messages) {
  // A named argument does not always fill its position: rising and falling want a positional
  // length, and barssince a positional condition, although valuewhen above accepts names. The
  // pivot width 1.8446744073709552e19 is 2^64, one past the largest 64-bit unsigned value, hence
  // an error, whereas 1e18 above still fits and only yields na.
  const std::pair<const char*, const char*> cases[] = {
      {"ta.crossover(a)", "ta.cross*() expects two arguments"},
      {"ta.cross(a, y = b)", "ta.cross*() expects two arguments"},
      {"ta.rising()", "ta.rising() expects a source argument"},
      {"ta.rising(a)", "ta.rising() expects a length argument"},
      {"ta.falling()", "ta.falling() expects a source argument"},
      {"ta.falling(a, length = 2)", "ta.falling() expects a length argument"},
      {"ta.barssince(condition = a)", "ta.barssince() expects a condition argument"},
      {"ta.valuewhen(a, a)", "ta.valuewhen() expects an occurrence argument"},
      {"ta.pivothigh(a, 1.8446744073709552e19, 1)", "pivot window overflow"},
      {"ta.pivotlow(1.8446744073709552e19, 0)", "pivot window overflow"},
      {"ta.barssince(arr1)", "cannot coerce array to bool"},
  };
  for (const auto& [expression, message] : cases)
    EXPECT_EQ(testing::eval_routed(expression, kRoutes), std::string("error: ") + message) << expression;
}

TEST(EventKernels, MatchThePerBarRules) {
  // The NaN at index 2 silences indexes 2 and 3, since a crossing reads both the current and the
  // previous pair.
  const std::vector<double> a = {1, 2, kNa, 2, 1, 3};
  // One entry longer than a: the results still have six entries, so the surplus 9 is ignored.
  const std::vector<double> b = {2, 1, 1, 1, 2, 2, 9};
  EXPECT_EQ(series_cross(a, b, CrossMode::Upward),
            (std::vector<bool>{false, true, false, false, false, true}));
  EXPECT_EQ(series_cross(a, b, CrossMode::Downward),
            (std::vector<bool>{false, false, false, false, true, false}));
  // Either is the union of the two directions: up at 1 and 5, down at 4.
  EXPECT_EQ(series_cross(a, b, CrossMode::Either),
            (std::vector<bool>{false, true, false, false, true, true}));
  const std::vector<double> x = {1, 2, 3, 3, 4, 5};
  // Each of the last two steps must rise strictly. Index 4 is false although 4 exceeds both
  // earlier values, because the step from 3 to 3 is flat; index 5 passes with 3, 4, 5.
  EXPECT_EQ(series_rising_falling(x, 2, Direction::Up),
            (std::vector<bool>{false, false, true, false, false, true}));
  // Length 0 is false everywhere, not trivially true.
  EXPECT_EQ(series_rising_falling(x, 0, Direction::Up), std::vector<bool>(6, false));
  EXPECT_EQ(series_rising_falling(x, 1, Direction::Down), std::vector<bool>(6, false));
  const std::vector<double> h = {1, 2, 5, 3, 4, 1, 1};
  std::vector<double> p = series_pivot(h, 2, 2, Direction::Up);
  // Fatal on a mismatch, because the lines below index p directly.
  ASSERT_EQ(p.size(), 7u);
  // Index 4 is left out: it is the one bar that confirms a pivot, the 5 at index 2 with two bars
  // on either side.
  for (std::size_t i : {0, 1, 2, 3, 5, 6}) EXPECT_TRUE(std::isnan(p[i])) << i;
  EXPECT_EQ(p[4], 5);
  // With the largest 64-bit left width, left + right + 1 would wrap to 0. The kernel answers with
  // NaN, where the builtin reports an overflow.
  for (double v : series_pivot(h, ~0ull, 0, Direction::Up)) EXPECT_TRUE(std::isnan(v));
}

}  // namespace
}  // namespace duru
