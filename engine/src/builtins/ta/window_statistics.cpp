// Window statistics and their kernels.
#include "builtins/ta/window_statistics.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>

#include "builtins/ta/indicator_arguments.hpp"
#include "builtins/ta/window_kernels.hpp"
#include "support/saturating_cast.hpp"

namespace duru {

namespace {

// Computes order statistics, percent ranks, correlations and least-squares fits over windows of
// doubles. The small kernels work on one window that is already cut out, and those for median,
// mode and percentiles need it sorted ascending beforehand. window_statistic_by_name cuts the
// latest window out of a column and hands it to the kernel its name selects, while the series
// functions slide a window along the column and write one result per index. An index without a
// full window keeps the NaN that the output is filled with at the start.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double clamp_percentage(double p) {
  // A NaN fails both comparisons and comes back unchanged, so both percentile functions test p for
  // NaN before they call this.
  return p < 0 ? 0 : p > 100 ? 100 : p;
}

bool holds_nan(std::span<const double> values) {
  return std::any_of(values.begin(), values.end(), [](double v) { return std::isnan(v); });
}

// The last n non-NaN values of the column, oldest first; nothing when fewer exist.
std::optional<std::vector<double>> last_non_nan(std::span<const double> values, std::uint64_t n) {
  std::vector<double> out;
  // i is one past the element being read, so the unsigned counter can count down to 0 without
  // wrapping. The walk ends as soon as n values are found.
  for (std::size_t i = values.size(); i > 0 && out.size() < n; --i)
    if (!std::isnan(values[i - 1])) out.push_back(values[i - 1]);
  if (out.size() < n) return std::nullopt;
  std::reverse(out.begin(), out.end());
  return out;
}

}  // namespace

void sort_ascending(std::vector<double>& values) {
  // Short windows are sorted by insertion, which is quickest for them; the others by the library sort.
  if (values.size() > 20) {
    // NaN would break the strict weak ordering that std::sort requires, so callers drop or refuse
    // NaN values before sorting.
    std::sort(values.begin(), values.end());
    return;
  }
  for (std::size_t i = 1; i < values.size(); ++i) {
    const double v = values[i];
    std::size_t j = i;
    // The strict comparison stops at an equal value, so duplicates are not shifted past each
    // other.
    for (; j > 0 && values[j - 1] > v; --j) values[j] = values[j - 1];
    values[j] = v;
  }
}

double median_of_sorted(std::span<const double> ascending) {
  const std::size_t n = ascending.size();
  if (n == 0) return kNaN;
  // With 5 values this is index 2; with 4 values the line below averages indexes 1 and 2.
  if (n % 2 == 1) return ascending[n / 2];
  return (ascending[n / 2 - 1] + ascending[n / 2]) * 0.5;
}

std::optional<double> sorted_slice_mode(std::span<const double> ascending) {
  if (ascending.empty()) return std::nullopt;
  double best = ascending[0];
  std::size_t best_run = 0;
  // i jumps from the start of one run to the start of the next. For {1, 2, 2, 3, 3} the runs are
  // 1, 2 and 2 long, and 2 is returned because the run of 3 is not longer.
  for (std::size_t i = 0; i < ascending.size();) {
    std::size_t j = i + 1;
    while (j < ascending.size() && ascending[j] == ascending[i]) ++j;
    if (j - i > best_run) {
      best_run = j - i;
      best = ascending[i];
    }
    i = j;
  }
  return best;
}

std::optional<double> sorted_slice_percentile_linear(std::span<const double> r, double p) {
  if (r.empty() || std::isnan(p)) return std::nullopt;
  if (r.size() == 1) return r[0];
  const double c = static_cast<double>(r.size());
  // For 4 values and p = 50 the position is 4 * 0.5 - 0.5 = 1.5, halfway between indexes 1 and 2.
  double pos = c * (clamp_percentage(p) / 100) - 0.5;
  // With 4 values, p = 0 gives -0.5 and p = 100 gives 3.5; clamping to 0..3 keeps both indexes
  // below inside the list.
  pos = std::clamp(pos, 0.0, c - 1);
  const double lo = std::floor(pos);
  const double hi = std::ceil(pos);
  const double r_lo = r[static_cast<std::size_t>(lo)];
  // A whole position needs no interpolation, and returning here also keeps an infinite value from
  // becoming NaN through infinity minus infinity.
  if (lo == hi) return r_lo;
  return (r[static_cast<std::size_t>(hi)] - r_lo) * (pos - lo) + r_lo;
}

