// The numeric array methods.
#include "collections/array_statistics.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "builtins/ta/window_statistics.hpp"
#include "builtins/value/value_lists.hpp"
#include "collections/array_access.hpp"
#include "support/saturating_cast.hpp"
#include "values/array_value.hpp"
#include "values/coercions.hpp"

namespace duru {

namespace {

using M = ArrayMethod;

// Only NaN turns into na; an infinite result is passed on as a number.
Value number_or_na(double d) { return std::isnan(d) ? Value::na() : Value::number(d); }

// Numbers in ascending order with every NaN after them.
void sort_nan_last(std::vector<double>& v) {
  // std::sort needs a strict weak ordering, which NaN breaks, so the NaN values are moved behind
  // the numbers and left out of the sort.
  auto numbers_end = std::stable_partition(v.begin(), v.end(), [](double d) { return !std::isnan(d); });
  std::sort(v.begin(), numbers_end);
}

// `k` is the argument's position, which differs by method: 1 for covariance, where id2 comes
// first, and 0 for stdev and variance. Leaving the argument out means biased.
Result<bool> read_biased(const ArrayMethodCall& c, std::size_t k) {
  DURU_TRY_ASSIGN(std::optional<Value> biased, c.optional("biased", k));
  if (!biased) return true;
  return to_bool(*biased);
}

Result<Value> sum_or_avg(const ArrayMethodCall& c, ArrayMethod m) {
  DURU_TRY_ASSIGN(NumericSum s, sum_numeric_values(array_elements_ref(c.array.array())));
  // The zero count is caught here, which also keeps avg from dividing by zero.
  if (s.count == 0 || std::isnan(s.sum)) return Value::na();
  return Value::number(m == M::Sum ? s.sum : s.sum / static_cast<double>(s.count));
}

Result<Value> covariance(const ArrayMethodCall& c) {
  DURU_TRY_ASSIGN(Value other, c.required("id2", 0));
  if (!other.is(ValueKind::Array)) return EngineError("array.covariance() requires an array id2");
  DURU_TRY_ASSIGN(bool biased, read_biased(c, 1));
  std::span<const Value> xs = array_elements_ref(c.array.array());
  std::span<const Value> ys = array_elements_ref(other.array());
  // Equal sizes are required because both loops below index y with positions of x.
  if (xs.size() != ys.size()) return EngineError("array.covariance() arrays must have equal sizes");
  DURU_TRY_ASSIGN(std::vector<double> x, collect_numeric_elements(xs));
  DURU_TRY_ASSIGN(std::vector<double> y, collect_numeric_elements(ys));
  double sum_x = 0, sum_y = 0;
  std::size_t count = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    // A pair counts only when both sides are present, and the second loop must skip the same pairs
    // for the means to fit. With x {1, 2, na} and y {2, 4, 9}, two pairs remain, the means are 1.5
    // and 3, and the products add up to 1: 0.5 biased, 1 unbiased.
    if (std::isnan(x[i]) || std::isnan(y[i])) continue;
    sum_x += x[i];
    sum_y += y[i];
    ++count;
  }
  // A single pair leaves n - 1 at zero, so the unbiased form has no answer.
  if (count == 0 || (count == 1 && !biased)) return Value::na();
  const auto n = static_cast<double>(count);
  const double mean_x = sum_x / n, mean_y = sum_y / n;
  double s = 0;
  for (std::size_t i = 0; i < x.size(); ++i)
    if (!std::isnan(x[i]) && !std::isnan(y[i])) s += (x[i] - mean_x) * (y[i] - mean_y);
  return number_or_na(biased ? s / n : s / (n - 1));
}

Result<Value> percentile(const ArrayMethodCall& c, ArrayMethod m) {
  DURU_TRY_ASSIGN(Value percentage, c.required("percentage", 0));
  DURU_TRY_ASSIGN(double p, to_number(percentage));
  std::span<const Value> items = array_elements_ref(c.array.array());
  const std::size_t n = items.size();
  // This comes before the range check, so an empty array gives na even for a percentage outside 0
  // to 100.
  if (std::isnan(p) || n == 0) return Value::na();
  if (std::isinf(p) || p < 0 || p > 100)
    return EngineError("array percentile percentage must be between 0 and 100");
  DURU_TRY_ASSIGN(std::vector<double> v, collect_numeric_elements(items));
  sort_nan_last(v);
  // Missing elements are part of the count, so they shift the ranks although they sort behind the
  // numbers.
  const auto count = static_cast<double>(n);
  if (m == M::PercentileNearestRank) {
    // For {10, 20, 30, 40} and 50 the rank is 2, which is index 1 and gives 20. A percentage of 0
    // gives rank 0, which is mapped to the first element instead of wrapping below zero.
    double rank = std::ceil(count * (p / 100));
    std::size_t position = rank <= 0 ? 0 : static_cast<std::size_t>(rank) - 1;
    return number_or_na(v[std::min(position, n - 1)]);
  }
  // Each element sits at the middle of its share of the range, hence the 0.5. For {10, 20, 30, 40}
  // and 50 the position is 1.5 and the result 25; for 100 it would be 3.5 and is clamped to 3, the
  // last index.
  double pos = std::clamp((p * count) / 100 - 0.5, 0.0, count - 1);
  double lo = std::floor(pos), hi = std::ceil(pos);
  const double low = v[static_cast<std::size_t>(lo)];
  // A whole position needs no neighbour, so it is answered before missing values are looked at:
  // {10, 20, 30, na} and 37.5 give position 1 and the result 20.
  if (lo == hi) return number_or_na(low);
  if (std::isnan(v[n - 1])) return Value::na();  // NaN sorts last: any NaN makes the last one NaN
  const double high = v[static_cast<std::size_t>(hi)];
  return number_or_na(low + (pos - lo) * (high - low));
}

Result<Value> percentrank(const ArrayMethodCall& c) {
  DURU_TRY_ASSIGN(Value index_value, c.required("index", 0));
  DURU_TRY_ASSIGN(double index, to_number(index_value));
  std::span<const Value> items = array_elements_ref(c.array.array());
  const std::size_t n = items.size();
  // An empty array gives na before the index is checked, as no index could be in bounds.
  if (n == 0) return Value::na();
  if (!std::isfinite(index) || std::trunc(index) != index || index < 0 || index >= static_cast<double>(n))
    return EngineError("array.percentrank() index is out of bounds");
  DURU_TRY_ASSIGN(std::vector<double> v, collect_numeric_elements(items));
  const double a = v[static_cast<std::size_t>(index)];
  // With one element the divisor n - 1 would be zero.
  if (std::isnan(a) || n == 1) return Value::na();
  // The element at the index counts itself, so k is at least 1 and the unsigned k - 1 cannot wrap.
  // In {10, 20, 30, 40, 50}, index 2 gives k = 3 and 2 * 100 / 4 = 50. Missing elements still
  // count in the divisor.
  std::uint64_t k = 0;
  for (double x : v)
    if (x <= a) ++k;  // NaN compares false, so missing values never count
  return number_or_na(static_cast<double>(k - 1) * 100 / static_cast<double>(n - 1));
}

Result<Value> abs_values(const ArrayMethodCall& c) {
  DURU_TRY_ASSIGN(std::vector<double> v, collect_numeric_elements(array_elements_ref(c.array.array())));
  std::vector<Value> out;
  out.reserve(v.size());
  // Missing elements come out as na at their own positions, in a new array.
  for (double x : v) out.push_back(number_or_na(std::fabs(x)));
  return make_array_value(std::move(out));
}

Result<Value> standardize(const ArrayMethodCall& c) {
  DURU_TRY_ASSIGN(std::vector<double> v, collect_numeric_elements(array_elements_ref(c.array.array())));
  double sum = 0;
  std::size_t count = 0;
  for (double x : v)
    if (!std::isnan(x)) {
      sum += x;
      ++count;
    }
  std::vector<Value> out;
  out.reserve(v.size());
  // With no number present there is no mean to divide for, so the result is na throughout, at the
  // same length.
  if (count == 0) {
    out.assign(v.size(), Value::na());
    return make_array_value(std::move(out));
  }
  const double mean = sum / static_cast<double>(count);
  double squares = 0;
  for (double x : v)
    if (!std::isnan(x)) squares += (x - mean) * (x - mean);
  // The deviation divides by the count, not the count - 1. For {1, 3} the mean is 2 and the
  // deviation 1, giving {-1, 1}.
  const double sd = std::sqrt(squares / static_cast<double>(count));
  // Each element keeps its position. When all numbers are equal the deviation is 0, and each of
  // them becomes 1 instead of being divided by zero.
  for (double x : v) {
    if (std::isnan(x))
      out.push_back(Value::na());
    else if (sd == 0)
      out.push_back(Value::number(1));
    else
      out.push_back(number_or_na((x - mean) / sd));
  }
  return make_array_value(std::move(out));
}

Result<std::uint64_t> read_nth(const ArrayMethodCall& c) {
  DURU_TRY_ASSIGN(std::optional<Value> nth, c.optional("nth", 0));
  if (!nth) return std::uint64_t{0};
  DURU_TRY_ASSIGN(double d, to_number(*nth));
  // Infinite and NaN values are refused along with negatives; a fraction is not an error here.
  if (!std::isfinite(d) || d < 0) return c.error("nth must be a nonnegative index");
  return saturating_to_u64(d);
}

}  // namespace

