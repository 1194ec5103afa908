// True range, average true range, Bollinger bands and Keltner channels bar by bar.
#include "builtins/ta/true_range_bands.hpp"

#include <algorithm>
#include <cmath>

#include "builtins/core/argument_windows.hpp"
#include "builtins/core/call_site_state.hpp"
#include "builtins/ta/dispersion.hpp"
#include "builtins/ta/indicator_arguments.hpp"
#include "builtins/ta/macd_family.hpp"
#include "builtins/ta/series_kernels.hpp"
#include "interpreter/argument_eval.hpp"
#include "interpreter/builtin_names.hpp"
#include "interpreter/evaluator.hpp"
#include "support/time/bar_bucket.hpp"
#include "values/coercions.hpp"

namespace duru {

namespace {

using AtrStates = CallSiteTable<AtrState>;
using Window = std::optional<std::vector<double>>;

// Keltner middles this close to 0 give no relative width, as the division would blow up.
constexpr double kTiny = 1e-12;
// Smallest magnitude of the basis, exclusive, that series_bbw will divide by.
constexpr double kEpsilon = 2.220446049250313e-16;

constexpr const char* kBbMessages[] = {"ta.bb() expects a source argument", "ta.bb() expects a length argument",
                                       "ta.bb() expects a multiplier argument"};
constexpr const char* kBbwMessages[] = {"ta.bbw() expects a source argument", "ta.bbw() expects a length argument",
                                        "ta.bbw() expects a mult argument"};
// The fourth argument, the true range flag, is optional and so has no message here.
constexpr const char* kKcMessages[] = {"ta.kc() expects a source argument", "ta.kc() expects a length argument",
                                       "ta.kc() expects a multiplier argument"};

struct MeanVariance {
  double mean;
  double variance;
};

// Mean and variance (divided by n) of a window without na; nothing when it holds na.
std::optional<MeanVariance> mean_variance(const std::vector<double>& w) {
  // Two passes, since the squares need the finished mean: 2, 4, 6 give mean 4 and variance (4 + 0
  // + 4) / 3, about 2.67. An empty window would divide 0 by 0, so callers return on a length of 0
  // first.
  double sum = 0.0;
  for (double x : w) {
    if (x != x) return std::nullopt;
    sum += x;
  }
  const double n = static_cast<double>(w.size());
  const double mean = sum / n;
  double squares = 0.0;
  for (double x : w) squares += (x - mean) * (x - mean);
  return MeanVariance{mean, squares / n};
}

}  // namespace

Result<Value> builtin_ta_tr(Engine& engine, const BuiltinCall& call) {
  if (const Expression* flag = positional_arg(call, 0)) {
    DURU_TRY_ASSIGN(Value v, eval_expression(engine, *flag));
    DURU_TRY_ASSIGN(bool handle_na, to_bool(v));
    // Bar 0 has no previous close. A false flag makes it na there and changes nothing on later
    // bars.
    if (!handle_na && engine.bar_index == 0) return Value::na();
  }
  DURU_TRY_ASSIGN(double range, current_true_range(engine));
  return Value::number(range);
}

Result<Value> builtin_ta_atr(Engine& engine, const BuiltinCall& call) {
  static constexpr const char* kMessages[] = {"ta.atr() expects a length argument"};
  DURU_TRY_ASSIGN(auto a, required_positional(call, kMessages));
  DURU_TRY_ASSIGN(std::uint64_t n, read_length(engine, call, *a[0]));
  if (n == 0) return Value::na();
  // Read before the state is opened, so a failed read does not advance the average.
  DURU_TRY_ASSIGN(double range, current_true_range(engine));
  AtrStep& step = call_site_state<AtrStates>(engine, call).begin(engine.bar_index);
  // An average built for one length cannot continue with another, so it starts again from nothing
  // and gives na until it is seeded.
  if (step.length != n) {
    step = AtrStep();
    step.length = n;
  }
  std::optional<double> average = smoothing_step(step.average, range, n, SmoothingVariant::Rma, NaInput::Taken);
  return average ? Value::number(*average) : Value::na();
}

Result<Value> builtin_ta_bb(Engine& engine, const BuiltinCall& call) {
  DURU_TRY_ASSIGN(auto a, required_positional(call, kBbMessages));
  DURU_TRY_ASSIGN(std::uint64_t n, read_length(engine, call, *a[1]));
  // Tested before the multiplier and source are evaluated, so neither can raise an error when the
  // length is 0.
  if (n == 0) return Value::na();
  DURU_TRY_ASSIGN(double mult, read_number(engine, *a[2]));
  DURU_TRY_ASSIGN(Window w, collect_expression_window(engine, *a[0], n));
  if (!w) return Value::na();
  std::optional<MeanVariance> mv = mean_variance(*w);
  if (!mv) return Value::na();
  // For the window 2, 4, 6 and a multiplier of 2 the deviation is 2 * 1.633 = 3.266, giving the
  // bands 7.266 and 0.734 around 4.
  const double deviation = mult * std::sqrt(mv->variance);
  return Value::tuple({Value::number(mv->mean), Value::number(mv->mean + deviation),
                       Value::number(mv->mean - deviation)});
}

Result<Value> builtin_ta_bbw(Engine& engine, const BuiltinCall& call) {
  DURU_TRY_ASSIGN(auto a, required_positional(call, kBbwMessages));
  DURU_TRY_ASSIGN(std::uint64_t n, read_length(engine, call, *a[1]));
  // Read before the length test, so a failing multiplier is reported even when the length is 0.
  DURU_TRY_ASSIGN(double mult, read_number(engine, *a[2]));
  if (n == 0) return Value::na();
  DURU_TRY_ASSIGN(Window w, collect_expression_window(engine, *a[0], n));
  if (!w) return Value::na();
  std::optional<MeanVariance> mv = mean_variance(*w);
  if (!mv || mv->mean == 0.0) return Value::na();
  // Upper minus lower band over the mean, without building the bands: for 2, 4, 6 and a multiplier
  // of 2 it is 4 * 1.633 / 4 = 1.633. A negative mean gives the width the opposite sign.
  return Value::number((mult + mult) * std::sqrt(mv->variance) / mv->mean);
}

// Runs over the whole span, oldest first, and returns the last average. For n = 2 and the values
// 1, 3, 5 the seed is (1 + 3) / 2 = 2 and the result 2 * (1 - alpha) + 5 * alpha. A NaN at any
// position gives nothing, even if it lies far before the last n values.
std::optional<double> ema_last(std::span<const double> values, std::uint64_t n) {
  if (values.size() < n || n == 0) return std::nullopt;
  const double length = static_cast<double>(n);
  const double alpha = ema_alpha(n);
  double seed = 0.0, average = 0.0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const double v = values[i];
    if (v != v) return std::nullopt;
    if (i < n) {
      seed += v;
      // The mean of the first n values becomes the average on the n-th, and the recursion starts
      // with the value after it.
      if (i + 1 == n) average = seed / length;
    } else {
      average = average * (1.0 - alpha) + v * alpha;
    }
  }
  return average;
}