double sorted_slice_percentile_nearest_rank(std::span<const double> r, double p) {
  if (std::isnan(p) || r.empty()) return kNaN;
  const double c = static_cast<double>(r.size());
  const double k = std::ceil(c * (clamp_percentage(p) / 100));
  // For 5 values and p = 30 the rank is ceil(1.5) = 2, hence index 1. Rank 0, which p = 0 gives,
  // is caught first because subtracting 1 from it would wrap.
  std::size_t index = k >= 1 ? static_cast<std::size_t>(k) - 1 : 0;
  return r[std::min(index, r.size() - 1)];
}

double percent_rank_of(std::span<const double> previous, double x) {
  std::size_t count = 0;
  for (double v : previous)
    if (x >= v) ++count;  // false for a NaN on either side
  // Ties count as below: x = 3 against {1, 2, 3, 4} gives 3 * 100 / 4 = 75. An empty list would
  // give 0 / 0, which is NaN; the callers pass at least one value.
  return static_cast<double>(count) * 100 / static_cast<double>(previous.size());
}

double correlation_of(std::span<const double> a, std::span<const double> b) {
  if (a.empty() || b.empty() || holds_nan(a) || holds_nan(b)) return kNaN;
  // Negative zero is the exact identity of floating-point addition, so a window of negative zeros
  // keeps its sign, which a start at 0.0 would lose.
  double sum_a = -0.0;
  for (double v : a) sum_a += v;
  double sum_b = -0.0;
  for (double v : b) sum_b += v;
  const double mean_a = sum_a / static_cast<double>(a.size());
  const double mean_b = sum_b / static_cast<double>(b.size());
  double sxy = 0, sxx = 0, syy = 0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    const double da = a[i] - mean_a;
    const double db = b[i] - mean_b;
    sxy += da * db;
    sxx += da * da;
    syy += db * db;
  }
  const double product = sxx * syy;
  const double d = std::sqrt(product);
  // The negated comparison also catches a NaN product, and the threshold refuses windows with
  // almost no spread. A window of zeros has sxx = 0, so the division below would be by zero.
  if (!(product >= 0) || d <= 1e-12) return kNaN;
  return sxy / d;
}

std::uint64_t linreg_offset_count(double offset) {
  // Offset 0 gives 1, which linreg_of evaluates at x = n - 1, the newest bar; offset 2 gives 3 and
  // so a point two bars earlier.
  return count_plus_one(saturating_to_u64(offset));
}

double linreg_of(std::span<const double> y, std::uint64_t e) {
  const std::size_t n = y.size();
  if (n == 0 || holds_nan(y)) return kNaN;
  // The x values are 0..n-1, so their mean needs no summing. The empty window has already
  // returned; n - 1 would wrap for it.
  const double mean_x = static_cast<double>(n - 1) * 0.5;
  double sum_y = -0.0;
  for (double v : y) sum_y += v;
  const double mean_y = sum_y / static_cast<double>(n);
  double sxx = 0, sxy = 0;
  for (std::size_t x = 0; x < n; ++x) {
    const double dx = static_cast<double>(x) - mean_x;
    sxx += dx * dx;
    sxy += (y[x] - mean_y) * dx;
  }
  // A window of one value has no spread in x; slope 0 then makes the result that value itself.
  const double slope = sxx != 0 || std::isnan(sxx) ? sxy / sxx : 0.0;
  // The comparison comes first because n - e is unsigned and would wrap for a large offset. For
  // {1, 2, 3} and e = 1 the slope is 1, x is 2 and the result is 2 * 1 + (2 - 1 * 1) = 3.
  const double at = n >= e ? static_cast<double>(n - e) : 0.0;
  return at * slope + (mean_y - mean_x * slope);
}

