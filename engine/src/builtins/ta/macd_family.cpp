// MACD, TSI and the Schaff trend cycle bar by bar, and the column averages they share.
#include "builtins/ta/macd_family.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "builtins/ta/indicator_arguments.hpp"
#include "builtins/ta/kernel_columns.hpp"
#include "interpreter/argument_eval.hpp"
#include "values/coercions.hpp"

namespace duru {

namespace {

using MacdStates = CallSiteTable<MacdState>;

// Ranges and denominators no larger than this are treated as zero, to avoid dividing by rounding
// noise.
constexpr double kTiny = 1e-12;
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// The momentum column (NaN first, then x[i] - x[i - 1]) and its absolute values.
struct Momenta {
  std::vector<double> momentum, absolute;
};
// For 10, 12, 11 the momentum is NaN, 2, -1 and its absolute values are NaN, 2, 1. A NaN at i
// spoils the differences at i and i + 1 only.
Momenta momenta_of(std::span<const double> x) {
  Momenta m{nan_column(x.size()), nan_column(x.size())};
  for (std::size_t i = 1; i < x.size(); ++i) {
    m.momentum[i] = x[i] - x[i - 1];
    m.absolute[i] = std::fabs(m.momentum[i]);
  }
  return m;
}

// Both columns smoothed by the short length and then by the long one.
Momenta double_smoothed(const Momenta& m, std::uint64_t short_length, std::uint64_t long_length) {
  // The outer average skips the NaN entries that the inner one leaves while it warms up. With a
  // clean column and lengths 13 and 25, the inner starts at index 13 and the outer at index 37,
  // the 38th value.
  return {series_ema(series_ema(m.momentum, short_length), long_length),
          series_ema(series_ema(m.absolute, short_length), long_length)};
}

}  // namespace

std::vector<double> series_ema(std::span<const double> column, std::uint64_t n) {
  std::vector<double> out(column.size(), kNan);
  if (n == 0) return out;
  // One step is carried through the whole column, so entries must be fed in order, oldest first.
  // Positions for which smoothing_step returns nothing keep their NaN.
  SmoothingStep step;
  for (std::size_t i = 0; i < column.size(); ++i)
    if (std::optional<double> v = smoothing_step(step, column[i], n, SmoothingVariant::Ema)) out[i] = *v;
  return out;
}

std::vector<double> series_self_stochastic(std::span<const double> column, std::uint64_t n) {
  std::vector<double> out(column.size(), kNan);
  if (n == 0 || column.size() < n) return out;
  for (std::size_t i = static_cast<std::size_t>(n - 1); i < column.size(); ++i) {
    // Starting from the infinities lets the first value replace both; highest is initialised from
    // lowest, so their order in this declaration matters.
    double lowest = std::numeric_limits<double>::infinity(), highest = -lowest;
    bool any_nan = false;
    for (std::size_t k = i + 1 - static_cast<std::size_t>(n); k <= i; ++k) {
      const double x = column[k];
      if (x != x) {
        any_nan = true;
        break;
      }
      lowest = std::min(lowest, x);
      highest = std::max(highest, x);
    }
    if (any_nan) continue;
    const double range = highest - lowest;
    // The window 2, 6, 5 has range 4 and gives (5 - 2) / 4 * 100 = 75. A flat window gives 0, and
    // so does a NaN range, which arises when every value is the same infinity.
    out[i] = range != range || std::fabs(range) <= kTiny ? 0.0 : (column[i] - lowest) / range * 100.0;
  }
  return out;
}

std::vector<Value> series_macd(std::span<const double> column, std::uint64_t fast, std::uint64_t slow,
                               std::uint64_t signal) {
  if (fast == 0 || slow == 0 || signal == 0) return na_tuple_column(column.size(), 3);
  // The line is NaN until both averages have a value, and the signal average skips those entries.
  // On a clean column with lengths 12, 26 and 9 the line starts at the 26th position and the
  // signal at the 34th.
  const std::vector<double> line = column_difference(series_ema(column, fast), series_ema(column, slow));
  const std::vector<double> signal_line = series_ema(line, signal);
  std::vector<Value> out;
  out.reserve(column.size());
  for (std::size_t i = 0; i < column.size(); ++i)
    out.push_back(number_tuple({line[i], signal_line[i], line[i] - signal_line[i]}));
  return out;
}

std::vector<double> series_tsi(std::span<const double> column, std::uint64_t short_length, std::uint64_t long_length) {
  std::vector<double> out = nan_column(column.size());
  if (column.size() < 2 || short_length == 0 || long_length == 0) return out;
  const Momenta smoothed = double_smoothed(momenta_of(column), short_length, long_length);
  for (std::size_t i = 0; i < column.size(); ++i) {
    const double g = smoothed.momentum[i], l = smoothed.absolute[i];
    // The comparison is also false for a NaN l, so a missing denominator leaves NaN without a test
    // of its own. With g = 0.5 and l = 2 the result is 25.
    if (g == g && std::fabs(l) > kTiny) out[i] = g * 100.0 / l;
  }
  return out;
}

std::vector<double> column_difference(std::span<const double> a, std::span<const double> b) {
  // Sizing by the shorter input keeps both reads inside their columns.
  std::vector<double> out(std::min(a.size(), b.size()));
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = a[i] - b[i];
  return out;
}

// Advances the three averages kept for this call site by one bar. They form a chain in which each
// stage returns na until it is seeded, so later stages receive no value before then; the order of
// the steps decides the warm-up.
Result<Value> builtin_ta_macd(Engine& engine, const BuiltinCall& call) {
  static constexpr const char* kMessages[] = {"ta.macd() expects a source argument", "ta.macd() expects a fast length",
                                              "ta.macd() expects a slow length", "ta.macd() expects a signal length"};
  DURU_TRY_ASSIGN(auto a, required_positional(call, kMessages));
  // The source is read before the lengths, so on an na source the lengths are not evaluated and
  // their errors do not appear.
  DURU_TRY_ASSIGN(double x, read_number(engine, *a[0]));
  MacdStates& table = state_table<MacdStates>(engine);
  if (x != x) {
    // An na source takes no step; a re-run of the bar that turned na drops what earlier runs took.
    if (MacdState* state = table.find(call.slot)) state->begin(engine.bar_index);
    return Value::na();
  }
  DURU_TRY_ASSIGN(std::uint64_t fast_n, read_length(engine, call, *a[1]));
  DURU_TRY_ASSIGN(std::uint64_t slow_n, read_length(engine, call, *a[2]));
  DURU_TRY_ASSIGN(std::uint64_t signal_n, read_length(engine, call, *a[3]));
  if (fast_n == 0 || slow_n == 0 || signal_n == 0) return Value::na();
  MacdStep& step = table.get_or_create(call.slot).begin(engine.bar_index);
  // A new step has lengths of 0, which cannot match here because zero lengths have already
  // returned, so this also sets up the first use. Changing any one length discards all three
  // averages, as the signal is built on the other two.
  if (step.fast_length != fast_n || step.slow_length != slow_n || step.signal_length != signal_n)
    step = MacdStep{fast_n, slow_n, signal_n, {}, {}, {}};
  std::optional<double> fast = smoothing_step(step.fast, x, fast_n, SmoothingVariant::Ema);
  // Returning here is what keeps x from the slow average until the fast one is seeded. With
  // lengths 12 and 26 the slow one takes its first value on bar 12 and is seeded on bar 37.
  if (!fast) return Value::na();
  std::optional<double> slow = smoothing_step(step.slow, x, slow_n, SmoothingVariant::Ema);
  if (!slow) return Value::na();
  const double line = *fast - *slow;
  // The signal averages the line, not the source, so its count starts on the bar where the slow
  // average is seeded.
  std::optional<double> signal = smoothing_step(step.signal, line, signal_n, SmoothingVariant::Ema);
  if (!signal) return Value::na();
  return Value::tuple({Value::number(line), Value::number(*signal), Value::number(line - *signal)});
}

Result<Value> builtin_ta_tsi(Engine& engine, const BuiltinCall& call) {
  static constexpr const char* kMessages[] = {"ta.tsi() expects a source argument",
                                              "ta.tsi() expects a short length argument",
                                              "ta.tsi() expects a long length argument"};
  DURU_TRY_ASSIGN(auto a, required_positional(call, kMessages));
  DURU_TRY_ASSIGN(std::uint64_t short_n, read_length(engine, call, *a[1]));
  DURU_TRY_ASSIGN(std::uint64_t long_n, read_length(engine, call, *a[2]));
  if (short_n == 0 || long_n == 0) return Value::na();
  DURU_TRY_ASSIGN(auto values, history_numbers(engine, *a[0]));
  // One momentum needs two values. The check also ensures that the columns read with back() below
  // are not empty.
  if (!values || values->size() < 2) return Value::na();
  const Momenta smoothed = double_smoothed(momenta_of(*values), short_n, long_n);
  const double g = smoothed.momentum.back(), l = smoothed.absolute.back();
  // The separate NaN test on l is needed because a NaN is not caught by the <= comparison.
  if (g != g || l != l || std::fabs(l) <= kTiny) return Value::na();
  return number_or_na(g * 100.0 / l);
}

// Recomputes a chain over the whole kept history: fast minus slow average, stochastic, smoothing,
// then stochastic and smoothing again, keeping only the last entry.
Result<Value> builtin_ta_stc(Engine& engine, const BuiltinCall& call) {
  static constexpr const char* kMessages[] = {
      "ta.stc() expects a source argument",          "ta.stc() expects a fast length argument",
      "ta.stc() expects a slow length argument",     "ta.stc() expects a cycle length argument",
      "ta.stc() expects a first smoothing length argument", "ta.stc() expects a second smoothing length argument"};
  DURU_TRY_ASSIGN(auto a, required_positional(call, kMessages));
  std::uint64_t lengths[5];
  for (std::size_t k = 0; k < 5; ++k) {
    // The source is argument 0, hence k + 1. All five lengths are read before any is tested for 0,
    // so an error in a later one is returned even when an earlier one is 0.
    DURU_TRY_ASSIGN(lengths[k], read_length(engine, call, *a[k + 1]));
  }
  for (std::uint64_t n : lengths)
    if (n == 0) return Value::na();
  DURU_TRY_ASSIGN(auto values, history_numbers(engine, *a[0]));
  if (!values) return Value::na();
  const std::vector<double> line = column_difference(series_ema(*values, lengths[0]), series_ema(*values, lengths[1]));
  // The cycle length serves both stochastics, and each stage delays the first result. With lengths
  // 23, 50, 10, 3 and 3 the line starts at the 50th value, this column at the 61st and the final
  // result at the 72nd.
  const std::vector<double> d = series_ema(series_self_stochastic(line, lengths[2]), lengths[3]);
  const std::vector<double> result = series_ema(series_self_stochastic(d, lengths[2]), lengths[4]);
  // The empty test guards back(), which needs at least one element.
  return result.empty() ? Value::na() : number_or_na(result.back());
}

void register_macd_family(BuiltinHandlerTable& table) {
  table.set(HandlerId::builtin_ta_macd, builtin_ta_macd);
  table.set(HandlerId::builtin_ta_tsi, builtin_ta_tsi);
  table.set(HandlerId::builtin_ta_stc, builtin_ta_stc);
}

}  // namespace duru
