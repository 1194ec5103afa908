// Standard deviation, variance and mean absolute deviation bar by bar.
#include "builtins/ta/dispersion.hpp"

#include <cmath>
#include <span>

#include "builtins/core/argument_windows.hpp"
#include "builtins/ta/indicator_arguments.hpp"
#include "builtins/ta/kernel_columns.hpp"
#include "interpreter/argument_eval.hpp"
#include "interpreter/evaluator.hpp"
#include "values/coercions.hpp"

namespace duru {

namespace {

using Window = std::optional<std::vector<double>>;

// The two missing-argument texts of one builtin, so that stdev, variance and dev can share the
// argument check while each reports its own wording.
struct Messages {
  const char* source;
  const char* length;
};

// The source and length expressions, checked before anything is evaluated.
Result<std::array<const Expression*, 2>> source_and_length(std::span<const CallArg> args, const Messages& m) {
  // A named array is needed here: required_positional deduces the number of required arguments, 2,
  // from its size, and so the size of the returned array.
  const char* const messages[] = {m.source, m.length};
  return required_positional(args, messages);
}

// Needs a non-empty window, since an empty one would divide by zero; the callers get theirs from
// plain_window, which turns a length of 0 away first.
double mean_of(const std::vector<double>& window) {
  double sum = 0.0;
  for (double x : window) sum += x;
  return sum / static_cast<double>(window.size());
}

// The window of n values of the source with no na in it, or nothing (also for a length of 0).
Result<Window> plain_window(Engine& engine, std::span<const CallArg> args, const Messages& m) {
  DURU_TRY_ASSIGN(auto a, source_and_length(args, m));
  // The length is read before the source, so a length of 0 gives nothing without the source window
  // being collected.
  DURU_TRY_ASSIGN(std::uint64_t n, read_length(engine, *a[1]));
  if (n == 0) return Window();
  DURU_TRY_ASSIGN(Window w, collect_expression_window(engine, *a[0], n));
  if (!w) return Window();
  // A NaN is the only value unequal to itself; one of them anywhere drops the whole window, so the
  // callers never average over a gap.
  for (double x : *w)
    if (x != x) return Window();
  return w;
}

}  // namespace

// Works from the current value x and the n - 1 values before it, kept apart, instead of going
// through plain_window. An na in the window is therefore not filtered out but carried through the
// sums into the result.
Result<Value> builtin_ta_stdev(Engine& engine, const BuiltinCall& call) {
  DURU_TRY_ASSIGN(auto a, source_and_length(call.args, {"ta.stdev() expects a source argument",
                                                        "ta.stdev() expects a length argument"}));
  DURU_TRY_ASSIGN(std::uint64_t n, read_length(engine, call, *a[1]));
  // This return also protects the n - 1 below, which would wrap to a huge count for an unsigned 0.
  if (n == 0) return Value::na();
  bool biased = true;
  if (const Expression* flag = positional_arg(call, 2)) {
    DURU_TRY_ASSIGN(Value v, eval_expression(engine, *flag));
    // Only the Bool false selects the n - 1 divisor. A missing argument, na or a number such as 0
    // leaves the result biased.
    biased = !(v.is_bool() && !v.as_bool());
  }
  DURU_TRY_ASSIGN(double x, read_number(engine, *a[0]));
  DURU_TRY_ASSIGN(std::span<const Value> past, source_history(engine, *a[0]));
  // Too little history for a full window gives na; a shorter window is not averaged in its place.
  // With n = 1 nothing is needed from the past.
  if (past.size() < n - 1) return Value::na();
  std::vector<double> window;
  window.reserve(static_cast<std::size_t>(n - 1));
  for (const Value& v : past.last(static_cast<std::size_t>(n - 1))) {
    DURU_TRY_ASSIGN(double h, to_number(v));
    window.push_back(h);
  }
  double sum = 0.0;
  for (double h : window) sum += h;
  // The current value is added last, which keeps the sum oldest first. Floating-point addition
  // depends on order, so regrouping these terms can change the last digits of the result.
  const double mean = (sum + x) / static_cast<double>(n);
  double squares = (x - mean) * (x - mean);
  for (double h : window) squares += (h - mean) * (h - mean);
  // For the values 2, 4 and 6 the mean is 4 and the squares add up to 8: biased gives sqrt(8 / 3),
  // about 1.633, and unbiased gives sqrt(8 / 2) = 2. With n = 1 the divisor stays 1, as n - 1
  // would be zero.
  const double divisor = biased || n == 1 ? static_cast<double>(n) : static_cast<double>(n - 1);
  return Value::number(std::sqrt(squares / divisor));
}

Result<Value> builtin_ta_variance(Engine& engine, const BuiltinCall& call) {
  DURU_TRY_ASSIGN(Window w, plain_window(engine, call.args,
                                         {"ta.variance() expects a source argument",
                                          "ta.variance() expects a length argument"}));
  if (!w) return Value::na();
  const double mean = mean_of(*w);
  double squares = 0.0;
  for (double x : *w) squares += (x - mean) * (x - mean);
  // The window has no NaN, but an infinite value makes x - mean NaN, and number_or_na turns that
  // into na.
  return number_or_na(squares / static_cast<double>(w->size()));
}

Result<Value> builtin_ta_dev(Engine& engine, const BuiltinCall& call) {
  DURU_TRY_ASSIGN(Window w, plain_window(engine, call.args,
                                         {"ta.dev() expects a source argument", "ta.dev() expects a length argument"}));
  if (!w) return Value::na();
  const double mean = mean_of(*w);
  double spread = 0.0;
  // Absolute distances keep values above and below the mean from cancelling out: 2, 4 and 6 give 2
  // + 0 + 2 = 4, and 4 / 3 is about 1.333.
  for (double x : *w) spread += std::fabs(x - mean);
  return number_or_na(spread / static_cast<double>(w->size()));
}

std::vector<double> series_variance(std::span<const double> column, std::uint64_t n, bool biased) {
  std::vector<double> out = nan_column(column.size());
  // Past this check n is between 1 and the column size, so the cast loses nothing and w - 1 cannot
  // wrap.
  if (!length_fits(n, column.size())) return out;
  const std::size_t w = static_cast<std::size_t>(n);
  // The last branch covers an unbiased length of 1, where n - 1 would be zero; a single finite
  // value then has variance 0 and not NaN.
  const double divisor = biased ? static_cast<double>(n) : n > 1 ? static_cast<double>(n - 1) : 1.0;
  for (std::size_t i = w - 1; i < column.size(); ++i) {
    if (!window_is_clean(column, i, w)) continue;
    // Adding 1 before subtracting w keeps the unsigned index from dropping below zero: i = 2 with
    // w = 3 starts at 0.
    std::span<const double> window = column.subspan(i + 1 - w, w);
    double sum = 0.0;
    for (double x : window) sum += x;
    const double mean = sum / static_cast<double>(n);
    double squares = 0.0;
    for (double x : window) squares += (x - mean) * (x - mean);
    out[i] = squares / divisor;
  }
  return out;
}

std::vector<double> series_stdev(std::span<const double> column, std::uint64_t n, bool biased) {
  std::vector<double> out = series_variance(column, n, biased);
  // The square root of NaN is NaN, so positions without a variance stay without a deviation.
  for (double& x : out) x = std::sqrt(x);
  return out;
}

std::vector<double> series_dev(std::span<const double> column, std::uint64_t n) {
  std::vector<double> out = nan_column(column.size());
  if (!length_fits(n, column.size())) return out;
  const std::size_t w = static_cast<std::size_t>(n);
  for (std::size_t i = w - 1; i < column.size(); ++i) {
    // A NaN blanks only the windows that contain it; results resume once it is more than w - 1
    // positions back.
    if (!window_is_clean(column, i, w)) continue;
    std::span<const double> window = column.subspan(i + 1 - w, w);
    double sum = 0.0;
    for (double x : window) sum += x;
    const double mean = sum / static_cast<double>(n);
    double spread = 0.0;
    for (double x : window) spread += std::fabs(x - mean);
    out[i] = spread / static_cast<double>(n);
  }
  return out;
}

void register_dispersion(BuiltinHandlerTable& table) {
  table.set(HandlerId::builtin_ta_stdev, builtin_ta_stdev);
  table.set(HandlerId::builtin_ta_variance, builtin_ta_variance);
  table.set(HandlerId::builtin_ta_dev, builtin_ta_dev);
}

}  // namespace duru
