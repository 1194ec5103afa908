// The numeric array methods: the coercing and the strict rule, order statistics, spread, covariance,
// percentiles, percent rank, abs and standardize.
#include <gtest/gtest.h>

#include "collections/array_script.hpp"

namespace duru::testing {
namespace {

// Evaluates one expression per row on a single bar and compares the printed result, or the first
// error, as text, so a fraction must be written with every digit that is printed. The rows fall
// into two groups by how they treat elements: sums turn booleans and numeric texts into numbers
// and pass over na, while the second group refuses texts and has its own outcome for na in each
// method.
struct Case {
  const char* expression;
  const char* expected;  // the text of x, or the error
};

void run_cases(const std::vector<Case>& cases) {
  // The expression is added to the failure message because all rows share this one check.
  for (const Case& c : cases)
    EXPECT_EQ(run_array_script(std::string("x = ") + c.expression + "\n", {"x"}), c.expected) << c.expression;
}

TEST(ArrayStatisticsTest, SumsAndOrderStatistics) {
  // With nothing but na to work on, the result is na, not 0. The nth argument counts from 0 at the
  // wanted end and drops its fraction, so 1.9 acts as 1; past the last element it gives na, but
  // negative or na is an error. Variance of 1, 2, 3, 4 has squared deviations summing to 5: 5 / 4
  // = 1.25 biased, 5 / 3 unbiased. One element leaves the unbiased form a divisor of 0, hence na.
  run_cases({
      {"array.sum(array.new_float(0))", "x=na"},
      {"array.avg(array.from(na, na))", "x=na"},
      {"array.sum(array.from(1, na, 2))", "x=3"},
      {"array.avg(array.from(1, na, 2))", "x=1.5"},
      {"array.sum(array.from(true, \"2\"))", "x=3"},
      {"array.sum(array.from(\"abc\"))", "error: failed to coerce string to number: invalid float literal"},
      {"array.min(array.from(3, 1, 2))", "x=1"},
      {"array.min(array.from(3, 1, 2), 1)", "x=2"},
      {"array.min(array.from(3, 1, 2), 3)", "x=na"},
      {"array.max(array.from(3, 1, 2), 1)", "x=2"},
      {"array.max(array.from(3, 1, 2), nth = 1.9)", "x=2"},
      {"array.min(array.from(3, 1, 2), -1)", "error: array.min() nth must be a nonnegative index"},
      {"array.max(array.from(3, 1, 2), na)", "error: array.max() nth must be a nonnegative index"},
      {"array.median(array.from(1, 2, 3, 4))", "x=2.5"},
      {"array.median(array.from(5, na, 1))", "x=3"},
      {"array.mode(array.from(1, 2, 2, 3, 3))", "x=2"},
      {"array.range(array.from(na))", "x=na"},
      {"array.range(array.from(4, -1, 2))", "x=5"},
      {"array.variance(array.from(1, 2, 3, 4))", "x=1.25"},
      {"array.variance(array.from(1, 2, 3, 4), false)", "x=1.6666666666666667"},
      {"array.stdev(array.from(5), false)", "x=na"},
      {"array.stdev(array.from(5), biased = true)", "x=0"},
      {"array.stdev(array.from(2, 4))", "x=1"},
  });
}

TEST(ArrayStatisticsTest, StrictRuleMethods) {
  // Covariance drops a pair when either side is na: (1, 1) and (2, 2) remain, their products sum
  // to 0.5, and dividing by 2 or by 1 gives 0.25 or 0.5. An empty array gives na before the
  // percentage or index is checked, so 101 and 7 pass there. In percentrank the na still counts as
  // an element: for 3 in [1, na, 3], one of the two others is lower, hence 50. Standardize gives 1
  // where the deviation is zero.
  run_cases({
      {"array.covariance(array.from(1, 2, 3), array.from(1, 2, na))", "x=0.25"},
      {"array.covariance(array.from(1, 2, 3), array.from(1, 2, na), false)", "x=0.5"},
      {"array.covariance(array.from(1, 2, 3), array.from(1, 2))", "error: array.covariance() arrays must have equal sizes"},
      {"array.covariance(array.from(1), 1)", "error: array.covariance() requires an array id2"},
      {"array.covariance(array.from(1), array.from(\"a\"))", "error: array statistic requires numeric elements"},
      {"array.covariance(array.from(1, 2), array.from(na, 2), false)", "x=na"},
      {"array.percentile_nearest_rank(array.from(15, 20, 35, 40, 50), 40)", "x=20"},
      {"array.percentile_nearest_rank(array.from(15, 20, 35, 40, 50), 0)", "x=15"},
      {"array.percentile_linear_interpolation(array.from(1, 2, 3, 4), 50)", "x=2.5"},
      {"array.percentile_linear_interpolation(array.from(1, 2, 3, 4), 0)", "x=1"},
      {"array.percentile_linear_interpolation(array.from(1, 2, 3, 4), 100)", "x=4"},
      {"array.percentile_linear_interpolation(array.from(4, na, 1, 2), 50)", "x=na"},
      {"array.percentile_linear_interpolation(array.from(1, 2, 3, 4), 101)",
       "error: array percentile percentage must be between 0 and 100"},
      {"array.percentile_nearest_rank(array.from(1), -1)", "error: array percentile percentage must be between 0 and 100"},
      {"array.percentile_linear_interpolation(array.new_float(0), 101)", "x=na"},
      {"array.percentile_nearest_rank(array.from(1, 2), na)", "x=na"},
      {"array.percentrank(array.from(1, 2, 3, 4), 3)", "x=100"},
      {"array.percentrank(array.from(1, 2, 3, 4), 0)", "x=0"},
      {"array.percentrank(array.from(1, na, 3), 2)", "x=50"},
      {"array.percentrank(array.from(1, na, 3), 1)", "x=na"},
      {"array.percentrank(array.from(1, 2, 3, 4), 4)", "error: array.percentrank() index is out of bounds"},
      {"array.percentrank(array.from(1, 2, 3, 4), 1.5)", "error: array.percentrank() index is out of bounds"},
      {"array.percentrank(array.new_float(0), 7)", "x=na"},
      {"array.abs(array.from(-1, na, 2))", "x=[1, na, 2]"},
      {"array.abs(array.from(\"abc\"))", "error: array statistic requires numeric elements"},
      {"array.standardize(array.from(4, 4, na))", "x=[1, 1, na]"},
      {"array.standardize(array.from(na, na))", "x=[na, na]"},
      {"array.standardize(array.from(1, 3))", "x=[-1, 1]"},
      {"array.percentile_linear_interpolation(array.from(1))", "error: array.percentile_linear_interpolation() expects percentage"},
  });
}

}  // namespace
}  // namespace duru::testing
