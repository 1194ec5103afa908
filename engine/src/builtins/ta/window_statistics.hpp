// Order statistics and regressions over windows of numbers (median, mode, percentiles, percent rank,
// correlation, linear regression), shared by the per-bar builtins, the statistic of a requested column by
// builtin name, and the whole-series kernels (contract of series_kernels.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace duru {

// Ascending order of a window without NaN values.
void sort_ascending(std::vector<double>& values);

// The middle value of an ascending list (the mean of the two middle ones for an even count); NaN when empty.
double median_of_sorted(std::span<const double> ascending);

// The value of the longest run of exactly equal values of an ascending list; among equally long runs the
// first (smallest) wins. Nothing for an empty list.
std::optional<double> sorted_slice_mode(std::span<const double> ascending);

// The percentile of an ascending list by linear interpolation between the closest ranks, p clamped to
// 0..100 and the position c * (p / 100) - 0.5 clamped to the list. Nothing for an empty list or a NaN p.
std::optional<double> sorted_slice_percentile_linear(std::span<const double> ascending, double p);

// The nearest-rank percentile of an ascending non-empty list: the value of rank ceil(c * (p / 100)), at
// least the first and at most the last; p clamped to 0..100. NaN for a NaN p.
double sorted_slice_percentile_nearest_rank(std::span<const double> ascending, double p);

// How many of `previous` are at most x (NaN never counted), times 100, divided by their count.
double percent_rank_of(std::span<const double> previous, double x);

// Pearson's correlation of two windows of equal length; NaN when either holds NaN or the spread vanishes.
double correlation_of(std::span<const double> a, std::span<const double> b);

// The bars back from the current one (plus one) that a linear-regression offset names: the offset
// truncated plus one; 1 for a negative or NaN offset.
std::uint64_t linreg_offset_count(double offset);

// The least-squares line through the window (x = 0 for the oldest value) evaluated at x = n - e, or at the
// oldest bar when e > n; NaN when the window holds NaN.
double linreg_of(std::span<const double> window, std::uint64_t e);

// The statistic of the builtin `name` (without "ta.") over a requested column up to the current bar, for
// windows whose length changes from bar to bar: "percentrank", "median", "mode", "highestbars",
// "lowestbars", "percentile_linear_interpolation", and the nearest-rank percentile for any other name.
// NaN for na.
double window_statistic_by_name(std::span<const double> values, std::uint64_t n, double p,
                                std::string_view name);

std::vector<double> series_median(std::span<const double> column, std::uint64_t n);
std::vector<double> series_mode(std::span<const double> column, std::uint64_t n);
std::vector<double> series_percentrank(std::span<const double> column, std::uint64_t n);
std::vector<double> series_correlation(std::span<const double> a, std::span<const double> b, std::uint64_t n);
std::vector<double> series_linreg(std::span<const double> column, std::uint64_t n, double offset);

}  // namespace duru
