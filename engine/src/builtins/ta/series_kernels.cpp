// Whole-series kernels of the moving averages.
#include "builtins/ta/series_kernels.hpp"

#include <cmath>
#include <limits>

#include "values/coercions.hpp"

namespace duru {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<double> all_nan(std::size_t size) {
  return std::vector<double>(size, kNaN);
}

// True when the n entries ending at i hold no NaN (i + 1 >= n).
bool clean_window(std::span<const double> column, std::size_t i, std::size_t n) {
  // A smaller i would wrap the unsigned start to a huge index, the loop would not run and the
  // answer would be true. With n = 3 and i = 4 the entries read are 2, 3 and 4; the first full
  // window, i = n - 1, starts at 0.
  for (std::size_t k = i + 1 - n; k <= i; ++k)
    if (std::isnan(column[k])) return false;
  return true;
}

// A length that fits the column; lengths beyond it cannot fill a window, which the callers check.
bool window_fits(std::uint64_t n, std::size_t size) {
  // The callers start their loops at n - 1 and pass n on as a std::size_t, so this has to hold
  // before either is done.
  return n != 0 && n <= size;
}

}  // namespace

std::optional<std::vector<double>> values_to_f64_series(std::span<const Value> values) {
  std::vector<double> out;
  out.reserve(values.size());
  for (const Value& v : values) {
    if (v.kind() == ValueKind::Number)
      out.push_back(v.as_number());
    else if (v.kind() == ValueKind::Na)
      out.push_back(kNaN);
    else
      return std::nullopt;
  }
  return out;
}

Result<Value> apply_unary_op(UnaryOp op, const Value& value) {
  if (op == UnaryOp::Not) {
    // A failed conversion is returned as the error, here and in the negation below.
    DURU_TRY_ASSIGN(bool b, to_bool(value));
    return Value::boolean(!b);
  }
  DURU_TRY_ASSIGN(double x, to_number(value));
  if (std::isnan(x)) return Value::na();
  return Value::number(-x);
}

std::vector<double> series_sma(std::span<const double> column, std::uint64_t n) {
  std::vector<double> out = all_nan(column.size());
  if (!window_fits(n, column.size())) return out;
  for (std::size_t i = n - 1; i < column.size(); ++i) {
    // A NaN blanks just the entries whose window covers it: with n = 3, a NaN at index 4 leaves 4,
    // 5 and 6 as NaN and index 7 is computed again.
    if (!clean_window(column, i, n)) continue;
    double sum = 0.0;
    for (std::size_t k = i + 1 - n; k <= i; ++k) sum += column[k];
    out[i] = sum / static_cast<double>(n);
  }
  return out;
}

namespace {

// The caller must have checked that first + n stays within the column and that no entry is NaN.
// The values 1, 2, 3 with divisor 6 give (1 + 4 + 9) / 6, about 2.33.
double weighted_window(std::span<const double> column, std::size_t first, std::uint64_t n, double divisor) {
  double sum = 0.0;
  for (std::size_t k = 0; k < n; ++k) sum += static_cast<double>(k + 1) * column[first + k];
  return sum / divisor;
}

}  // namespace

std::vector<double> series_wma(std::span<const double> column, std::uint64_t n) {
  std::vector<double> out = all_nan(column.size());
  if (!window_fits(n, column.size())) return out;
  // One of n and n + 1 is even, so the integer division is exact. It stands after window_fits,
  // which bounds n by the column size and so keeps the product small.
  const double divisor = static_cast<double>(n * (n + 1) / 2);
  for (std::size_t i = n - 1; i < column.size(); ++i) {
    if (!clean_window(column, i, n)) continue;
    out[i] = weighted_window(column, i + 1 - n, n, divisor);
  }
  return out;
}

std::vector<double> series_hma(std::span<const double> column, std::uint64_t n) {
  if (n == 0) return all_nan(column.size());
  // For n = 1 integer division would give a half length of 0, and with it a column of NaN.
  std::uint64_t half = n == 1 ? 1 : n / 2;
  auto root = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(n)));
  while (root > 1 && root * root > n) --root;  // sqrt of a huge n may round up
  if (root == 0) root = 1;
  std::vector<double> a = series_wma(column, half);
  std::vector<double> b = series_wma(column, n);
  std::vector<double> d(column.size());
  // NaN from either average is carried into d, so the final average waits for root good entries.
  // For n = 9, half is 4 and root is 3: b starts at index 8, d with it, and the result at index
  // 10.
  for (std::size_t i = 0; i < d.size(); ++i)
    d[i] = (std::isnan(a[i]) || std::isnan(b[i])) ? kNaN : 2.0 * a[i] - b[i];
  return series_wma(d, root);
}

