// The rules of the event builtins over plain windows of numbers, and their whole-series kernels for
// requested contexts (contract of series_kernels.hpp; the boolean kernels give false where nothing is
// computed).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace duru {

// Up: rising tests and pivot highs; Down: falling tests and pivot lows.
enum class Direction : std::uint8_t { Up, Down };

enum class CrossMode : std::uint8_t { Either, Upward, Downward };

// True when the window holds no NaN and every value is strictly above (Up) or below (Down) the one before.
bool is_strict_run(std::span<const double> window, Direction direction);

// The width leftbars + rightbars + 1 of a pivot window, or nothing when it cannot be counted.
std::optional<std::uint64_t> pivot_window_width(std::uint64_t left, std::uint64_t right);

// The candidate window[left] when it is a pivot high (Up) or low (Down), else NaN. Other non-NaN values may
// not be more extreme; an equal value is allowed on the older side only, so on a flat top the newest bar of
// the plateau is the pivot.
double pivot_of_window(std::span<const double> window, std::size_t left, Direction direction);

// At i >= 1: whether a and b crossed between i - 1 and i in that mode (all four values non-NaN). As long as
// the shorter column.
std::vector<bool> series_cross(std::span<const double> a, std::span<const double> b, CrossMode mode);

// At i >= n: is_strict_run of the n + 1 values i - n .. i; n = 0 gives all false.
std::vector<bool> series_rising_falling(std::span<const double> column, std::uint64_t n, Direction direction);

// At i >= left + right: the value at i - right when it is a pivot, else NaN; a width that cannot be counted
// gives all NaN.
std::vector<double> series_pivot(std::span<const double> column, std::uint64_t left, std::uint64_t right,
                                 Direction direction);

}  // namespace duru