// The result has one entry per element, in order. Callers rely on this: covariance pairs entries
// by position, and percentrank and the binary searches use indices of the array itself.
Result<std::vector<double>> collect_numeric_elements(std::span<const Value> values) {
  std::vector<double> out;
  out.reserve(values.size());
  for (const Value& v : values) {
    if (v.is_number())
      out.push_back(v.as_number());
    else if (v.is_na())
      out.push_back(std::nan(""));
    else
      return EngineError("array statistic requires numeric elements");
  }
  return out;
}

Result<Value> array_statistic_by_name(std::span<const Value> values, std::string_view name, std::uint64_t nth,
                                      bool biased) {
  DURU_TRY_ASSIGN(std::vector<double> all, values_to_f64_vec(values));
  std::vector<double> v;
  v.reserve(all.size());
  for (double d : all)
    if (!std::isnan(d)) v.push_back(d);
  // This return precedes the look at the name, so an unsupported name is reported only when at
  // least one number is present.
  if (v.empty()) return Value::na();
  const std::size_t m = v.size();
  // The spread needs no order, so it is worked out before the sort that the other statistics
  // depend on.
  if (name == "variance" || name == "stdev") {
    if (!biased && m == 1) return Value::na();
    double sum = 0;
    for (double d : v) sum += d;
    const double mean = sum / static_cast<double>(m);
    double squares = 0;
    for (double d : v) squares += (d - mean) * (d - mean);
    const double variance = squares / static_cast<double>(biased ? m : m - 1);
    return number_or_na(name == "variance" ? variance : std::sqrt(variance));
  }
  std::sort(v.begin(), v.end());  // no NaN is left, so the order is strict
  if (name == "min") return nth < m ? number_or_na(v[nth]) : Value::na();
  // The test against m comes first because m - 1 - nth is unsigned and would wrap. In {3, 7, 9},
  // nth 1 gives index 1, the 7.
  if (name == "max") return nth < m ? number_or_na(v[m - 1 - nth]) : Value::na();
  if (name == "range") return number_or_na(v[m - 1] - v[0]);
  // For an even count each middle value is halved before adding, so two very large values do not
  // overflow to infinity: {1, 2, 4, 8} gives 1 + 2 = 3.
  if (name == "median")
    return number_or_na(m % 2 ? v[m / 2] : 0.5 * v[m / 2 - 1] + 0.5 * v[m / 2]);
  // The helper is given the sorted values; when it returns no mode, the result is na.
  if (name == "mode") return number_or_na(sorted_slice_mode(v).value_or(std::nan("")));
  return EngineError("unsupported array statistic: " + std::string(name));
}

