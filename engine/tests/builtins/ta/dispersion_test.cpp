// Standard deviation, variance and mean absolute deviation over small candle tables through the run view,
// and their messages.
#include "builtins/ta/dispersion.hpp"

#include <gtest/gtest.h>

#include "indicator_runs.hpp"

namespace duru {
namespace {

using testing::candle_text;
using testing::flat_bars;
using testing::run_values;

// Each body runs as a whole script, and the values of `r` on all bars are compared as one text, so
// an na in the wrong place fails as surely as a wrong number.
TEST(Dispersion, ValuesBarByBar) {
  struct Case {
    const char* body;
    std::vector<double> closes;
    const char* expected;  // per bar, the value of `r`, or the message
  };
  // Closes 1 and 3 have mean 2 and squared deviations summing to 2: dividing by n gives a
  // deviation of 1.0, dividing by n - 1 gives the square root of 2. Closes 1, 2, 6 have mean 3, so
  // the variance is (4 + 1 + 9) / 3 and the mean absolute deviation (2 + 1 + 3) / 3 = 2.0.
  const Case cases[] = {
      {"r = ta.stdev(close, 2)\n", {1, 3}, "na 1.0"},
      {"r = ta.stdev(close, 2, false)\n", {1, 3}, "na 1.4142135623730951"},
      // Only the Bool false selects n - 1.
      {"r = stdev(close, 2, 0)\n", {1, 3}, "na 1.0"},
      {"r = ta.stdev(close, 2, na)\n", {1, 3}, "na 1.0"},
      {"r = ta.stdev(close, 1)\n", {1, 3}, "0.0 0.0"},
      {"r = ta.stdev(close, 1, false)\n", {1, 3}, "0.0 0.0"},
      // A window holding na gives NaN (shown as null), not an error.
      {"x = bar_index == 0 ? na : close\nr = ta.stdev(x, 2)\n", {1, 3, 5}, "na na 1.0"},
      {"r = ta.variance(close, 3)\n", {1, 2, 6}, "na na 4.666666666666667"},
      {"x = bar_index == 0 ? na : close\nr = variance(x, 2)\n", {1, 3, 5}, "na na 1.0"},
      {"r = ta.dev(close, 3)\n", {1, 2, 6}, "na na 2.0"},
      {"r = dev(close, 1)\n", {1, 2}, "0.0 0.0"},
      // Lengths of 0, na and -1 give na without evaluating the source.
      {"r = ta.variance(nosuch(), 0)\n", {1, 2}, "na na"},
      {"r = ta.variance(nosuch(), na)\n", {1, 2}, "na na"},
      {"r = ta.dev(nosuch(), -1)\n", {1, 2}, "na na"},
      {"r = ta.stdev(nosuch(), 0.5)\n", {1, 2}, "na na"},
      {"r = ta.stdev(close, 600)\n", {1, 2}, "na na"},
      {"r = ta.stdev(length = 20, source = close)\n", {1}, "error: ta.stdev() expects a source argument"},
      {"r = ta.stdev(close)\n", {1}, "error: ta.stdev() expects a length argument"},
      {"r = ta.variance()\n", {1}, "error: ta.variance() expects a source argument"},
      {"r = variance(close)\n", {1}, "error: ta.variance() expects a length argument"},
      {"r = ta.dev()\n", {1}, "error: ta.dev() expects a source argument"},
      {"r = ta.dev(close, length = 2)\n", {1}, "error: ta.dev() expects a length argument"},
      {"r = ta.dev(\"a\", 1)\n", {1}, "error: failed to coerce string to number: invalid float literal"},
  };
  // The rows share one assertion, so the script body is printed to tell which one failed.
  for (const Case& c : cases)
    EXPECT_EQ(run_values(c.body, candle_text(flat_bars(c.closes)), "r"), c.expected) << c.body;
}

// Calls the column functions directly, without a script: one result per input position, where true
// as the last argument divides by n and false by n - 1.
TEST(Dispersion, Kernels) {
  // Every NaN prints as "na", so a window not yet full and a window holding a NaN look the same
  // here.
  auto texts = [](const std::vector<double>& column) {
    std::string out;
    for (double x : column) out += (out.empty() ? "" : " ") + (std::isnan(x) ? std::string("na") : format_number(x));
    return out;
  };
  const double nan = std::nan("");
  // With length 2 the NaN at index 3 spoils the windows ending at 3 and 4; index 5 sees only 7 and
  // 9 and has a value again.
  const std::vector<double> x = {1, 3, 5, nan, 7, 9};
  EXPECT_EQ(texts(series_variance(x, 2, true)), "na 1.0 1.0 na na 1.0");
  EXPECT_EQ(texts(series_variance(x, 2, false)), "na 2.0 2.0 na na 2.0");
  // With one value n - 1 is zero, yet the expected result is 0.0, not NaN.
  EXPECT_EQ(texts(series_variance(x, 1, false)), "0.0 0.0 0.0 na 0.0 0.0");
  EXPECT_EQ(texts(series_stdev(x, 2, false)), "na 1.4142135623730951 1.4142135623730951 na na 1.4142135623730951");
  EXPECT_EQ(texts(series_dev(std::vector<double>{1, 2, 6}, 3)), "na na 2.0");
  // A length of 0 still gives a column as long as the input, all na.
  EXPECT_EQ(texts(series_dev(x, 0)), "na na na na na na");
  // Seven is one more than the six values, so no window ever fills.
  EXPECT_EQ(texts(series_stdev(x, 7, true)), "na na na na na na");
}

}  // namespace
}  // namespace duru
