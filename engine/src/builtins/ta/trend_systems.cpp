// Supertrend, parabolic SAR and the directional movement index bar by bar.
#include "builtins/ta/trend_systems.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

#include "builtins/core/argument_windows.hpp"
#include "builtins/ta/indicator_arguments.hpp"
#include "builtins/ta/series_kernels.hpp"
#include "builtins/ta/true_range_bands.hpp"
#include "interpreter/builtin_names.hpp"
#include "interpreter/evaluator.hpp"
#include "values/coercions.hpp"

namespace duru {

namespace {

using SupertrendStates = CallSiteTable<SupertrendState>;
using SarStates = CallSiteTable<SarState>;
using DmiStates = CallSiteTable<DmiState>;

// Absolute tolerance, not scaled by price. It compares stored bands and SAR parameters with values
// normally copied or read unchanged, where a match differs by exactly 0.
constexpr double kEpsilon = 2.220446049250313e-16;       // 2^-52
// Relative tolerance: directional_movement multiplies it by the largest price magnitude of the two
// bars, so near a price of 100 it is about 4.4e-14.
constexpr double kMoveTolerance = 4.440892098500626e-16;  // 2^-51
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

Result<double> series_number(Engine& engine, NameId name) { return to_number(eval_identifier(engine, name)); }

// Zero is accepted. An increment of 0 means a new extreme adds nothing to the acceleration.
bool valid_sar_parameter(double x) { return std::isfinite(x) && x >= 0.0; }

// An absent price and a NaN or infinite one are treated alike, so sar_step needs a single test for
// both.
bool usable(const OptionalPrice& p) { return p.present && std::isfinite(p.value); }

OptionalPrice price(double value) { return OptionalPrice{true, value}; }

}  // namespace

// The fields not set here keep their defaults, so has_sar is false and the next step has to seed
// the SAR instead of continuing one.
SarStep new_sar_step(double start, double increment, double maximum) {
  SarStep s;
  s.start = start;
  s.increment = increment;
  s.maximum = maximum;
  s.last_result = kNan;
  return s;
}

// Projects the old SAR toward the extreme, checks the projection against this bar for a reversal,
// then limits it by the earlier bars' lows or highs. Example with start 0.02: bar 0 has high 10,
// low 8, close 9 and bar 1 has high 11, low 9, close 10.5. Bar 1 rises, so the extreme is 11 and
// the SAR starts at 8; the candidate is (11 - 8) * 0.02 + 8 = 8.06, and the limit at the previous
// low brings it back to 8.
double sar_step(SarStep& s, std::uint64_t b, const SarPrices& p) {
  // Without this return a second call on the bar would project from the SAR already advanced and
  // could raise the acceleration twice.
  if (s.has_last_bar && s.last_bar == b) return s.last_result;
  s.has_last_bar = true;
  s.last_bar = b;
  // A bar with an unusable price gives NaN but leaves the SAR, extreme and acceleration as they
  // were, so a started SAR resumes from them on the next good bar. The bar is already recorded, so
  // repeating it returns the same NaN.
  if (b == 0 || !std::isfinite(p.high) || !std::isfinite(p.low) || !std::isfinite(p.close) ||
      !usable(p.previous_close) || !usable(p.previous_high) || !usable(p.previous_low)) {
    s.last_result = kNan;
    return kNan;
  }
  // Remembered before seeding: on the seeding bar the extreme is taken from that same bar, so it
  // must not count as a new extreme that raises the acceleration.
  const bool had_sar = s.has_sar;
  double extreme = s.extreme, acceleration = s.acceleration, sar = s.sar;
  bool rising = s.direction == SarDirection::Rising;
  if (!had_sar) {
    if (b != 1) {
      s.last_result = kNan;
      return kNan;
    }
    // An unchanged close counts as falling, which seeds the extreme with this bar's low and the
    // SAR with the previous high.
    rising = p.close > p.previous_close.value;
    extreme = rising ? p.high : p.low;
    sar = rising ? p.previous_low.value : p.previous_high.value;
    acceleration = s.start;
  }
  // Uses the extreme and acceleration from before this bar. Updating them first would let the
  // bar's own high or low move the level it is tested against.
  double candidate = (extreme - sar) * acceleration + sar;
  if (rising) {
    // Reversal to falling. With SAR 95, extreme 110 and acceleration 0.1 the candidate is 96.5; a
    // bar with high 100 and low 96 falls below it, so the SAR jumps to max(100, 110) = 110, the
    // extreme becomes 96 and the acceleration returns to start.
    if (candidate > p.low) {
      candidate = std::max(p.high, extreme);
      extreme = p.low;
      acceleration = s.start;
      rising = false;
    } else if (had_sar && p.high > extreme) {
      // The cap applies to the sum, so 0.19 + 0.02 with a maximum of 0.2 gives 0.2. When the
      // maximum is below start, the first new extreme lowers the acceleration to the maximum.
      acceleration = std::min(acceleration + s.increment, s.maximum);
      extreme = p.high;
    }
  } else {
    // Mirror of the rising case: a high above the candidate turns the trend up and moves the SAR
    // to the lower of this bar's low and the old extreme.
    if (p.high > candidate) {
      candidate = std::min(p.low, extreme);
      extreme = p.high;
      acceleration = s.start;
      rising = true;
    } else if (had_sar && p.low < extreme) {
      acceleration = std::min(acceleration + s.increment, s.maximum);
      extreme = p.low;
    }
  }
  // Tests the direction after any reversal, so a SAR that has just jumped is limited on its new
  // side. A rising SAR may not exceed the lows of the two bars before, and a falling one may not
  // be under their highs. Bar 1 has no second bar back, and a non-finite price there is skipped.
  if (rising) {
    sar = std::min(candidate, p.previous_low.value);
    if (b >= 2 && usable(p.low_two_back)) sar = std::min(sar, p.low_two_back.value);
  } else {
    sar = std::max(candidate, p.previous_high.value);
    if (b >= 2 && usable(p.high_two_back)) sar = std::max(sar, p.high_two_back.value);
  }
  s.has_sar = true;
  s.sar = sar;
  s.extreme = extreme;
  s.acceleration = acceleration;
  s.direction = rising ? SarDirection::Rising : SarDirection::Falling;
  s.last_result = sar;
  return sar;
}

// At most one side is nonzero. From high 10 and low 8 to high 12 and low 7, up is 2 and down is 1,
// giving (2, 0); equal moves give (0, 0). A NaN price makes the deciding comparisons false, so the
// result is (0, 0) and not NaN.
std::pair<double, double> directional_movement(double previous_high, double high, double previous_low, double low) {
  const double up = high - previous_high;
  const double down = previous_low - low;
  double largest = 0.0;
  bool any = false;
  for (double x : {previous_high, high, previous_low, low}) {
    // Skips NaN, which would otherwise stick as the largest magnitude when it came first.
    if (x != x) continue;
    if (!any || std::fabs(x) > largest) largest = std::fabs(x);
    any = true;
  }
  const double tolerance = kMoveTolerance * largest;
  if (up > 0.0 && up > down + tolerance) return {up, 0.0};
  return {0.0, down > 0.0 && up + tolerance < down ? down : 0.0};
}

// With high 12, low 8, ATR 2 and factor 3 the middle is 10 and the basic bands are 16 and 4. On a
// first step with close 11 the supertrend is 16 and the direction 1. All stored values are read
// before they are overwritten at the end, and that order must stay.
std::pair<double, double> supertrend_bands_step(SupertrendStep& s, double high, double low, double close, double atr,
                                                double factor) {
  const double middle = (high + low) * 0.5;
  const double basic_upper = middle + factor * atr;
  const double basic_lower = middle - factor * atr;
  const double previous_close = s.has_close ? s.close : close;
  // The upper band may fall but rises only after the previous close went above it: with 16 stored
  // and a basic band of 17, a previous close of 11 keeps 16 and one of 16.5 takes 17. The lower
  // band mirrors this, rising freely and falling only after a close below it.
  const double upper = s.has_upper && !(basic_upper < s.upper || previous_close > s.upper) ? s.upper : basic_upper;
  const double lower = s.has_lower && !(basic_lower > s.lower || previous_close < s.lower) ? s.lower : basic_lower;
  // Compares the old supertrend with the old upper band, since this bar's band may have moved. On
  // the first step both fall back to the new upper band, so the upper branch is taken.
  const double prior = s.has_supertrend ? s.supertrend : upper;
  const double reference = s.has_upper ? s.upper : upper;
  double supertrend;
  if (std::fabs(prior - reference) <= kEpsilon)  // it was on the upper band
    supertrend = upper >= close ? upper : lower;
  else
    supertrend = lower <= close ? lower : upper;
  // Compares with this bar's upper band, so if the two bands coincide the direction is 1.
  const double direction = std::fabs(supertrend - upper) <= kEpsilon ? 1.0 : -1.0;
  s.has_upper = s.has_lower = s.has_supertrend = s.has_close = true;
  s.upper = upper;
  s.lower = lower;
  s.supertrend = supertrend;
  s.close = close;
  return {supertrend, direction};
}

// Smoothed movements 2 and 1 over a range of 4 give DI values 50 and 25, and DX = 25 * 100 / 75,
// about 33.3.
DirectionalIndex directional_index(double plus_movement, double minus_movement, double true_range) {
  const double plus = true_range == 0.0 ? 0.0 : plus_movement * 100.0 / true_range;
  const double minus = true_range == 0.0 ? 0.0 : minus_movement * 100.0 / true_range;
  const double sum = plus + minus;
  return {plus, minus, sum == 0.0 ? 0.0 : std::fabs(plus - minus) * 100.0 / sum};
}

Result<Value> builtin_ta_supertrend(Engine& engine, const BuiltinCall& call) {
  const char* const missing_period = "ta.supertrend() expects atr period";
  const Expression* factor_arg = positional_arg(call, 0);
  if (!factor_arg) return EngineError(missing_period);
  DURU_TRY_ASSIGN(double factor, read_number(engine, *factor_arg));
  const Expression* period_arg = positional_arg(call, 1);
  if (!period_arg) return EngineError(missing_period);
  DURU_TRY_ASSIGN(std::uint64_t period, read_length(engine, call, *period_arg));
  if (period == 0) return Value::na();
  DURU_TRY_ASSIGN(double high, series_number(engine, kNameHigh));
  DURU_TRY_ASSIGN(double low, series_number(engine, kNameLow));
  DURU_TRY_ASSIGN(double close, series_number(engine, kNameClose));
  DURU_TRY_ASSIGN(double range, current_true_range(engine));

  // Opened after the arguments and prices have been read, so an error in any of them returns
  // before the state advances.
  SupertrendStep& s = call_site_state<SupertrendStates>(engine, call).begin(engine.bar_index);
  // A new period drops the bands along with the average, since they were built from the old ATR.
  if (s.period != period) {
    s = SupertrendStep();
    s.period = period;
  }
  std::optional<double> atr = smoothing_step(s.atr, range, period, SmoothingVariant::Rma, NaInput::Taken);
  // Returns before the bands are touched, so the first bands are built from the first available
  // ATR.
  if (!atr) return Value::na();

  const auto [supertrend, direction] = supertrend_bands_step(s, high, low, close, *atr, factor);
  return Value::tuple({Value::number(supertrend), Value::number(direction)});
}

Result<Value> builtin_ta_sar(Engine& engine, const BuiltinCall& call) {
  static constexpr const char* kMessages[] = {"ta.sar() expects a start argument",
                                              "ta.sar() expects an increment argument",
                                              "ta.sar() expects a maximum argument"};
  DURU_TRY_ASSIGN(auto a, required_positional(call, kMessages));
  DURU_TRY_ASSIGN(double start, read_number(engine, *a[0]));
  DURU_TRY_ASSIGN(double increment, read_number(engine, *a[1]));
  DURU_TRY_ASSIGN(double maximum, read_number(engine, *a[2]));
  // Returns before the call site's state is opened, so a bar with an invalid parameter leaves the
  // running SAR alone.
  if (!valid_sar_parameter(start) || !valid_sar_parameter(increment) || !valid_sar_parameter(maximum))
    return Value::na();
  const std::uint64_t b = engine.bar_index;
  if (b >= engine.candles.size()) return EngineError("ta.sar() current candle is unavailable");

  // Prices of bars before the first candle stay marked absent, which sar_step tests for instead of
  // reading their default 0.
  SarPrices p;
  const Candle& bar = engine.candles[static_cast<std::size_t>(b)];
  p.high = bar.high;
  p.low = bar.low;
  p.close = bar.close;
  if (b > 0) {
    const Candle& previous = engine.candles[static_cast<std::size_t>(b - 1)];
    p.previous_close = price(previous.close);
    p.previous_high = price(previous.high);
    p.previous_low = price(previous.low);
  }
  if (b >= 2) {
    const Candle& before = engine.candles[static_cast<std::size_t>(b - 2)];
    p.high_two_back = price(before.high);
    p.low_two_back = price(before.low);
  }

  auto make = [&] { return SarState(new_sar_step(start, increment, maximum)); };
  SarStep& s = call_site_state<SarStates>(engine, call, call.call_id, make).begin(b);
  // The state holds an acceleration built from its own parameters, so a changed parameter discards
  // it entirely.
  if (std::fabs(s.start - start) > kEpsilon || std::fabs(s.increment - increment) > kEpsilon ||
      std::fabs(s.maximum - maximum) > kEpsilon)
    s = new_sar_step(start, increment, maximum);
  return number_or_na(sar_step(s, b, p));
}

Result<Value> builtin_ta_dmi(Engine& engine, const BuiltinCall& call) {
  static constexpr const char* kMessages[] = {"ta.dmi() expects DI length", "ta.dmi() expects ADX smoothing length"};
  DURU_TRY_ASSIGN(auto a, required_positional(call, kMessages));
  DURU_TRY_ASSIGN(std::uint64_t n, read_length(engine, call, *a[0]));
  DURU_TRY_ASSIGN(std::uint64_t m, read_length(engine, call, *a[1]));
  if (n == 0 || m == 0) return Value::na();
  using Window = std::optional<std::vector<double>>;
  // Two entries, the previous bar at index 0 and the current one at index 1. A missing window
  // returns na before the state is opened, so the averages take nothing for that bar.
  DURU_TRY_ASSIGN(Window highs, collect_named_series_window(engine, kNameHigh, 2));
  if (!highs) return Value::na();
  DURU_TRY_ASSIGN(Window lows, collect_named_series_window(engine, kNameLow, 2));
  if (!lows) return Value::na();
  DURU_TRY_ASSIGN(Window closes, collect_named_series_window(engine, kNameClose, 2));
  if (!closes) return Value::na();
  const double high = (*highs)[1], low = (*lows)[1], previous_close = (*closes)[0];
  const auto [plus_move, minus_move] = directional_movement((*highs)[0], high, (*lows)[0], low);
  const double range = true_range_of(high, low, previous_close);

  DmiStep& s = call_site_state<DmiStates>(engine, call).begin(engine.bar_index);
  if (s.di_length != n || s.adx_smoothing != m) s = DmiStep{n, m, {}, {}, {}, {}};
  // All three averages are stepped before any is tested. Returning between them would leave some a
  // bar behind the others.
  std::optional<double> plus = smoothing_step(s.plus, plus_move, n, SmoothingVariant::Rma, NaInput::Taken);
  std::optional<double> minus = smoothing_step(s.minus, minus_move, n, SmoothingVariant::Rma, NaInput::Taken);
  std::optional<double> true_range = smoothing_step(s.range, range, n, SmoothingVariant::Rma, NaInput::Taken);
  if (!plus || !minus || !true_range) return Value::na();
  const DirectionalIndex di = directional_index(*plus, *minus, *true_range);
  // Fed from the first bar that has a DX, so the ADX starts later than the DIs. Called on every
  // bar with lengths 2 and 3, the movements of bars 1 and 2 give the first DIs on bar 2, and the
  // DX of bars 2 to 4 gives the first ADX on bar 4; until then the third member is na.
  std::optional<double> adx = smoothing_step(s.adx, di.dx, m, SmoothingVariant::Rma, NaInput::Taken);
  return Value::tuple({Value::number(di.plus), Value::number(di.minus), adx ? Value::number(*adx) : Value::na()});
}

std::vector<Value> series_supertrend(const BarColumns& bars, double factor, std::uint64_t period) {
  const std::size_t size = bars.size();
  std::vector<Value> out = na_tuple_column(size, 2);
  if (!std::isfinite(factor) || size == 0 || period == 0) return out;
  // The flag gives bar 0 a range of high - low, so it counts toward the first average.
  const std::vector<double> atr = series_rma(series_true_range(bars, true), period);
  SupertrendStep s;
  for (std::size_t i = 0; i < size; ++i) {
    // Skips the bar without stepping, so the bands carry over a gap in the ATR unchanged.
    if (atr[i] != atr[i]) continue;
    const auto [supertrend, direction] =
        supertrend_bands_step(s, bars.high[i], bars.low[i], bars.close[i], atr[i], factor);
    out[i] = Value::tuple({Value::number(supertrend), Value::number(direction)});
  }
  return out;
}

std::vector<double> series_sar(const BarColumns& bars, double start, double increment, double maximum) {
  std::vector<double> out = nan_column(bars.size());
  SarStep s = new_sar_step(start, increment, maximum);
  for (std::size_t i = 0; i < out.size(); ++i) {
    SarPrices p;
    p.high = bars.high[i];
    p.low = bars.low[i];
    p.close = bars.close[i];
    if (i >= 1) {
      p.previous_close = price(bars.close[i - 1]);
      p.previous_high = price(bars.high[i - 1]);
      p.previous_low = price(bars.low[i - 1]);
    }
    if (i >= 2) {
      p.high_two_back = price(bars.high[i - 2]);
      p.low_two_back = price(bars.low[i - 2]);
    }
    // The position serves as the bar index, and sar_step can start only at index 1, so the columns
    // have to begin at the chart's first bar.
    out[i] = sar_step(s, i, p);
  }
  return out;
}

std::vector<Value> series_dmi(const BarColumns& bars, std::uint64_t di_length, std::uint64_t adx_smoothing) {
  const std::size_t size = bars.size();
  std::vector<Value> out = na_tuple_column(size, 3);
  if (size < 2 || di_length == 0 || adx_smoothing == 0) return out;
  // Position 0 stays NaN for want of a previous bar, and the averages below skip it.
  std::vector<double> plus = nan_column(size), minus = nan_column(size), range = nan_column(size);
  for (std::size_t i = 1; i < size; ++i) {
    std::tie(plus[i], minus[i]) = directional_movement(bars.high[i - 1], bars.high[i], bars.low[i - 1], bars.low[i]);
    range[i] = true_range_of(bars.high[i], bars.low[i], bars.close[i - 1]);
  }
  const std::vector<double> plus_sm = series_rma(plus, di_length), minus_sm = series_rma(minus, di_length),
                            range_sm = series_rma(range, di_length);
  std::vector<double> plus_di = nan_column(size), minus_di = nan_column(size), dx = nan_column(size);
  for (std::size_t i = 0; i < size; ++i) {
    // Movements are numbers even where prices are NaN, while the range can be NaN, so the range is
    // the one tested.
    if (range_sm[i] != range_sm[i]) continue;
    const DirectionalIndex di = directional_index(plus_sm[i], minus_sm[i], range_sm[i]);
    plus_di[i] = di.plus;
    minus_di[i] = di.minus;
    dx[i] = di.dx;
  }
  // DX is NaN until the DIs exist; those entries are skipped, so the ADX is seeded from the first
  // real DX values.
  const std::vector<double> adx = series_rma(dx, adx_smoothing);
  for (std::size_t i = 0; i < size; ++i) out[i] = number_tuple({plus_di[i], minus_di[i], adx[i]});
  return out;
}

void register_trend_systems(BuiltinHandlerTable& table) {
  table.set(HandlerId::builtin_ta_supertrend, builtin_ta_supertrend);
  table.set(HandlerId::builtin_ta_sar, builtin_ta_sar);
  table.set(HandlerId::builtin_ta_dmi, builtin_ta_dmi);
}

}  // namespace duru
