// Whole-series kernels of the momentum oscillators, and the window rules they share with the per-bar form.
#include "builtins/ta/oscillator_kernels.hpp"

#include <algorithm>
#include <cmath>

#include "builtins/ta/series_kernels.hpp"

namespace duru {

namespace {

// Turns columns of bar values into oscillator columns, with NaN left wherever a position gets no
// usable result. A series function starts from a NaN column, returns it as it is when the length
// does not suit the data, then walks the positions from oldest to newest. CMO, MFI, CCI and COG
// pass each window to a one-window rule, RSI smooths two derived columns, and ROC rescales the
// output of the change kernel. Nothing is kept between calls.
constexpr double kTiny = 1e-12;
constexpr double kEpsilon = 2.220446049250313e-16;

// The window must hold at least one value, since an empty one would divide 0 by 0 and give NaN.
double mean_of(std::span<const double> w) {
  double sum = 0.0;
  for (double x : w) sum += x;
  return sum / static_cast<double>(w.size());
}

}  // namespace

double cmo_of_window(std::span<const double> w) {
  double up = 0.0, down = 0.0;
  for (std::size_t k = 1; k < w.size(); ++k) {
    const double step = w[k] - w[k - 1];
    // A NaN step fails this test and lands in the losses, so the total becomes NaN. Values 10, 12,
    // 11 give up = 2 and down = 1, hence 33.33.
    if (step >= 0.0)
      up += step;
    else
      down += -step;
  }
  const double total = down + up;
  // Written as a negated comparison so that a NaN total returns 0 too.
  if (!(total > kTiny)) return 0.0;
  return (up - down) * 100.0 / total;
}

// The volume span must be at least as long as the price span; its first entry is never read,
// because the first price only serves as a base.
double mfi_of_window(std::span<const double> price, std::span<const double> volume) {
  double positive = 0.0, negative = 0.0;
  for (std::size_t k = 1; k < price.size(); ++k) {
    const double before = price[k - 1], now = price[k];
    if (before < now)
      positive += volume[k] * now;
    else if (before > now)
      negative += volume[k] * now;
  }
  // Prices 10, 11, 10 with volumes 100 and 50 on the last two give flows of 1100 and 500, a ratio
  // of 2.2 and a result of 68.75.
  if (positive != 0.0 && negative != 0.0) return 100.0 - 100.0 / (positive / negative + 1.0);
  if (negative == 0.0) return positive != 0.0 ? 100.0 : 50.0;
  return 0.0;
}

double cci_of_window(std::span<const double> w) {
  const double mean = mean_of(w);
  double spread = 0.0;
  for (double x : w) spread += std::fabs(x - mean);
  const double mean_deviation = spread / static_cast<double>(w.size());
  // A flat window, or one of a single finite value, has no deviation and would divide 0 by 0. For
  // 1, 2, 3 the deviation is 2/3 and the result about 100.
  if (mean_deviation == 0.0) return 0.0;
  return (w.back() - mean) / (mean_deviation * 0.015);
}

double cog_of_window(std::span<const double> w) {
  double sum = 0.0;
  for (double x : w) sum += x;
  if (sum != sum || std::fabs(sum) <= kTiny) return std::nan("");
  // Weights 1 for the current value up to n for the oldest, summed from the current value back.
  double weighted = 0.0;
  // For 1, 2, 3 this gives 1 x 3 + 2 x 2 + 3 x 1 = 10, and the result is -10 / 6.
  for (std::size_t i = 0; i < w.size(); ++i) weighted += static_cast<double>(i + 1) * w[w.size() - 1 - i];
  return -weighted / sum;
}

std::vector<double> series_rsi(std::span<const double> x, std::uint64_t n) {
  std::vector<double> out = nan_column(x.size());
  if (n == 0 || x.empty()) return out;
  std::vector<double> gains = nan_column(x.size()), losses = nan_column(x.size());
  for (std::size_t i = 1; i < x.size(); ++i) {
    // Both columns stay NaN at the same positions, so the two averages cover the same changes.
    // Index 0 has no change and stays NaN as well.
    if (x[i] != x[i] || x[i - 1] != x[i - 1]) continue;
    gains[i] = std::max(x[i] - x[i - 1], 0.0);
    losses[i] = std::max(x[i - 1] - x[i], 0.0);
  }
  const std::vector<double> gain = series_rma(gains, n), loss = series_rma(losses, n);
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (gain[i] != gain[i] || loss[i] != loss[i]) continue;
    out[i] = rsi_of_averages(gain[i], loss[i]);
  }
  return out;
}

std::vector<double> series_cmo(std::span<const double> x, std::uint64_t n) {
  std::vector<double> out = nan_column(x.size());
  // Comparing before adding 1 also keeps the window size from wrapping to 0 for the largest n.
  if (n == 0 || n >= x.size()) return out;
  const std::size_t w = static_cast<std::size_t>(n) + 1;
  // The NaN check has to come first, because cmo_of_window would turn a NaN into a plausible 0.
  for (std::size_t i = w - 1; i < x.size(); ++i)
    if (window_is_clean(x, i, w)) out[i] = cmo_of_window(x.subspan(i + 1 - w, w));
  return out;
}

