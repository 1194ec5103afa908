// The per-bar handlers of dispersion over the last `length` values of a source: ta.stdev, ta.variance and
// ta.dev with their legacy names, and their whole-series kernels. They keep nothing between bars; each reads its window from the source's
// kept history and sums it afresh, oldest first.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "builtins/core/builtin_call.hpp"

namespace duru {

// Standard deviation; divides by n, or by n - 1 when the third argument is the Bool false and n > 1. A
// window holding na gives a Number holding NaN.
Result<Value> builtin_ta_stdev(Engine& engine, const BuiltinCall& call);
// Variance dividing by n; na when the window holds na.
Result<Value> builtin_ta_variance(Engine& engine, const BuiltinCall& call);
// Mean absolute deviation from the mean; na when the window holds na.
Result<Value> builtin_ta_dev(Engine& engine, const BuiltinCall& call);

// Whole-series kernels (see kernel_columns.hpp): position i holds a value when i >= n - 1 and the window of n
// entries ending there has no NaN. The variance divides by n when biased, else by n - 1 (1 when n is 1).
std::vector<double> series_variance(std::span<const double> column, std::uint64_t n, bool biased);
std::vector<double> series_stdev(std::span<const double> column, std::uint64_t n, bool biased);
std::vector<double> series_dev(std::span<const double> column, std::uint64_t n);

// Puts this file's handlers into the table.
void register_dispersion(BuiltinHandlerTable& table);

}  // namespace duru