double window_statistic_by_name(std::span<const double> values, std::uint64_t n, double p,
                                std::string_view name) {
  if (values.empty() || n == 0) return kNaN;
  if (name == "percentrank") {
    // The current value is ranked against the n values before it, so n + 1 are needed. With 5
    // values and n = 3, indexes 1..3 are compared with index 4.
    if (values.size() <= n) return kNaN;
    const std::size_t count = static_cast<std::size_t>(n);
    return percent_rank_of(values.subspan(values.size() - 1 - count, count), values.back());
  }
  if (name == "median" || name == "mode") {
    // This window skips NaN values and may therefore reach back further than n bars, unlike the
    // plain last n values used below.
    std::optional<std::vector<double>> window = last_non_nan(values, n);
    if (!window) return kNaN;
    sort_ascending(*window);
    if (name == "median") return median_of_sorted(*window);
    // n is at least 1 here, so the window is not empty and the mode holds a value.
    return *sorted_slice_mode(*window);
  }
  if (values.size() < n) return kNaN;
  const std::span<const double> last = values.last(static_cast<std::size_t>(n));
  // The extreme searches come before the NaN test below, so they receive the window with any NaN
  // values still in it.
  if (name == "highestbars" || name == "lowestbars")
    return bars_to_extreme_of_window(last, name == "highestbars" ? Extreme::Highest : Extreme::Lowest);
  if (holds_nan(last)) return kNaN;
  std::vector<double> sorted(last.begin(), last.end());
  sort_ascending(sorted);
  if (name == "percentile_linear_interpolation")
    return sorted_slice_percentile_linear(sorted, p).value_or(kNaN);
  return sorted_slice_percentile_nearest_rank(sorted, p);
}

namespace {

// The median or mode of the last n non-NaN values at every index where n of them exist.
template <class Statistic>
std::vector<double> series_of_non_nan_window(std::span<const double> column, std::uint64_t n,
                                             Statistic statistic) {
  std::vector<double> out(column.size(), kNaN);
  // n = 0 has to leave here: the queue would stay empty, and series_mode would dereference a
  // missing mode.
  if (n == 0 || n > column.size()) return out;
  std::deque<double> queue;
  std::vector<double> sorted;
  for (std::size_t i = 0; i < column.size(); ++i) {
    // A NaN bar leaves the queue as it was, so once n values are held it repeats the previous
    // result. For 1, NaN, 3, NaN and n = 2 the medians are NaN, NaN, 2, 2.
    if (!std::isnan(column[i])) {
      queue.push_back(column[i]);
      if (queue.size() > n) queue.pop_front();
    }
    if (queue.size() < n) continue;
    // The sort works on a copy because the queue must keep arrival order for pop_front to drop the
    // oldest value.
    sorted.assign(queue.begin(), queue.end());
    sort_ascending(sorted);
    out[i] = statistic(sorted);
  }
  return out;
}

}  // namespace

std::vector<double> series_median(std::span<const double> column, std::uint64_t n) {
  return series_of_non_nan_window(column, n,
                                  [](const std::vector<double>& s) { return median_of_sorted(s); });
}

std::vector<double> series_mode(std::span<const double> column, std::uint64_t n) {
  return series_of_non_nan_window(column, n,
                                  [](const std::vector<double>& s) { return *sorted_slice_mode(s); });
}

std::vector<double> series_percentrank(std::span<const double> column, std::uint64_t n) {
  std::vector<double> out(column.size(), kNaN);
  // Equality is refused too, since even the last index has only size - 1 values before it.
  if (n == 0 || n >= column.size()) return out;
  const std::size_t count = static_cast<std::size_t>(n);
  for (std::size_t j = count; j < column.size(); ++j)
    out[j] = percent_rank_of(column.subspan(j - count, count), column[j]);
  return out;
}

std::vector<double> series_correlation(std::span<const double> a, std::span<const double> b,
                                       std::uint64_t n) {
  const std::size_t size = std::min(a.size(), b.size());
  std::vector<double> out(size, kNaN);
  if (n == 0 || n > size) return out;
  const std::size_t count = static_cast<std::size_t>(n);
  // The first full window ends at index count - 1. Adding 1 before subtracting count keeps the
  // unsigned start at 0 there instead of wrapping.
  for (std::size_t i = count - 1; i < size; ++i)
    out[i] = correlation_of(a.subspan(i + 1 - count, count), b.subspan(i + 1 - count, count));
  return out;
}

std::vector<double> series_linreg(std::span<const double> column, std::uint64_t n, double offset) {
  std::vector<double> out(column.size(), kNaN);
  if (n == 0 || n > column.size()) return out;
  const std::size_t count = static_cast<std::size_t>(n);
  const std::uint64_t e = linreg_offset_count(offset);
  for (std::size_t i = count - 1; i < column.size(); ++i)
    out[i] = linreg_of(column.subspan(i + 1 - count, count), e);
  return out;
}

}  // namespace duru
