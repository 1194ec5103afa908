// Event rules over windows, and their whole-series kernels.
#include "builtins/ta/event_kernels.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace duru {

// Equal neighbours break the run, as both tests are strict. A window of one non-NaN value, or an
// empty one, has no pair to fail and counts as a run.
bool is_strict_run(std::span<const double> window, Direction direction) {
  for (double v : window)
    if (std::isnan(v)) return false;
  for (std::size_t i = 1; i < window.size(); ++i)
    if (direction == Direction::Up ? !(window[i] > window[i - 1]) : !(window[i] < window[i - 1]))
      return false;
  return true;
}

std::optional<std::uint64_t> pivot_window_width(std::uint64_t left, std::uint64_t right) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // The first test finds a sum that would wrap, and only then is the sum safe to form; the second
  // leaves room for the + 1 of the candidate bar.
  if (left > kMax - right || left + right == kMax) return std::nullopt;
  return left + right + 1;
}

double pivot_of_window(std::span<const double> window, std::size_t left, Direction direction) {
  if (left >= window.size()) return std::nan("");
  const double v = window[left];
  if (std::isnan(v)) return v;
  for (std::size_t k = 0; k < window.size(); ++k) {
    if (k == left) continue;
    const double w = window[k];
    // A NaN neighbour is passed over and does not disqualify the candidate; only a NaN candidate
    // does.
    if (std::isnan(w)) continue;
    const bool beyond = direction == Direction::Up ? w > v : w < v;
    // With the window 1, 5, 5, 2 and Up, left = 1 fails because the 5 after it is equal, while
    // left = 2 passes because its equal is older. One plateau thus yields one pivot.
    if (beyond || (k > left && w == v)) return std::nan("");
  }
  return v;
}

std::vector<bool> series_cross(std::span<const double> a, std::span<const double> b, CrossMode mode) {
  const std::size_t size = std::min(a.size(), b.size());
  std::vector<bool> out(size, false);
  for (std::size_t i = 1; i < size; ++i) {
    if (std::isnan(a[i]) || std::isnan(b[i]) || std::isnan(a[i - 1]) || std::isnan(b[i - 1])) continue;
    // The earlier bar may touch, the later one may not. With b fixed at 2 and a going 3, 2, 3, the
    // last step counts as an upward cross although a was never below b.
    const bool up = a[i - 1] <= b[i - 1] && a[i] > b[i];
    const bool down = a[i] < b[i] && a[i - 1] >= b[i - 1];
    out[i] = mode == CrossMode::Upward ? up : mode == CrossMode::Downward ? down : (up || down);
  }
  return out;
}

std::vector<bool> series_rising_falling(std::span<const double> column, std::uint64_t n,
                                        Direction direction) {
  std::vector<bool> out(column.size(), false);
  // A run of n steps needs n + 1 values, so n must be below the column size; that also means n + 1
  // cannot overflow.
  if (n == 0 || n >= column.size()) return out;
  const std::size_t width = static_cast<std::size_t>(n) + 1;
  for (std::size_t i = width - 1; i < column.size(); ++i)
    out[i] = is_strict_run(column.subspan(i + 1 - width, width), direction);
  return out;
}

std::vector<double> series_pivot(std::span<const double> column, std::uint64_t left, std::uint64_t right,
                                 Direction direction) {
  std::vector<double> out(column.size(), std::nan(""));
  const std::optional<std::uint64_t> width = pivot_window_width(left, right);
  if (!width || *width > column.size()) return out;
  const std::size_t w = static_cast<std::size_t>(*width);
  for (std::size_t i = w - 1; i < column.size(); ++i)
    out[i] = pivot_of_window(column.subspan(i + 1 - w, w), static_cast<std::size_t>(left), direction);
  return out;
}

}  // namespace duru
