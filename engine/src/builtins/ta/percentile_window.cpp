// The percentile window.
#include "builtins/ta/percentile_window.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "builtins/ta/window_statistics.hpp"

namespace duru {

namespace {

// Stands for na in results and for padded values the history cannot supply.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Before the first stored value that is at least x, walking past stored NaN values; a NaN goes last.
void insert_sorted(std::vector<double>& sorted, double x) {
  // The scan is linear because NaN values between the numbers break the ordering a binary search
  // needs. Inserting 3 into {1, NaN, 5} gives {1, NaN, 3, 5}; inserting 9 puts it at the end.
  auto at = sorted.end();
  if (!std::isnan(x))
    at = std::find_if(sorted.begin(), sorted.end(), [x](double v) { return !std::isnan(v) && v >= x; });
  sorted.insert(at, x);
}

// Removes the first stored value exactly equal to x (the first NaN for a NaN); nothing when none matches.
void remove_sorted(std::vector<double>& sorted, double x) {
  // NaN never compares equal, so std::find would miss it and the value would stay in the sorted
  // list after leaving the arrival list.
  auto at = std::isnan(x) ? std::find_if(sorted.begin(), sorted.end(), [](double v) { return std::isnan(v); })
                          : std::find(sorted.begin(), sorted.end(), x);
  if (at != sorted.end()) sorted.erase(at);
}

// Both lists lose the same value in each round, which keeps them equal in size.
void drop_beyond(PercentileWindow& window, std::uint64_t n) {
  while (window.arrival.size() > n) {
    remove_sorted(window.sorted, window.arrival.front());
    window.arrival.pop_front();
  }
}

}  // namespace

// Must be asked before the update it plans for, as it works with the update count that update will
// reach. A window of length 3 holding 3 values and growing to 5 gets first 4, last 6 and padding:
// the values 5 and 4 bars back are refilled.
PercentileRefill percentile_refill(const PercentileWindow* window, std::uint64_t n) {
  if (!window) return {};
  const std::uint64_t next =
      window->updates == std::numeric_limits<std::uint64_t>::max() ? window->updates : window->updates + 1;
  // Too few updates so far: the window fills by itself and is refilled with nothing.
  if (next < n) return {};
  const std::uint64_t held = window->arrival.size();
  const std::uint64_t h = window->length;
  const bool pad = held >= h && h != 0 && h < n;
  // n + 1 cannot overflow here: n is at most the update count + 1, which counts evaluations.
  return PercentileRefill{std::min(n, held) + 1, n + (pad ? 1 : 0), pad};
}

void percentile_window_update(PercentileWindow& window, double x, std::uint64_t n,
                              std::span<const double> refill) {
  // Not even the update count moves for a length of 0.
  if (n == 0) return;
  if (window.updates != std::numeric_limits<std::uint64_t>::max()) ++window.updates;
  drop_beyond(window, n);
  // Newest first, the reverse of arrival order; the order matters because it decides where numbers
  // and NaN values end up relative to each other.
  for (auto it = refill.rbegin(); it != refill.rend(); ++it) insert_sorted(window.sorted, *it);
  window.arrival.insert(window.arrival.begin(), refill.begin(), refill.end());
  insert_sorted(window.sorted, x);
  window.arrival.push_back(x);
  // A full window holds n + 1 values after x is added, and a padded refill can add one more than
  // needed; the oldest goes here.
  drop_beyond(window, n);
  // Stored last: the next percentile_refill compares it with the new length to decide on padding.
  window.length = n;
}

double percentile_window_value(const PercentileWindow& window, double p, PercentileMethod method) {
  if (window.length == 0 || std::isnan(p) || window.arrival.size() < window.length) return kNaN;
  const std::vector<double>& r = window.sorted;
  if (r.empty()) return kNaN;
  const double clamped = p < 0 ? 0 : p > 100 ? 100 : p;
  const std::size_t last = r.size() - 1;
  const double c = static_cast<double>(r.size());
  if (method == PercentileMethod::NearestRank) return sorted_slice_percentile_nearest_rank(r, clamped);
  // The product comes before the division here, unlike the interpolation of a sorted list.
  const double pos = std::clamp(c * clamped / 100 - 0.5, 0.0, static_cast<double>(last));
  // For {10, 20, 30, 40} and p = 50 the position is 4 * 50 / 100 - 0.5 = 1.5, so lo is 1, hi is 2
  // and the result is 25.
  const double i = std::floor(pos);
  const std::size_t lo = static_cast<std::size_t>(i);
  // At p = 100 the position is the last index, and the limit keeps hi inside the list.
  const std::size_t hi = std::min(last, lo + 1);
  // A NaN at either index makes the result NaN, even when the fraction is 0.
  return (pos - i) * (r[hi] - r[lo]) + r[lo];
}

std::vector<double> percentile_window_step(std::span<const double> column,
                                           std::span<const std::uint64_t> lengths,
                                           std::span<const double> percentages, PercentileMethod method) {
  const std::size_t size = std::min({column.size(), lengths.size(), percentages.size()});
  std::vector<double> out(size, kNaN);
  PercentileWindow window;
  std::vector<double> refill;
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint64_t n = lengths[i];
    if (n == 0) continue;
    // Planned from the window as it stands before this index enters.
    const PercentileRefill plan = percentile_refill(&window, n);
    refill.clear();
    for (std::uint64_t k = plan.last; k > plan.first; --k) {
      const std::uint64_t back = k - 1;
      // Guards the unsigned index: at i = 2 a value 3 places back does not exist and is padded or
      // left out.
      if (back <= i)
        refill.push_back(column[i - static_cast<std::size_t>(back)]);
      else if (plan.pad)
        refill.push_back(kNaN);
    }
    percentile_window_update(window, column[i], n, refill);
    out[i] = percentile_window_value(window, percentages[i], method);
  }
  return out;
}

std::vector<double> series_percentile(std::span<const double> column, std::uint64_t n, double p,
                                      PercentileMethod method) {
  const std::vector<std::uint64_t> lengths(column.size(), n);
  const std::vector<double> percentages(column.size(), p);
  return percentile_window_step(column, lengths, percentages, method);
}

}  // namespace duru
