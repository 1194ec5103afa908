// Whole-series kernels of the moving averages over small columns with NaN, and the column conversions.
#include "builtins/ta/series_kernels.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/number_text.hpp"
#include "values/shared_text.hpp"

namespace duru {
namespace {

// Marks gaps in the input columns and serves as an unusable sigma in Alma. NaN is unequal even to
// itself, so columns that may hold it are compared through column_text.
const double nan = std::nan("");
using Col = std::vector<double>;

// The column as text, NaN as "NaN", so whole columns compare in one line.
std::string column_text(const std::vector<double>& column) {
  std::string out;
  // The separator goes in front of every entry but the first, so the text has no trailing space to
  // match.
  for (double x : column)
    out += (out.empty() ? "" : " ") + (std::isnan(x) ? std::string("NaN") : format_number(x));
  return out;
}

TEST(SeriesKernels, WindowedAverages) {
  struct Case {
    const char* what;
    std::vector<double> out;
    const char* expected;
  };
  // The gap at index 2 spoils each window that covers it: with n = 2, indexes 2 and 3 are NaN and
  // index 4 is (4 + 5) / 2 = 4.5.
  const std::vector<double> gappy = {1, 2, nan, 4, 5, 6};
  // Weights grow towards the newest value: wma of 1, 2, 3 is (1 + 4 + 9) / 6. The rma seeds with
  // the mean of the first n consecutive numbers, then keeps its state over a gap: 1.5, NaN, (1.5 +
  // 4) / 2 = 2.75. The hma with n = 4 starts at index 4, since its last smoothing over 2 values
  // needs two results of the 4-value average. The vwma stops at the end of the shorter column and
  // gives NaN where the window's volume sums to 0.
  const Case cases[] = {
      {"sma n2", series_sma(gappy, 2), "NaN 1.5 NaN NaN 4.5 5.5"},
      {"sma n0", series_sma(gappy, 0), "NaN NaN NaN NaN NaN NaN"},
      {"sma longer than column", series_sma(Col{1, 2}, 3), "NaN NaN"},
      {"wma n3", series_wma(Col{1, 2, 3}, 3), "NaN NaN 2.3333333333333335"},
      {"wma gap", series_wma(Col{1, 2, 3, nan, 5, 6, 7}, 2),
       "NaN 1.6666666666666667 2.6666666666666665 NaN NaN "
       "5.666666666666667 6.666666666666667"},
      {"hma n1 is the column", series_hma(Col{3, nan, 5, 7}, 1), "3.0 NaN 5.0 7.0"},
      {"hma n4", series_hma(Col{1, 2, 4, 8, 16, 32}, 4),
       "NaN NaN NaN NaN 14.055555555555557 28.111111111111114"},
      {"hma n0", series_hma(Col{1, 2}, 0), "NaN NaN"},
      {"swma", series_swma(Col{1, 2, 3, 4, nan, 6, 7, 8, 9}), "NaN NaN NaN 2.5 NaN NaN NaN NaN 7.5"},
      {"vwma", series_vwma(Col{1, 2, 3, 4}, Col{1, 1, 2, 0}, 2), "NaN 1.5 2.6666666666666665 3.0"},
      {"vwma zero volume and shorter volume", series_vwma(Col{1, 2, 3, 4}, Col{0, 0, 1}, 2), "NaN NaN 3.0"},
      {"vwma NaN volume", series_vwma(Col{1, 2, 3}, Col{1, nan, 1}, 2), "NaN NaN NaN"},
      {"rma seeds on consecutive values", series_rma(Col{nan, 1, 2, nan, 4, 5}, 2),
       "NaN NaN 1.5 NaN 2.75 3.875"},
      {"rma no seed", series_rma(Col{1, nan, 2, nan}, 2), "NaN NaN NaN NaN"},
      {"rma n1", series_rma(Col{2, nan, 4}, 1), "2.0 NaN 4.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(column_text(c.out), c.expected) << c.what;
}

TEST(SeriesKernels, Alma) {
  // Offset 0.5 over three entries centres on the middle one with symmetric weights (2 up to rounding).
  EXPECT_EQ(column_text(series_alma(Col{1, 2, 3, nan, 5}, 3, 0.5, 6, false)),
            "NaN NaN 1.9999999999999996 NaN NaN");
  // Sigma divides the length to give the width of the weights, so 0 has no usable width; a NaN
  // sigma ends the same way.
  EXPECT_EQ(column_text(series_alma(Col{1, 2, 3}, 3, 0.85, 0, false)), "NaN NaN NaN");
  EXPECT_EQ(column_text(series_alma(Col{1, 2, 3}, 3, 0.85, nan, false)), "NaN NaN NaN");
  // Floor moves the centre 0.85 x 3 = 2.55 down to entry 2: weights exp(-(k-2)^2 / (2 (4/6)^2)).
  const double s = 4.0 / 6.0;
  double w[4], sum = 0, total = 0;
  for (int k = 0; k < 4; ++k) {
    // The comparison below is exact, so regrouping this product could change the last bit and fail
    // the test.
    w[k] = std::exp(-((k - 2.0) * (k - 2.0)) / (s * 2.0 * s));
    // The column is 1, 2, 3, 4, so k + 1 is the value at entry k, oldest first.
    sum += (k + 1) * w[k];
    total += w[k];
  }
  auto floored = series_alma(Col{1, 2, 3, 4}, 4, 0.85, 6, true);
  EXPECT_EQ(floored[3], sum / total);
  // Without the floor the centre stays at 2.55 and the weights lean further towards the newest
  // values.
  EXPECT_NE(series_alma(Col{1, 2, 3, 4}, 4, 0.85, 6, false)[3], floored[3]);
}

TEST(SeriesKernels, ValuesToColumn) {
  std::vector<Value> values = {Value::number(1.5), Value::na(), Value::number(-2)};
  auto column = values_to_f64_series(values);
  ASSERT_TRUE(column.has_value());
  EXPECT_EQ(column_text(*column), "1.5 NaN -2.0");
  // An na becomes NaN, but a boolean has no place in a number column and makes the whole
  // conversion fail.
  values.push_back(Value::boolean(true));
  EXPECT_FALSE(values_to_f64_series(values).has_value());
}

TEST(SeriesKernels, UnaryOperators) {
  auto neg = apply_unary_op(UnaryOp::Neg, Value::number(2));
  ASSERT_TRUE(neg.ok());
  EXPECT_EQ(neg->as_number(), -2);
  EXPECT_TRUE(apply_unary_op(UnaryOp::Neg, Value::na())->is_na());
  // An na counts as false under not, so the result is true, whereas negation above passes the na
  // on.
  EXPECT_EQ(apply_unary_op(UnaryOp::Not, Value::na())->as_bool(), true);
  EXPECT_EQ(apply_unary_op(UnaryOp::Not, Value::number(3))->as_bool(), false);
  // A default-constructed Value is void, which unlike na cannot be read as a bool at all.
  auto void_not = apply_unary_op(UnaryOp::Not, Value());
  ASSERT_FALSE(void_not.ok());
  EXPECT_EQ(void_not.error().to_string(), "cannot use void as a bool");
}

}  // namespace
}  // namespace duru
