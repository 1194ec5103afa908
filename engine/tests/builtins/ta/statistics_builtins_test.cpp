// The window statistic builtins bar by bar (median, mode, percentiles, percent rank, correlation, linear
// regression), their messages, the percentile window across length changes, and the kernels.
#include "builtins/ta/statistics_builtins.hpp"

#include <gtest/gtest.h>

#include "bar_runner.hpp"
#include "builtins/ta/percentile_window.hpp"
#include "builtins/ta/window_statistics.hpp"

namespace duru {
namespace {

using testing::Column;
using testing::kNa;
using testing::Route;

// Sends the script names of the window statistics to their builtins. Both percentiles share one
// builtin, with 0 for nearest rank and 1 for linear interpolation. The table serves value checks
// through run, message checks through eval_routed, and a harness that counts source calls; the
// last tests call the window and series kernels directly and expect the same rules from them.
const std::vector<Route> kRoutes = {
    {"ta.median", builtin_ta_median},
    {"ta.mode", builtin_ta_mode},
    {"ta.percentile_nearest_rank", builtin_ta_percentile, 0},
    {"ta.percentile_linear_interpolation", builtin_ta_percentile, 1},
    {"ta.percentrank", builtin_ta_percentrank},
    {"ta.correlation", builtin_ta_correlation},
    {"ta.linreg", builtin_ta_linreg},
};

std::string run(const std::string& expression, const std::vector<Column>& columns) {
  return testing::run_columns(expression, kRoutes, columns);
}

// Statistics differ in how they treat na. Median and mode skip it and wait for enough numbers: 1,
// na, 2, 3 with length 3 first answers on bar 3. Percentiles let it take a place in the window,
// percentrank counts it as not below the current value, and correlation and linreg give na while
// it is in the window. A tied mode goes to the smallest value, so 3, 1, 3, 1, 2 gives 1.
TEST(StatisticsBuiltins, BarByBar) {
  const Column tens{"x", {10, 20, 30, 40}};
  struct Case {
    const char* expression;
    std::vector<Column> columns;
    const char* expected;
  };
  // Nearest rank rounds up: 25% of 4 is rank 1 (10), 26% is 1.04, so rank 2 (20). Interpolation
  // reads position 4 x 0.25 - 0.5 = 0.5, halfway from 10 to 20, and stays within the ends for -5
  // and 150. An na percentage hides the result, but the value still enters the window. Percentrank
  // compares against the bars before the current one, so it needs length + 1 bars. The linreg
  // offset is held inside the window: -2 acts as 0, giving the end of the line through 2, 4, 9
  // (mean 5, slope 3.5), 8.5.
  const Case cases[] = {
      {"ta.median(x, 4)", {{"x", {1, 2, 3, 4}}}, "na na na 2.5"},
      {"ta.median(x, 3)", {{"x", {1, kNa, 2, 3}}}, "na na na 2.0"},
      {"ta.median(source = x, length = 3)", {{"x", {3, 1, 2}}}, "na na 2.0"},
      {"ta.mode(x, 5)", {{"x", {3, 1, 3, 1, 2}}}, "na na na na 1.0"},
      {"ta.mode(x, 2)", {{"x", {5, kNa, 4}}}, "na na 4.0"},
      {"ta.percentile_nearest_rank(x, 4, 25)", {tens}, "na na na 10.0"},
      {"ta.percentile_nearest_rank(x, 4, 26)", {tens}, "na na na 20.0"},
      {"ta.percentile_nearest_rank(x, 4, 0)", {tens}, "na na na 10.0"},
      {"ta.percentile_nearest_rank(x, 4, 100)", {tens}, "na na na 40.0"},
      {"ta.percentile_linear_interpolation(x, 4, 25)", {tens}, "na na na 15.0"},
      {"ta.percentile_linear_interpolation(x, 4, 50)", {tens}, "na na na 25.0"},
      {"ta.percentile_linear_interpolation(x, 4, 100)", {tens}, "na na na 40.0"},
      {"ta.percentile_linear_interpolation(x, 4, 150)", {tens}, "na na na 40.0"},
      {"ta.percentile_linear_interpolation(x, 4, -5)", {tens}, "na na na 10.0"},
      {"ta.percentile_nearest_rank(x, 2, na)", {tens}, "na na na na"},
      {"ta.percentile_nearest_rank(x, 2, p)", {tens, {"p", {kNa, kNa, 100, 0}}}, "na na 30.0 30.0"},
      // A na goes after the values held; a later number is placed past it.
      {"ta.percentile_nearest_rank(x, 2, 100)", {{"x", {1, kNa, 3}}}, "na na 3.0"},
      {"ta.percentile_nearest_rank(x, 2, 0)", {{"x", {1, kNa, 3}}}, "na 1.0 na"},
      {"ta.percentile_nearest_rank(x, 0, 50)", {tens}, "na na na na"},
      {"ta.percentrank(x, 3)", {{"x", {1, 2, 3, 2}}}, "na na na 66.66666666666667"},
      {"ta.percentrank(x, 3)", {{"x", {1, 2, 3, kNa}}}, "na na na 0.0"},
      {"ta.percentrank(x, 2)", {{"x", {1, kNa, 3}}}, "na na 50.0"},
      {"ta.correlation(a, b, 3)", {{"a", {1, 2, 3}}, {"b", {2, 4, 6}}}, "na na 1.0"},
      {"ta.correlation(a, b, 3)", {{"a", {1, 2, 3}}, {"b", {-2, -4, -6}}}, "na na -1.0"},
      {"ta.correlation(a, b, 3)", {{"a", {1, 2, 3}}, {"b", {5, 5, 5}}}, "na na na"},
      {"ta.correlation(a, b, 2)", {{"a", {1, kNa, 3}}, {"b", {2, 4, 6}}}, "na na na"},
      {"ta.linreg(x, 3, 0)", {{"x", {1, 2, 3}}}, "na na 3.0"},
      {"ta.linreg(x, 3, 1)", {{"x", {1, 2, 3}}}, "na na 2.0"},
      {"ta.linreg(x, 3, 5)", {{"x", {1, 2, 3}}}, "na na 1.0"},
      {"ta.linreg(x, 3)", {{"x", {1, 2, 3}}}, "na na 3.0"},
      {"ta.linreg(x, 3, -2)", {{"x", {2, 4, 9}}}, "na na 8.5"},
      {"ta.linreg(x, 1, 0)", {{"x", {7, 8}}}, "7.0 8.0"},
      {"ta.linreg(x, 2, 0)", {{"x", {1, kNa, 3}}}, "na na na"},
      {"ta.median(x, na)", {{"x", {1, 2}}}, "na na"},
      {"ta.linreg(x, 2.9, 0)", {{"x", {1, 3, 4}}}, "na 3.0 4.0"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.expression, c.columns), c.expected) << c.expression;
}

// A length of 0, below 0 or na must return before the source is evaluated, and the percentile's
// percentage is skipped as well; a source with side effects would otherwise run for nothing.
TEST(StatisticsBuiltins, LengthZeroSkipsTheSource) {
  for (const char* expression :
       {"ta.median(f(), 0)", "ta.mode(f(), -1)", "ta.percentile_nearest_rank(f(), 0, f())",
        "ta.percentrank(f(), na)", "ta.correlation(f(), f(), 0)", "ta.linreg(f(), 0)"}) {
    // A fresh harness per expression keeps the call count of f from carrying over.
    testing::EvalHarness h(expression, testing::HarnessOptions{});
    for (const Route& r : kRoutes) testing::route(h.services(), r);
    EXPECT_EQ(h.eval(), "Na") << expression;
    EXPECT_EQ(h.services().calls["f"], 0) << expression;
  }
}

TEST(StatisticsBuiltins, Messages) {
  // The percentile messages name neither variant, since one builtin serves both. A positional 5
  // after a named source is not accepted as the length, though naming both works above.
  const std::pair<const char*, const char*> cases[] = {
      {"ta.median()", "ta.median() expects a source argument"},
      {"ta.median(source = close, 5)", "ta.median() expects a length argument"},
      {"ta.mode(close)", "ta.mode() expects a length argument"},
      {"ta.mode(length = 3)", "ta.mode() expects a source argument"},
      {"ta.percentile_nearest_rank()", "ta.percentile expects a source argument"},
      {"ta.percentile_linear_interpolation(close)", "ta.percentile expects a length argument"},
      {"ta.percentile_linear_interpolation(close, 3)", "ta.percentile expects a percentage argument"},
      {"ta.percentrank()", "ta.percentrank() expects a source argument"},
      {"ta.percentrank(close)", "ta.percentrank() expects a length argument"},
      {"ta.correlation()", "ta.correlation() expects a first source argument"},
      {"ta.correlation(close)", "ta.correlation() expects a second source argument"},
      {"ta.correlation(close, open, length = 3)", "ta.correlation() expects a length argument"},
      {"ta.linreg()", "ta.linreg() expects a source argument"},
      {"ta.linreg(close)", "ta.linreg() expects a length argument"},
      {"ta.median(s, 2)", "failed to coerce string to number: invalid float literal"},
  };
  for (const auto& [expression, message] : cases)
    EXPECT_EQ(testing::eval_routed(expression, kRoutes), std::string("error: ") + message) << expression;
}

// The window counts evaluations: first evaluated late, it needs n evaluations; a longer length refills from
// the history once the window was full, and a shorter one shrinks it at once.
TEST(PercentileWindow, LengthChangesAndLateStart) {
  // On bar 2 the full window of 2 grows to 3 and takes 1, 5, 2 at once instead of going back to
  // na; bar 4 shrinks it to the newest value, 3.
  EXPECT_EQ(run("ta.percentile_nearest_rank(x, n, 100)", {{"x", {1, 5, 2, 4, 3}}, {"n", {2, 2, 3, 3, 1}}}),
            "na 5.0 5.0 5.0 3.0");
  // The first evaluation is on bar 3, which stays na even though earlier bars exist; bar 4 has two
  // evaluations and gives the midpoint of 4 and 5.
  EXPECT_EQ(run("on ? ta.percentile_linear_interpolation(x, 2, 50) : na",
                {{"x", {1, 2, 3, 4, 5, 6}}, {"on", {0, 0, 0, 1, 1, 1}}}),
            "na na na na 4.5 5.5");
}

TEST(PercentileWindow, KernelMatchesTheRules) {
  // The NaN at index 4 takes a place in the window, unlike in the median, and sorts behind 20, 30
  // and 40, leaving 20 at rank 1.
  const std::vector<double> column = {10, 20, 30, 40, kNa, 50};
  std::vector<double> nearest = series_percentile(column, 4, 25, PercentileMethod::NearestRank);
  EXPECT_TRUE(std::isnan(nearest[2]));
  EXPECT_EQ(nearest[3], 10);
  EXPECT_EQ(nearest[4], 20);  // 20, 30, 40, NaN
  // One length per index, so a single call covers growth (index 2), a skipped index with length 0
  // (index 3) and the return to 3.
  const std::vector<std::uint64_t> lengths = {1, 1, 3, 0, 3};
  const std::vector<double> percentages = {100, 100, 100, 100, 0};
  std::vector<double> stepped = percentile_window_step(std::vector<double>{1, 5, 2, 9, 4}, lengths,
                                                       percentages, PercentileMethod::NearestRank);
  // Index 2 grows the window from 1 to 3 values, refilled from the column (NaN beyond its start).
  EXPECT_EQ(stepped[0], 1);
  EXPECT_EQ(stepped[1], 5);
  EXPECT_EQ(stepped[2], 5);
  EXPECT_TRUE(std::isnan(stepped[3]));
  EXPECT_EQ(stepped[4], 2);  // 5, 2, 4 by the window, not 2, 9, 4: the skipped index entered nothing
  PercentileWindow w;
  // The history fills the fresh window ahead of the new value. The NaN is placed after the 1 and
  // the 3 goes past it, so sorted can hold a NaN in the middle; arrival keeps the order of entry,
  // oldest first.
  percentile_window_update(w, 3, 3, std::vector<double>{kNa, 1});
  ASSERT_EQ(w.sorted.size(), 3u);
  EXPECT_EQ(w.sorted[0], 1);
  EXPECT_TRUE(std::isnan(w.sorted[1]));
  EXPECT_EQ(w.sorted[2], 3);
  EXPECT_TRUE(std::isnan(w.arrival[0]));
}

TEST(WindowStatistics, KernelsAndStatisticByName) {
  // Index 2 has only two numbers behind it because the NaN is skipped, so a median of 3 starts at
  // index 3.
  const std::vector<double> x = {1, kNa, 2, 3, 3};
  std::vector<double> median = series_median(x, 3);
  EXPECT_TRUE(std::isnan(median[2]));
  EXPECT_EQ(median[3], 2);
  EXPECT_EQ(median[4], 3);
  EXPECT_EQ(series_mode(x, 3)[4], 3);
  std::vector<double> rank = series_percentrank(std::vector<double>{1, 2, 3, 2}, 3);
  EXPECT_TRUE(std::isnan(rank[2]));
  // Two of the three earlier values, 1 and 2, are at or below the current 2.
  EXPECT_EQ(rank[3], 200.0 / 3);
  EXPECT_EQ(series_correlation(std::vector<double>{1, 2, 3}, std::vector<double>{2, 4, 6, 8}, 3)[2], 1);
  // The second column has a fourth entry, yet the result is as long as the shorter one.
  EXPECT_EQ(series_correlation(std::vector<double>{1, 2, 3}, std::vector<double>{2, 4, 6, 8}, 3).size(), 3u);
  EXPECT_EQ(series_linreg(std::vector<double>{1, 2, 3}, 3, 1)[2], 2);
  for (double v : series_median(x, 0)) EXPECT_TRUE(std::isnan(v));
  // A length beyond the five entries is not an error; no window ever fills.
  for (double v : series_linreg(x, 9, 0)) EXPECT_TRUE(std::isnan(v));

  const std::vector<double> tens = {10, 20, 30, 40};
  EXPECT_EQ(window_statistic_by_name(tens, 4, 25, "percentile_nearest_rank"), 10);
  EXPECT_EQ(window_statistic_by_name(tens, 4, 25, "percentile_linear_interpolation"), 15);
  // All of 10, 20 and 30 lie below 40. With length 4 on the next line a fifth value would be
  // needed, hence NaN.
  EXPECT_EQ(window_statistic_by_name(tens, 3, 0, "percentrank"), 100);
  EXPECT_TRUE(std::isnan(window_statistic_by_name(tens, 4, 0, "percentrank")));
  EXPECT_EQ(window_statistic_by_name(x, 3, 0, "median"), 3);
  // The result is an offset back from the newest entry, and among equal highs the oldest wins: -2,
  // not 0.
  EXPECT_EQ(window_statistic_by_name(std::vector<double>{7, 7, 7}, 3, 0, "highestbars"), -2);
  EXPECT_EQ(window_statistic_by_name(std::vector<double>{1, 9, 3}, 3, 0, "lowestbars"), -2);
  // A NaN among the five entries gives NaN here, while series_percentile above answers from a
  // window that holds one.
  EXPECT_TRUE(std::isnan(window_statistic_by_name(x, 5, 50, "percentile_nearest_rank")));
  EXPECT_TRUE(std::isnan(window_statistic_by_name(tens, 0, 50, "median")));
  // An empty slice has no mode and yields an empty optional, so callers must test before reading
  // it.
  EXPECT_FALSE(sorted_slice_mode(std::vector<double>{}).has_value());
  // With one value there is no neighbour to interpolate towards, so any percentage returns it.
  EXPECT_EQ(sorted_slice_percentile_linear(std::vector<double>{4}, 90), 4);
}

}  // namespace
}  // namespace duru