// The enum value picks the branch, but the shared statistics are then chosen by the text in
// `c.method`, so the two must agree.
Result<Value> array_statistic_method(const ArrayMethodCall& c, ArrayMethod m) {
  switch (m) {
    case M::Sum:
    case M::Avg:
      return sum_or_avg(c, m);
    case M::Min:
    case M::Max: {
      DURU_TRY_ASSIGN(std::uint64_t nth, read_nth(c));
      // The biased flag has no effect on min and max; only variance and stdev read it.
      return array_statistic_by_name(array_elements_ref(c.array.array()), c.method, nth, true);
    }
    case M::Median:
    case M::Mode:
    case M::Range:
      return array_statistic_by_name(array_elements_ref(c.array.array()), c.method, 0, true);
    case M::Stdev:
    case M::Variance: {
      DURU_TRY_ASSIGN(bool biased, read_biased(c, 0));
      return array_statistic_by_name(array_elements_ref(c.array.array()), c.method, 0, biased);
    }
    case M::Covariance:
      return covariance(c);
    case M::PercentileLinearInterpolation:
    case M::PercentileNearestRank:
      return percentile(c, m);
    case M::Percentrank:
      return percentrank(c);
    case M::Abs:
      return abs_values(c);
    case M::Standardize:
      return standardize(c);
    default:
      break;
  }
  return EngineError("unsupported array method call: " + std::string(c.method));
}

}  // namespace duru
