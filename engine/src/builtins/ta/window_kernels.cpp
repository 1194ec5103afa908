// Window extremes and sums, and their kernels.
#include "builtins/ta/window_kernels.hpp"

#include <cmath>
#include <limits>

namespace duru {

namespace {

// Holds the arithmetic of the window builtins, free of engine state. The one-window rules work on
// a single span, and each_window slides a rule over a column to form the series kernels,
// rescanning each window from scratch.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Applies `of_window` to every full window of n values.
template <class OfWindow>
std::vector<double> each_window(std::span<const double> column, std::uint64_t n, OfWindow of_window) {
  std::vector<double> out(column.size(), kNaN);
  // Comparing with the column size first also means n fits std::size_t in the cast below.
  if (n == 0 || n > column.size()) return out;
  const std::size_t count = static_cast<std::size_t>(n);
  for (std::size_t i = count - 1; i < column.size(); ++i)
    out[i] = of_window(column.subspan(i + 1 - count, count));
  return out;
}

}  // namespace

// For the highest of 3, 7, 7, 5 the candidate stays at index 1, giving -(4 - 1 - 1) = -2.
double bars_to_extreme_of_window(std::span<const double> window, Extreme extreme) {
  if (window.empty()) return kNaN;
  std::size_t candidate = 0;
  for (std::size_t k = 1; k < window.size(); ++k) {
    const double v = window[k];
    const double c = window[candidate];
    // A NaN candidate yields to whatever follows: for the highest of 9, NaN, 4 the last position
    // wins.
    if (std::isnan(v) || std::isnan(c) || (extreme == Extreme::Highest ? v > c : v < c)) candidate = k;
  }
  return -static_cast<double>(window.size() - 1 - candidate);
}

double sum_of_window(std::span<const double> window) {
  // Starting from -0.0 keeps a window of negative zeros at -0.0; a start of +0.0 would turn it
  // into +0.0.
  double sum = -0.0;
  for (double v : window) {
    if (std::isnan(v)) return kNaN;
    sum += v;
  }
  return sum;
}

double range_of_window(std::span<const double> window) {
  if (window.empty()) return kNaN;
  double high = window[0];
  double low = window[0];
  for (double v : window) {
    if (std::isnan(v)) return kNaN;
    if (v > high) high = v;
    if (v < low) low = v;
  }
  return high - low;
}

std::vector<double> series_highest_lowest(std::span<const double> column, std::uint64_t n, Extreme extreme) {
  return each_window(column, n, [extreme](std::span<const double> window) {
    double best = kNaN;
    for (double v : window) {
      if (std::isnan(v)) continue;
      // The NaN test on best lets the first number in, since comparisons with NaN are false.
      if (std::isnan(best) || (extreme == Extreme::Highest ? v > best : v < best)) best = v;
    }
    return best;
  });
}

std::vector<double> series_bars_to_extreme(std::span<const double> column, std::uint64_t n, Extreme extreme) {
  return each_window(column, n, [extreme](std::span<const double> window) {
    return bars_to_extreme_of_window(window, extreme);
  });
}

std::vector<double> series_range(std::span<const double> column, std::uint64_t n) {
  return each_window(column, n, range_of_window);
}

std::vector<double> series_sum(std::span<const double> column, std::uint64_t n) {
  return each_window(column, n, sum_of_window);
}

}  // namespace duru
