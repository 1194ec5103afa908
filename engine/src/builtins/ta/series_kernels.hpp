// Whole-series kernels of the moving averages: each computes one indicator over a whole column of bars at
// once, for evaluation in requested contexts, plus the two conversions the requested-series evaluator needs.
//
// Contract shared by every kernel: a column is one 64-bit float per bar, oldest first, na as NaN. The output
// is a new column of the same length, NaN wherever nothing is computed; a kernel never fails. Where two input
// columns are given, the shorter length is used. A length is fixed for the whole column; 0 gives all NaN.
// Windows are summed afresh in the stated order (oldest first) at every entry, never by running sums, so
// long columns do not drift and every entry is reproducible to the last bit.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "support/error.hpp"
#include "syntax/ast.hpp"
#include "values/value.hpp"

namespace duru {

// A column of numbers from values: Number as it is, Na as NaN; nothing as soon as a value of any other kind
// appears (the expression then is not computed as a column).
std::optional<std::vector<double>> values_to_f64_series(std::span<const Value> values);

// Logical not (to_bool, inverted, as a Bool) or negation (to_number, negated, as a Number; Na for NaN).
Result<Value> apply_unary_op(UnaryOp op, const Value& value);

std::vector<double> series_sma(std::span<const double> column, std::uint64_t n);
// Weights 1 (oldest) to n (newest), divided by n(n+1)/2 formed as an integer.
std::vector<double> series_wma(std::span<const double> column, std::uint64_t n);
// wma(2 wma(x, n/2) - wma(x, n), floor(sqrt n)); n = 1 gives the column itself.
std::vector<double> series_hma(std::span<const double> column, std::uint64_t n);
// Gaussian weights centred at offset (n - 1) (floored when `floor` is set), width n / sigma.
std::vector<double> series_alma(std::span<const double> column, std::uint64_t n, double offset, double sigma,
                                bool floor);
// Weights 1, 2, 2, 1 over the last four entries.
std::vector<double> series_swma(std::span<const double> column);
std::vector<double> series_vwma(std::span<const double> price, std::span<const double> volume,
                                std::uint64_t n);
// Seeded with the mean of the first n consecutive non-NaN entries, then a = (a (n - 1) + x) / n; a NaN entry
// after the seed gives NaN there and leaves the average as it was.
std::vector<double> series_rma(std::span<const double> column, std::uint64_t n);

// The weighted sum behind series_alma over one window, oldest first: NaN when the window holds NaN or the
// weights vanish. Shared with the per-bar ta.alma, which applies the same formula to its window.
double alma_of_window(std::span<const double> window, double offset, double sigma, bool floor);
// The symmetric weighting of series_swma over x3 (oldest), x2, x1, x0 (current).
double swma_of(double x3, double x2, double x1, double x0);

}  // namespace duru