std::vector<double> series_mfi(std::span<const double> x, std::span<const double> volume, std::uint64_t n) {
  const std::size_t size = std::min(x.size(), volume.size());
  std::vector<double> out = nan_column(size);
  if (n == 0 || n >= size) return out;
  const std::size_t w = static_cast<std::size_t>(n) + 1;
  // A NaN volume on the oldest bar of the window blanks the result too, although mfi_of_window
  // does not read it.
  for (std::size_t i = w - 1; i < size; ++i)
    if (window_is_clean(x, i, w) && window_is_clean(volume, i, w))
      out[i] = mfi_of_window(x.subspan(i + 1 - w, w), volume.subspan(i + 1 - w, w));
  return out;
}

std::vector<double> series_change(std::span<const double> x, std::uint64_t n) {
  std::vector<double> out = nan_column(x.size());
  if (n == 0 || n >= x.size()) return out;
  const std::size_t back = static_cast<std::size_t>(n);
  // Just the two end points matter; a NaN between them changes nothing.
  for (std::size_t i = back; i < x.size(); ++i)
    if (x[i] == x[i] && x[i - back] == x[i - back]) out[i] = x[i] - x[i - back];
  return out;
}

std::vector<double> series_roc(std::span<const double> x, std::uint64_t n) {
  std::vector<double> out = series_change(x, n);
  if (n == 0 || n >= x.size()) return out;
  const std::size_t back = static_cast<std::size_t>(n);
  for (std::size_t i = back; i < x.size(); ++i) {
    const double base = x[i - back];
    // Overwrites the change in place. The base keeps its sign, so a move from -4 to -2 gives -50.
    out[i] = out[i] != out[i] || base != base || std::fabs(base) <= kTiny ? std::nan("") : out[i] / base * 100.0;
  }
  return out;
}

std::vector<double> series_stoch(std::span<const double> x, std::span<const double> high, std::span<const double> low,
                                 std::uint64_t n) {
  const std::size_t size = std::min({x.size(), high.size(), low.size()});
  std::vector<double> out = nan_column(size);
  if (!length_fits(n, size)) return out;
  const std::size_t w = static_cast<std::size_t>(n);
  for (std::size_t i = w - 1; i < size; ++i) {
    // The current x alone is checked, not its past. The highs and lows must be checked before the
    // searches below, where a leading NaN would compare false with the rest and be returned as the
    // extreme.
    if (x[i] != x[i] || !window_is_clean(high, i, w) || !window_is_clean(low, i, w)) continue;
    const double highest = *std::max_element(high.begin() + (i + 1 - w), high.begin() + (i + 1));
    const double lowest = *std::min_element(low.begin() + (i + 1 - w), low.begin() + (i + 1));
    const double range = highest - lowest;
    // Infinite highs and lows can make the range NaN even in a checked window.
    if (range != range || std::fabs(range) <= kTiny) continue;
    out[i] = (x[i] - lowest) / range * 100.0;
  }
  return out;
}

std::vector<double> series_wpr(const BarColumns& bars, std::uint64_t n) {
  const std::size_t size = bars.size();
  std::vector<double> out = nan_column(size);
  if (!length_fits(n, size)) return out;
  const std::size_t w = static_cast<std::size_t>(n);
  for (std::size_t i = w - 1; i < size; ++i) {
    // Comparisons with NaN are false, so NaN highs and lows drop out. If no high is usable,
    // highest stays at minus infinity and the division below yields NaN.
    double highest = -std::numeric_limits<double>::infinity(), lowest = std::numeric_limits<double>::infinity();
    for (std::size_t k = i + 1 - w; k <= i; ++k) {
      if (bars.high[k] > highest) highest = bars.high[k];
      if (bars.low[k] < lowest) lowest = bars.low[k];
    }
    const double range = highest - lowest;
    // With highest 20, lowest 10 and close 18 the result is -20. A flat range gives 0 whatever the
    // close, even NaN.
    out[i] = std::fabs(range) <= kEpsilon ? 0.0 : (highest - bars.close[i]) / range * -100.0;
  }
  return out;
}

std::vector<double> series_cci(std::span<const double> x, std::uint64_t n) {
  std::vector<double> out = nan_column(x.size());
  if (!length_fits(n, x.size())) return out;
  const std::size_t w = static_cast<std::size_t>(n);
  for (std::size_t i = w - 1; i < x.size(); ++i)
    if (window_is_clean(x, i, w)) out[i] = cci_of_window(x.subspan(i + 1 - w, w));
  return out;
}

std::vector<double> series_cog(std::span<const double> x, std::uint64_t n) {
  std::vector<double> out = nan_column(x.size());
  if (!length_fits(n, x.size())) return out;
  const std::size_t w = static_cast<std::size_t>(n);
  // With n = 1 the result is -1 for any finite value beyond the near-zero limit.
  for (std::size_t i = w - 1; i < x.size(); ++i)
    if (window_is_clean(x, i, w)) out[i] = cog_of_window(x.subspan(i + 1 - w, w));
  return out;
}

}  // namespace duru