// Returns up to n - 1 history values followed by the current one, oldest first. A short history
// gives a shorter window and no error, so callers have to check the size.
std::vector<Value> builtin_series_window(Engine& engine, NameId name, std::uint64_t n) {
  std::vector<Value> out;
  const HistoryList* past = engine.store.series_history_of(name);
  // Also keeps n - 1 from wrapping around when n is 0; the current value is still returned then.
  if (past && n > 1) {
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(past->size(), n - 1));
    out.reserve(take + 1);
    out.insert(out.end(), past->end() - static_cast<std::ptrdiff_t>(take), past->end());
  }
  out.push_back(eval_identifier(engine, name));
  return out;
}

// Ranges of the last n bars, oldest first, or fewer when the history is short. One extra bar is
// read to supply the previous close: for n = 3 and four bars, four ranges are computed and the
// first, which had no previous close, is dropped. With just three bars that first range stays, as
// high - low.
Result<std::vector<double>> keltner_range_window(Engine& engine, bool true_range, std::uint64_t n) {
  const std::uint64_t entries = count_plus_one(n);
  std::vector<Value> highs = builtin_series_window(engine, kNameHigh, entries);
  std::vector<Value> lows = builtin_series_window(engine, kNameLow, entries);
  std::vector<Value> closes = builtin_series_window(engine, kNameClose, entries);
  // The shortest window sets the count, and the longer ones are read from an offset so that their
  // ends line up.
  const std::size_t k = std::min({highs.size(), lows.size(), closes.size()});
  std::vector<double> ranges;
  ranges.reserve(k);
  double previous_close = 0.0;
  for (std::size_t j = 0; j < k; ++j) {
    // Each window ends at the current bar, so entry j of the three windows is the same bar.
    DURU_TRY_ASSIGN(double high, to_number(highs[highs.size() - k + j]));
    DURU_TRY_ASSIGN(double low, to_number(lows[lows.size() - k + j]));
    DURU_TRY_ASSIGN(double close, to_number(closes[closes.size() - k + j]));
    // The first entry has no previous close, so it falls back to high - low even when true ranges
    // are asked for.
    ranges.push_back(true_range && j > 0 ? true_range_of(high, low, previous_close) : high - low);
    previous_close = close;
  }
  // Drops from the front, so the ranges that remain end at the current bar.
  if (ranges.size() > n) ranges.erase(ranges.begin(), ranges.end() - static_cast<std::ptrdiff_t>(n));
  return ranges;
}