double alma_of_window(std::span<const double> window, double offset, double sigma, bool floor) {
  const double n = static_cast<double>(window.size());
  // A sigma near zero would make the division below blow up. An infinite sigma passes here but
  // makes s zero, which the next test catches.
  if (window.empty() || std::isnan(sigma) || std::fabs(sigma) <= 1e-12) return kNaN;
  // For 9 values and an offset of 0.85 the centre is 6.8, or 6 when floored; index 8 is the newest
  // value.
  double m = offset * (n - 1.0);
  double centre = floor ? std::floor(m) : m;
  double s = n / sigma;
  if (std::fabs(s) <= 1e-12) return kNaN;
  double sum = 0.0, total = 0.0;
  for (std::size_t k = 0; k < window.size(); ++k) {
    if (std::isnan(window[k])) return kNaN;
    double d = static_cast<double>(k) - centre;
    // s enters as a square, so a negative sigma gives the same weights as a positive one.
    double w = std::exp(-(d * d) / (s * 2.0 * s));
    sum += window[k] * w;
    total += w;
  }
  // The weights vanish when the centre lies far outside the window, and a NaN offset makes the
  // total NaN; both end here instead of in the division.
  if (std::isnan(total) || total <= 1e-12) return kNaN;
  return sum / total;
}

std::vector<double> series_alma(std::span<const double> column, std::uint64_t n, double offset, double sigma,
                                bool floor) {
  std::vector<double> out = all_nan(column.size());
  if (!window_fits(n, column.size())) return out;
  for (std::size_t i = n - 1; i < column.size(); ++i)
    out[i] = alma_of_window(column.subspan(i + 1 - n, n), offset, sigma, floor);
  return out;
}

double swma_of(double x3, double x2, double x1, double x0) {
  if (std::isnan(x3) || std::isnan(x2) || std::isnan(x1) || std::isnan(x0)) return kNaN;
  // The values 1, 2, 3, 4 give (6 + 5 + 4) / 6 = 2.5. Regrouping the additions could change the
  // last bit of the result.
  return (x1 * 2.0 + (x3 + x2 * 2.0) + x0) / 6.0;
}

std::vector<double> series_swma(std::span<const double> column) {
  std::vector<double> out = all_nan(column.size());
  // A column of fewer than four entries never enters the loop and stays all NaN.
  for (std::size_t i = 3; i < column.size(); ++i)
    out[i] = swma_of(column[i - 3], column[i - 2], column[i - 1], column[i]);
  return out;
}

std::vector<double> series_vwma(std::span<const double> price, std::span<const double> volume,
                                std::uint64_t n) {
  const std::size_t size = price.size() < volume.size() ? price.size() : volume.size();
  std::vector<double> out = all_nan(size);
  if (!window_fits(n, size)) return out;
  for (std::size_t i = n - 1; i < size; ++i) {
    if (!clean_window(price, i, n) || !clean_window(volume, i, n)) continue;
    double total = 0.0;
    for (std::size_t k = i + 1 - n; k <= i; ++k) total += volume[k];
    // With no volume in the window there is nothing to weight by, so the entry stays NaN rather
    // than becoming 0 / 0.
    if (total == 0.0) continue;
    double sum = 0.0;
    for (std::size_t k = i + 1 - n; k <= i; ++k) sum += price[k] * volume[k];
    out[i] = sum / total;
  }
  return out;
}

std::vector<double> series_rma(std::span<const double> column, std::uint64_t n) {
  std::vector<double> out = all_nan(column.size());
  if (!window_fits(n, column.size())) return out;
  // Seed on the first run of n consecutive non-NaN entries.
  std::size_t run = 0;
  // Declared outside the loop because the seed's index is needed afterwards. For NaN, 1, 2, 3 with
  // n = 3 the run reaches 3 at index 3, the seed is 2, and a following 5 gives (2 * 2 + 5) / 3 =
  // 3.
  std::size_t i = 0;
  for (; i < column.size(); ++i) {
    run = std::isnan(column[i]) ? 0 : run + 1;
    if (run == n) break;
  }
  // No run was long enough to seed the average, so the whole column stays NaN.
  if (i == column.size()) return out;
  double sum = 0.0;
  for (std::size_t k = i + 1 - n; k <= i; ++k) sum += column[k];
  double a = sum / static_cast<double>(n);
  out[i] = a;
  const double nd = static_cast<double>(n);
  for (++i; i < column.size(); ++i) {
    // Skipping leaves a untouched, so the next number continues from the last average instead of
    // needing a new seed.
    if (std::isnan(column[i])) continue;
    a = (a * (nd - 1.0) + column[i]) / nd;
    out[i] = a;
  }
  return out;
}

}  // namespace duru
