// The rules of the window extremes and sums over plain windows of numbers, and their whole-series kernels
// for requested contexts (contract of series_kernels.hpp: NaN wherever nothing is computed, below index
// n - 1 included; n = 0 or n beyond the column gives all NaN).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace duru {

enum class Extreme : std::uint8_t { Highest, Lowest };

// The bar offset -(n - 1 - p) of the extreme of a window (oldest first, current last), p found by walking
// the window: a later position takes the candidacy when it is strictly more extreme or when either value is
// NaN. Among equal extremes the oldest wins. The offset is a negated count, so the current bar gives -0.
double bars_to_extreme_of_window(std::span<const double> window, Extreme extreme);

// The extreme of the non-NaN values of each window; NaN only for a window of NaN values.
std::vector<double> series_highest_lowest(std::span<const double> column, std::uint64_t n, Extreme extreme);
std::vector<double> series_bars_to_extreme(std::span<const double> column, std::uint64_t n, Extreme extreme);
// Maximum minus minimum of each window; NaN when the window holds NaN.
std::vector<double> series_range(std::span<const double> column, std::uint64_t n);
// The sum of each window added oldest first from -0; NaN when the window holds NaN.
std::vector<double> series_sum(std::span<const double> column, std::uint64_t n);

// The same sum and range over one window (NaN when it holds NaN), shared with the per-bar builtins.
double sum_of_window(std::span<const double> window);
double range_of_window(std::span<const double> window);

}  // namespace duru