// Recomputes both averages from the source's values on every call and keeps no state. The result
// is ordered middle, upper, lower, and both callers index it that way.
Result<std::optional<std::array<double, 3>>> keltner_bands(Engine& engine, std::span<const CallArg> args) {
  using Bands = std::optional<std::array<double, 3>>;
  DURU_TRY_ASSIGN(auto a, required_positional(args, kKcMessages));
  DURU_TRY_ASSIGN(std::uint64_t n, read_length(engine, *a[1]));
  if (n == 0) return Bands();
  DURU_TRY_ASSIGN(double mult, read_number(engine, *a[2]));
  bool true_range = true;
  if (const Expression* flag = positional_arg(args, 3)) {
    DURU_TRY_ASSIGN(Value v, eval_expression(engine, *flag));
    DURU_TRY_ASSIGN(true_range, to_bool(v));
  }
  DURU_TRY_ASSIGN(auto values, history_numbers(engine, *a[0]));
  if (!values) return Bands();
  // Asks for as many ranges as there are source values, not n, so that both averages are seeded at
  // the same bar and run over the same bars.
  DURU_TRY_ASSIGN(std::vector<double> ranges, keltner_range_window(engine, true_range, values->size()));
  // With fewer ranges than values the two averages would cover different bars, so there is no
  // result.
  if (ranges.size() != values->size()) return Bands();
  for (double r : ranges)
    if (r != r) return Bands();
  std::optional<double> middle = ema_last(*values, n);
  std::optional<double> range = ema_last(ranges, n);
  if (!middle || !range) return Bands();
  return Bands(std::array<double, 3>{*middle, *middle + mult * *range, *middle - mult * *range});
}

Result<Value> builtin_ta_kc(Engine& engine, const BuiltinCall& call) {
  DURU_TRY_ASSIGN(auto bands, keltner_bands(engine, call.args));
  if (!bands) return Value::na();
  return Value::tuple({Value::number((*bands)[0]), Value::number((*bands)[1]), Value::number((*bands)[2])});
}

Result<Value> builtin_ta_kcw(Engine& engine, const BuiltinCall& call) {
  DURU_TRY_ASSIGN(auto bands, keltner_bands(engine, call.args));
  if (!bands || std::fabs((*bands)[0]) <= kTiny) return Value::na();
  // Middle 100 with bands 110 and 90 gives 20 / 100 = 0.2.
  return Value::number(((*bands)[1] - (*bands)[2]) / (*bands)[0]);
}

// The largest of the bar's own span and the distances from the previous close to its high and low,
// so a gap counts: high 12, low 10 and previous close 8 give the largest of 2, 4 and 2, which is
// 4. A NaN previous close leaves high - low.
double true_range_of(double high, double low, double previous_close) {
  if (previous_close != previous_close) return high - low;
  return larger_passing_nan(larger_passing_nan(high - low, std::fabs(high - previous_close)),
                            std::fabs(low - previous_close));
}

