// The volume-weighted average price bar by bar, and its session rule.
#include "builtins/ta/vwap.hpp"

#include <cmath>
#include <limits>

#include "builtins/core/call_site_state.hpp"
#include "builtins/ta/indicator_arguments.hpp"
#include "interpreter/builtin_names.hpp"
#include "interpreter/evaluator.hpp"
#include "values/coercions.hpp"

namespace duru {

namespace {

using VwapStates = CallSiteTable<VwapState>;

// Computes the volume-weighted average price along two paths with the same arithmetic:
// builtin_ta_vwap evaluates one call on the current bar, series_vwap walks whole columns. Both
// pass bars to vwap_add, which updates a VwapStep and derives average and deviation. Without an
// anchor, vwap_scan_add must fold in a bar's time before vwap_session_start can say whether that
// bar resets the sums. The per-bar path keeps a step per call site and one scan in the engine for
// its call sites; the kernel keeps both in local variables.
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

// b - a, saturated to the 64-bit range.
std::int64_t difference(std::int64_t b, std::int64_t a) {
  std::int64_t d = 0;
  if (__builtin_sub_overflow(b, a, &d)) return b > a ? kInt64Max : std::numeric_limits<std::int64_t>::min();
  return d;
}

// Adding 1 before negating keeps the smallest 64-bit value from overflowing: -5 becomes 4, then 5
// once unsigned.
std::uint64_t magnitude(std::int64_t t) {
  return t < 0 ? static_cast<std::uint64_t>(-(t + 1)) + 1 : static_cast<std::uint64_t>(t);
}

// C++ division truncates toward zero, so an inexact negative quotient is lowered by one: time -1
// over 86400000 gives day -1, not day 0.
std::int64_t floor_div(std::int64_t t, std::int64_t d) {
  std::int64_t q = t / d;
  return (t % d != 0 && (t < 0) != (d < 0)) ? q - 1 : q;
}

// The engine's session scan of the chart's bar times, folded up to bar b (rebuilt when asked for an earlier
// bar than it holds).
const VwapSessionScan* chart_scan(Engine& engine, std::uint64_t b) {
  if (b >= engine.candles.size()) return nullptr;
  VwapSessionScan& scan = engine.builtin_states.get<VwapSessionScan>();
  // The minima and maxima cannot be unfolded, so going back means starting over; a re-run of bar b
  // finds bars == b + 1 and folds nothing.
  if (scan.bars > b + 1) scan = VwapSessionScan{};
  while (scan.bars <= b) vwap_scan_add(scan, engine.candles[static_cast<std::size_t>(scan.bars)].time);
  return &scan;
}

// Adds a bar to the sums (after a reset when asked) and gives the average and deviation, or nothing while
// the volume is not above 1e-12.
struct AverageDeviation {
  double average, deviation;
};
std::optional<AverageDeviation> vwap_add(VwapStep& step, double price, double volume, bool reset) {
  if (reset) step.price_volume = step.volume = step.price_squared_volume = 0.0;
  step.volume += volume;
  step.price_squared_volume += (price * price) * volume;
  step.price_volume += price * volume;
  step.updated = true;
  // The negated test also catches a NaN sum, so after a NaN volume the result stays empty until a
  // reset clears the sums.
  if (!(step.volume > 1e-12)) return std::nullopt;
  const double average = step.price_volume / step.volume;
  // Mean of squares minus squared mean: prices 10 and 20 with volumes 1 and 3 give an average of
  // 70 / 4 = 17.5 and a variance of 1300 / 4 - 306.25 = 18.75.
  const double variance = step.price_squared_volume / step.volume - average * average;
  // Rounding can push the variance of nearly equal prices below 0, where the square root would be
  // NaN.
  return AverageDeviation{average, variance > 0.0 ? std::sqrt(variance) : 0.0};
}

Value banded(const AverageDeviation& a, double m) {
  return number_tuple({a.average, a.average + a.deviation * m, a.average - a.deviation * m});
}

}  // namespace

void vwap_scan_add(VwapSessionScan& scan, std::int64_t time) {
  if (scan.bars > 0) {
    const std::int64_t d = difference(time, scan.last);
    if (d > 0 && (scan.smallest_spacing == 0 || d < scan.smallest_spacing)) scan.smallest_spacing = d;
    // The first difference is taken whatever its sign, since the initial 0 would otherwise hide a
    // negative one.
    if (scan.bars == 1 || d > scan.largest_difference) scan.largest_difference = d;
  }
  if (magnitude(time) > scan.largest_magnitude) scan.largest_magnitude = magnitude(time);
  scan.previous = scan.last;
  scan.last = time;
  ++scan.bars;
}

bool vwap_session_start(const VwapSessionScan& scan) {
  if (scan.bars <= 1) return true;
  const std::int64_t spacing = scan.smallest_spacing;
  // The upper bound keeps 10 * spacing from overflowing.
  if (spacing > 0 && spacing <= kInt64Max / 10) {
    const std::int64_t gap = 10 * spacing;
    // The latest gap is this bar's when this bar's difference is one; any earlier one ends the rule.
    if (difference(scan.last, scan.previous) > gap) return true;
    // Hourly bars with a 48-hour gap behind them (limit 10 hours) therefore start no session at
    // midnight.
    if (scan.largest_difference > gap) return false;
  }
  std::int64_t day = 86400000;
  if (spacing > 0) {
    // A spacing that is not a multiple of 1000 is taken as seconds: 60 selects 86400, while 60000
    // keeps 86400000.
    if (spacing % 1000 != 0) day = 86400;
  } else if (scan.largest_magnitude >= 1000000000ULL && scan.largest_magnitude < 100000000000ULL) {
    day = 86400;
  }
  return floor_div(scan.last, day) != floor_div(scan.previous, day);
}

Result<Value> builtin_ta_vwap(Engine& engine, const BuiltinCall& call) {
  const Expression* source = positional_arg(call, 0);
  if (!source) return EngineError("ta.vwap() expects a source argument");
  const Expression* anchor = positional_arg(call, 1);
  const Expression* multiplier = positional_arg(call, 2);
  const Value na_result =
      multiplier ? Value::tuple({Value::na(), Value::na(), Value::na()}) : Value::na();
  VwapStates& table = state_table<VwapStates>(engine);
  // A bar that takes no step: a re-run of it drops what its earlier runs took.
  auto no_step = [&]() {
    if (VwapState* state = table.find(call.slot)) state->begin(engine.bar_index);
    return na_result;
  };

  DURU_TRY_ASSIGN(Value price_value, eval_expression(engine, *source));
  if (price_value.is_na()) return no_step();
  DURU_TRY_ASSIGN(double price, to_number(price_value));
  if (price != price) return no_step();
  Result<double> volume_number = to_number(eval_identifier(engine, kNameVolume));
  // A volume that cannot be converted becomes NaN instead of failing the call, and NaN passes the
  // negative test below.
  const double volume = volume_number ? *volume_number : std::numeric_limits<double>::quiet_NaN();
  if (volume < 0.0) return no_step();

  bool new_session = false;
  if (anchor) {
    DURU_TRY_ASSIGN(Value flag, eval_expression(engine, *anchor));
    new_session = flag.is_bool() && flag.as_bool();
  } else if (const VwapSessionScan* scan = chart_scan(engine, engine.bar_index)) {
    new_session = vwap_session_start(*scan);
  }

  // Fetched only after the source and anchor have been evaluated, so an error in either returns
  // before the sums are touched.
  VwapStep& step = table.get_or_create(call.slot).begin(engine.bar_index);
  if (anchor && !new_session && !step.updated) return na_result;  // the average starts at the first anchor
  std::optional<AverageDeviation> a = vwap_add(step, price, volume, new_session || !step.updated);
  if (!a) return na_result;
  if (!multiplier) return Value::number(a->average);
  // The multiplier is evaluated last, and not at all on bars that have no average.
  DURU_TRY_ASSIGN(double m, read_number(engine, *multiplier));
  return banded(*a, m);
}

std::vector<Value> series_vwap(std::span<const std::int64_t> times, std::span<const double> volumes,
                               std::span<const double> source, std::optional<std::span<const Value>> anchors,
                               std::optional<std::span<const double>> bands) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Value na_result = bands ? Value::tuple({Value::na(), Value::na(), Value::na()}) : Value::na();
  std::vector<Value> out(times.size(), na_result);
  VwapSessionScan scan;
  VwapStep step;
  for (std::size_t i = 0; i < times.size(); ++i) {
    // Folded in before any skip, so bars without a usable price still count towards spacings and
    // gaps.
    vwap_scan_add(scan, times[i]);
    const double price = i < source.size() ? source[i] : nan;
    const double volume = i < volumes.size() ? volumes[i] : nan;
    if (price != price || volume < 0.0) continue;
    bool reset = !step.updated;
    if (anchors) {
      const Value* anchor = i < anchors->size() ? &(*anchors)[i] : nullptr;
      if (anchor && anchor->is_bool()) {
        if (!anchor->as_bool() && !step.updated) continue;
        reset = anchor->as_bool();
      } else if (!step.updated) {
        continue;
      }
    } else {
      reset = reset || vwap_session_start(scan);
    }
    std::optional<AverageDeviation> a = vwap_add(step, price, volume, reset);
    if (!a) continue;
    if (!bands)
      out[i] = Value::number(a->average);
    else
      out[i] = banded(*a, i < bands->size() ? (*bands)[i] : nan);
  }
  return out;
}

void register_vwap(BuiltinHandlerTable& table) { table.set(HandlerId::builtin_ta_vwap, builtin_ta_vwap); }

}  // namespace duru