std::vector<double> series_true_range(const BarColumns& bars, bool handle_na) {
  std::vector<double> out = nan_column(bars.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    // Bar 0 has no close before it: the flag chooses between high - low and leaving it NaN.
    if (i == 0)
      out[i] = handle_na ? bars.high[0] - bars.low[0] : out[i];
    else
      out[i] = true_range_of(bars.high[i], bars.low[i], bars.close[i - 1]);
  }
  return out;
}

std::vector<Value> series_bb(std::span<const double> column, std::uint64_t n, double mult) {
  std::vector<Value> out = na_tuple_column(column.size(), 3);
  if (n == 0) return out;
  const std::vector<double> basis = series_sma(column, n);
  const std::vector<double> deviation = series_stdev(column, n, true);
  for (std::size_t i = 0; i < column.size(); ++i) {
    const double b = basis[i], d = deviation[i];
    // A NaN multiplier leaves the whole column na. Skipped bars keep a tuple of three na values,
    // where builtin_ta_bb returns a single na.
    if (b != b || d != d || mult != mult) continue;
    out[i] = Value::tuple({Value::number(b), Value::number(b + d * mult), Value::number(b - d * mult)});
  }
  return out;
}

std::vector<double> series_bbw(std::span<const double> column, std::uint64_t n, double mult) {
  std::vector<double> out = nan_column(column.size());
  if (n == 0 || mult != mult) return out;
  const std::vector<double> basis = series_sma(column, n);
  const std::vector<double> deviation = series_stdev(column, n, true);
  for (std::size_t i = 0; i < column.size(); ++i) {
    const double b = basis[i], d = deviation[i];
    // Bars without a basis or deviation, or with a basis too near 0 to divide by, stay NaN.
    if (b != b || d != d || std::fabs(b) <= kEpsilon) continue;
    out[i] = (2.0 * mult) * d / b;
  }
  return out;
}

std::vector<Value> series_kc(const BarColumns& bars, std::span<const double> column, std::uint64_t n, double mult,
                             bool true_range) {
  std::vector<Value> out = na_tuple_column(column.size(), 3);
  // The loops index the bars and the column by the same position, so differing sizes give a column
  // of na tuples instead of reading past an end.
  if (!std::isfinite(mult) || bars.size() != column.size() || n == 0) return out;
  std::vector<double> ranges(column.size());
  for (std::size_t i = 0; i < ranges.size(); ++i)
    ranges[i] = true_range && i >= 1 ? true_range_of(bars.high[i], bars.low[i], bars.close[i - 1])
                                     : bars.high[i] - bars.low[i];
  // Both averages use the same length, and a bar gets its bands when the middle and the range
  // average both exist.
  const std::vector<double> middle = series_ema(column, n);
  const std::vector<double> range = series_ema(ranges, n);
  for (std::size_t i = 0; i < column.size(); ++i) {
    const double m = middle[i], r = range[i];
    if (m != m || r != r) continue;
    out[i] = Value::tuple({Value::number(m), Value::number(m + r * mult), Value::number(m - r * mult)});
  }
  return out;
}

Result<std::int64_t> chart_bar_close_time(const Engine& engine, std::uint64_t index) {
  // An index past the last candle yields 0 as an ordinary result, not an error, so a caller that
  // needs to tell the two apart must check the index itself.
  if (index >= engine.candles.size()) return std::int64_t{0};
  // The text is read only when the timeframe holds a string. The view refers to the engine's own
  // value, which stays in place during the call below.
  const std::string_view timeframe =
      engine.chart_timeframe.is_string() ? engine.chart_timeframe.as_text() : std::string_view();
  return bar_close_time(engine.candles[static_cast<std::size_t>(index)].time, timeframe, std::nullopt);
}

void register_true_range_bands(BuiltinHandlerTable& table) {
  table.set(HandlerId::builtin_ta_tr, builtin_ta_tr);
  table.set(HandlerId::builtin_ta_atr, builtin_ta_atr);
  table.set(HandlerId::builtin_ta_bb, builtin_ta_bb);
  table.set(HandlerId::builtin_ta_bbw, builtin_ta_bbw);
  table.set(HandlerId::builtin_ta_kc, builtin_ta_kc);
  table.set(HandlerId::builtin_ta_kcw, builtin_ta_kcw);
}

}  // namespace duru
