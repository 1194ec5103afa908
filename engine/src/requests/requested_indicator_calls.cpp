// Requested indicator calls.
#include "requests/requested_indicator_calls.hpp"

#include <cmath>

#include "builtins/ta/dispersion.hpp"
#include "builtins/ta/event_kernels.hpp"
#include "builtins/ta/macd_family.hpp"
#include "builtins/ta/oscillator_kernels.hpp"
#include "builtins/ta/series_kernels.hpp"
#include "builtins/ta/trend_systems.hpp"
#include "builtins/ta/true_range_bands.hpp"
#include "builtins/ta/vwap.hpp"
#include "builtins/ta/window_kernels.hpp"
#include "builtins/ta/window_statistics.hpp"
#include "requests/requested_window_stats.hpp"
#include "values/coercions.hpp"

namespace duru {

namespace {

using Kernel = std::vector<double> (*)(std::span<const double>, std::uint64_t);
using VolumeKernel = std::vector<double> (*)(std::span<const double>, std::span<const double>, std::uint64_t);
using BiasedKernel = std::vector<double> (*)(std::span<const double>, std::uint64_t, bool);

// The kernels return plain vectors, while a handler owes an outcome that may also be empty for a
// call that is not handled. Wrapping the column in an engaged optional marks the call as handled,
// even when all its entries are na.
RequestedOutcome numbers(const std::vector<double>& column) { return std::optional<Column>(numbers_to_values(column)); }
// For kernels that already build a Value per bar, such as tuples. The column is taken by value and
// moved on, so a kernel's result is not copied entry by entry.
RequestedOutcome values(std::vector<Value> column) { return std::optional<Column>(std::move(column)); }
RequestedOutcome bools(const std::vector<bool>& column) { return std::optional<Column>(bools_to_values(column)); }

// The three columns are matched by position: high, low, close. They have the same type, so a
// swapped pair would still compile and every handler built on this helper would give wrong
// numbers.
BarColumns bar_columns(const RequestedBarColumns& bars) { return BarColumns{bars.high, bars.low, bars.close}; }

// --- A source and a constant length -------------------------------------------------------------------------

template <Kernel kernel>
RequestedOutcome source_length(const RequestedCall& call) {
  // The kernel is a template argument, so each instantiation is an ordinary function that the
  // table can hold like a hand-written handler. A kernel fits only if it takes exactly a source
  // and a length; one with a further parameter needs its own handler.
  DURU_REQUESTED_TRY(SourceAndLength in, read_requested_source_length(call));
  return numbers(kernel(in.source, in.length));
}

// The script passes only a source and a length; the volume is supplied here from the requested
// bars, so it belongs to the same series as the source. The kernel receives source first and
// volume second, and both are spans of double, so the compiler would not catch a swap.
template <VolumeKernel kernel>
RequestedOutcome source_length_volume(const RequestedCall& call) {
  DURU_REQUESTED_TRY(SourceAndLength in, read_requested_source_length(call));
  // The volume column belongs to a temporary that lives until the end of this full expression. The
  // span taken from it is therefore valid during the kernel call, but must not be kept beyond it.
  return numbers(kernel(in.source, RequestedBarColumns(call.context.bars).volume, in.length));
}

// Like source_length, with one more flag: the third positional chooses the biased form, which also
// applies when the argument is left out.
template <BiasedKernel kernel>
RequestedOutcome dispersion(const RequestedCall& call) {
  DURU_REQUESTED_TRY(SourceAndLength in, read_requested_source_length(call));
  DURU_REQUESTED_TRY(bool biased, call.flag_or(call.positional(2), true));
  return numbers(kernel(in.source, in.length, biased));
}

// One handler serves both names. The option stored at registration is an Extreme cast to int and
// is cast back here, so the two ends must keep using the same enum.
RequestedOutcome highest_lowest(const RequestedCall& call) {
  DURU_REQUESTED_TRY(SourceAndLength in, read_requested_source_length(call));
  return numbers(series_highest_lowest(in.source, in.length, static_cast<Extreme>(call.option)));
}

RequestedOutcome rising_falling(const RequestedCall& call) {
  DURU_REQUESTED_TRY(SourceAndLength in, read_requested_source_length(call));
  // The result is a column of booleans, not of 0 and 1 numbers, so that it can serve as a
  // condition in the surrounding expression.
  return bools(series_rising_falling(in.source, in.length, static_cast<Direction>(call.option)));
}

RequestedOutcome linreg(const RequestedCall& call) {
  DURU_REQUESTED_TRY(SourceAndLength in, read_requested_source_length(call));
  // The offset is read as an unsigned count, with 0 as the fallback, and only then widened to the
  // double that the kernel takes.
  DURU_REQUESTED_TRY(std::uint64_t offset, call.length_or(call.positional(2), 0));
  return numbers(series_linreg(in.source, in.length, static_cast<double>(offset)));
}

// Offset and sigma have no fallback here, unlike the trailing floor flag, which is false when
// omitted.
RequestedOutcome alma(const RequestedCall& call) {
  DURU_REQUESTED_TRY(SourceAndLength in, read_requested_source_length(call));
  DURU_REQUESTED_TRY(double offset, call.number(call.positional(2)));
  DURU_REQUESTED_TRY(double sigma, call.number(call.positional(3)));
  DURU_REQUESTED_TRY(bool floor, call.flag_or(call.positional(4), false));
  return numbers(series_alma(in.source, in.length, offset, sigma, floor));
}

// Option 0: the bands; 1: their width.
RequestedOutcome bollinger(const RequestedCall& call) {
  DURU_REQUESTED_TRY(SourceAndLength in, read_requested_source_length(call));
  DURU_REQUESTED_TRY(double mult, call.number(call.positional(2)));
  // The width is one number per bar and the bands are Values, hence the two wrappers. Both options
  // have read the same arguments by this point, so bb and bbw accept the same calls.
  if (call.option == 1) return numbers(series_bbw(in.source, in.length, mult));
  return values(series_bb(in.source, in.length, mult));
}

// --- One source ----------------------------------------------------------------------------------------------

RequestedOutcome change(const RequestedCall& call) {
  // The length may be omitted and is then 1, so change(x) compares each bar with the one before
  // it. That fallback is why change does not go through source_length, although mom uses the same
  // kernel that way.
  DURU_REQUESTED_TRY(std::uint64_t n, call.length_or(call.positional(1), 1));
  DURU_REQUESTED_TRY(std::vector<double> source, call.source(call.positional(0)));
  return numbers(series_change(source, n));
}

RequestedOutcome swma(const RequestedCall& call) {
  DURU_REQUESTED_TRY(std::vector<double> source, call.source(call.positional(0)));
  return numbers(series_swma(source));
}

// --- The context's own bars ----------------------------------------------------------------------------------

RequestedOutcome true_range(const RequestedCall& call) {
  DURU_REQUESTED_TRY(bool handle_na, call.flag_or(call.positional(0), true));
  const RequestedBarColumns bars(call.context.bars);
  return numbers(series_true_range(bar_columns(bars), handle_na));
}

// There is no separate kernel for this: the true range column of the requested bars, taken with
// its na flag set to true, is smoothed by the same series_rma that serves ta.rma.
RequestedOutcome atr(const RequestedCall& call) {
  DURU_REQUESTED_TRY(std::uint64_t n, call.length(call.positional(0)));
  const RequestedBarColumns bars(call.context.bars);
  return numbers(series_rma(series_true_range(bar_columns(bars), true), n));
}

// High, low and close come from the requested bars, so the only argument is the length; stoch, by
// contrast, takes its highs and lows from the script.
RequestedOutcome wpr(const RequestedCall& call) {
  DURU_REQUESTED_TRY(std::uint64_t n, call.length(call.positional(0)));
  const RequestedBarColumns bars(call.context.bars);
  return numbers(series_wpr(bar_columns(bars), n));
}

RequestedOutcome dmi(const RequestedCall& call) {
  DURU_REQUESTED_TRY(std::uint64_t di_length, call.length(call.positional(0)));
  DURU_REQUESTED_TRY(std::uint64_t adx_smoothing, call.length(call.positional(1)));
  const RequestedBarColumns bars(call.context.bars);
  return values(series_dmi(bar_columns(bars), di_length, adx_smoothing));
}

RequestedOutcome supertrend(const RequestedCall& call) {
  // The factor comes first and is read as a number, so it may be fractional; the period goes
  // through length like other bar counts. The kernel takes them in the same order.
  DURU_REQUESTED_TRY(double factor, call.number(call.positional(0)));
  DURU_REQUESTED_TRY(std::uint64_t period, call.length(call.positional(1)));
  const RequestedBarColumns bars(call.context.bars);
  return values(series_supertrend(bar_columns(bars), factor, period));
}

RequestedOutcome sar(const RequestedCall& call) {
  double parameters[3];
  for (std::size_t k = 0; k < 3; ++k) {
    DURU_REQUESTED_TRY(parameters[k], call.number(call.positional(k)));
    // A negative parameter leaves the call not handled instead of reaching the kernel, while zero
    // passes. For sar(0.02, -0.02, 0.2) the loop stops at k = 1 and the third argument is not
    // read.
    if (parameters[k] < 0) return not_handled();
  }
  const RequestedBarColumns bars(call.context.bars);
  return numbers(series_sar(bar_columns(bars), parameters[0], parameters[1], parameters[2]));
}

// Two positionals pivot the bars' highs (lows); three or more pivot the first, a source.
RequestedOutcome pivot(const RequestedCall& call) {
  const auto direction = static_cast<Direction>(call.option);
  // The left and right lengths are both required, so a call with fewer than two positionals has no
  // requested form.
  if (!call.positional(1)) return not_handled();
  std::vector<double> source;
  // Index of the left length among the positionals. pivothigh(5, 3) keeps it at 0 and reads left 5
  // and right 3 from positions 0 and 1; pivothigh(close, 5, 3) sets it to 1 and reads the same
  // lengths from positions 1 and 2.
  std::size_t first_count = 0;
  if (call.positional(2)) {
    DURU_REQUESTED_TRY(source, call.source(call.positional(0)));
    first_count = 1;
  } else {
    // Not const, unlike in the other handlers, because one column is moved out below; with a const
    // object the move would silently become a copy.
    RequestedBarColumns bars(call.context.bars);
    source = std::move(direction == Direction::Up ? bars.high : bars.low);
  }
  DURU_REQUESTED_TRY(std::uint64_t left, call.length(call.positional(first_count)));
  DURU_REQUESTED_TRY(std::uint64_t right, call.length(call.positional(first_count + 1)));
  return numbers(series_pivot(source, left, right, direction));
}

// --- Several sources or constants ---------------------------------------------------------------------------

RequestedOutcome stoch(const RequestedCall& call) {
  // The length is the fourth positional, after source, high and low. It is read first, so a length
  // that cannot be used ends the call before three columns are evaluated.
  DURU_REQUESTED_TRY(std::uint64_t n, call.length(call.positional(3)));
  DURU_REQUESTED_TRY(std::vector<double> source, call.source(call.positional(0)));
  DURU_REQUESTED_TRY(std::vector<double> high, call.source(call.positional(1)));
  DURU_REQUESTED_TRY(std::vector<double> low, call.source(call.positional(2)));
  return numbers(series_stoch(source, high, low, n));
}

RequestedOutcome correlation(const RequestedCall& call) {
  DURU_REQUESTED_TRY(std::uint64_t n, call.length(call.positional(2)));
  DURU_REQUESTED_TRY(std::vector<double> a, call.source(call.positional(0)));
  DURU_REQUESTED_TRY(std::vector<double> b, call.source(call.positional(1)));
  return numbers(series_correlation(a, b, n));
}

RequestedOutcome cross(const RequestedCall& call) {
  DURU_REQUESTED_TRY(std::vector<double> a, call.source(call.positional(0)));
  DURU_REQUESTED_TRY(std::vector<double> b, call.source(call.positional(1)));
  return bools(series_cross(a, b, static_cast<CrossMode>(call.option)));
}

RequestedOutcome tsi(const RequestedCall& call) {
  // Short comes before long, both in the script's call and in the kernel's parameters. The two
  // have the same type, so a swap would go unnoticed by the compiler.
  DURU_REQUESTED_TRY(std::uint64_t short_length, call.length(call.positional(1)));
  DURU_REQUESTED_TRY(std::uint64_t long_length, call.length(call.positional(2)));
  DURU_REQUESTED_TRY(std::vector<double> source, call.source(call.positional(0)));
  return numbers(series_tsi(source, short_length, long_length));
}

RequestedOutcome macd(const RequestedCall& call) {
  DURU_REQUESTED_TRY(std::uint64_t fast, call.length(call.positional(1)));
  DURU_REQUESTED_TRY(std::uint64_t slow, call.length(call.positional(2)));
  DURU_REQUESTED_TRY(std::uint64_t signal, call.length(call.positional(3)));
  DURU_REQUESTED_TRY(std::vector<double> source, call.source(call.positional(0)));
  return values(series_macd(source, fast, slow, signal));
}

// (upper - lower) / middle of a channel tuple; na for a middle that is NaN or within 1e-12 of zero.
Value keltner_width(const Value& entry) {
  // The width needs three entries, read below as middle, upper and lower. Anything else, such as
  // an na entry on a bar without a channel, gives na for that bar alone and leaves the rest of the
  // column intact.
  if (!entry.is(ValueKind::Tuple) || entry.tuple_items().size() <= 2) return Value::na();
  double parts[3];
  for (std::size_t k = 0; k < 3; ++k) {
    Result<double> part = to_number(entry.tuple_items()[k]);
    // An entry that does not convert to a number becomes NaN instead of failing the whole request.
    // A NaN middle is caught by the next test, and a NaN upper or lower carries through the
    // arithmetic to the last line, so each case ends as na.
    parts[k] = part ? *part : std::nan("");
  }
  const double middle = parts[0];
  if (std::isnan(middle) || std::fabs(middle) <= 1e-12) return Value::na();
  // With middle 100, upper 110 and lower 95 this is 15 / 100 = 0.15. The sign of the middle is
  // kept: middle -50, upper -45 and lower -55 give 10 / -50 = -0.2.
  const double width = (parts[1] - parts[2]) / middle;
  return std::isnan(width) ? Value::na() : Value::number(width);
}

// Option 0: the channel; 1: its width.
RequestedOutcome keltner(const RequestedCall& call) {
  DURU_REQUESTED_TRY(std::uint64_t n, call.length(call.positional(1)));
  DURU_REQUESTED_TRY(double mult, call.number(call.positional(2)));
  DURU_REQUESTED_TRY(bool use_true_range, call.flag_or(call.positional(3), true));
  DURU_REQUESTED_TRY(std::vector<double> source, call.source(call.positional(0)));
  const RequestedBarColumns bars(call.context.bars);
  std::vector<Value> channel = series_kc(bar_columns(bars), source, n, mult, use_true_range);
  // The width is derived from the finished channel, entry by entry in place, so kc and kcw agree
  // on every bar for the same arguments.
  if (call.option == 1)
    for (Value& entry : channel) entry = keltner_width(entry);
  return values(std::move(channel));
}

RequestedOutcome vwap(const RequestedCall& call) {
  DURU_REQUESTED_TRY(std::vector<double> source, call.source(call.positional(0)));
  std::optional<Column> anchors;
  // Anchor and multiplier are each optional. An absent one leaves its optional empty, which the
  // kernel receives as an empty optional span, distinct from a column full of na.
  if (const Expression* anchor = call.positional(1)) {
    // The anchor is kept as a column of Values, one per requested bar, whereas the multiplier
    // below is read as numbers. Since the multiplier is a column too, it may differ from bar to
    // bar.
    DURU_REQUESTED_TRY(anchors, call.column(anchor));
  }
  std::optional<std::vector<double>> bands;
  if (const Expression* multiplier = call.positional(2)) {
    DURU_REQUESTED_TRY(bands, call.source(multiplier));
  }
  std::vector<std::int64_t> times;
  // The kernel gets the bars' open times beside volume and source. All of them are indexed by
  // requested bar, so exactly one time is pushed per bar, in bar order.
  times.reserve(call.bars());
  for (const RequestedBar& bar : call.context.bars) times.push_back(bar.open_time);
  const RequestedBarColumns bars(call.context.bars);
  // The spans only view anchors and bands, which is why those are declared at function level: they
  // must outlive the series_vwap call, and a column local to the if blocks above would leave a
  // dangling view.
  std::optional<std::span<const Value>> anchor_span;
  if (anchors) anchor_span = *anchors;
  std::optional<std::span<const double>> band_span;
  if (bands) band_span = *bands;
  return values(series_vwap(times, bars.volume, source, anchor_span, band_span));
}

}  // namespace

// Each entry ties a group of script names to one handler. A handler that reads call.option depends
// on the number given here, so the option and the handler's reading of it must be changed
// together.
void add_requested_indicator_calls(RequestedBuiltinTable& table) {
  add_requested_builtin(table, {"sma", "ta.sma"}, source_length<series_sma>);
  add_requested_builtin(table, {"ema", "ta.ema"}, source_length<series_ema>);
  add_requested_builtin(table, {"rma", "ta.rma"}, source_length<series_rma>);
  add_requested_builtin(table, {"wma", "ta.wma"}, source_length<series_wma>);
  add_requested_builtin(table, {"hma", "ta.hma"}, source_length<series_hma>);
  add_requested_builtin(table, {"rsi", "ta.rsi", "duru_rsi"}, source_length<series_rsi>);
  add_requested_builtin(table, {"cmo", "ta.cmo"}, source_length<series_cmo>);
  add_requested_builtin(table, {"cog", "ta.cog"}, source_length<series_cog>);
  add_requested_builtin(table, {"sum", "ta.sum", "math.sum"}, source_length<series_sum>);
  // mom is the plain difference kernel with the source and length reading of this group; change
  // has its own handler because its length may be left out.
  add_requested_builtin(table, {"mom", "ta.mom"}, source_length<series_change>);
  add_requested_builtin(table, {"roc", "ta.roc"}, source_length<series_roc>);
  add_requested_builtin(table, {"cci", "ta.cci"}, source_length<series_cci>);
  add_requested_builtin(table, {"dev", "ta.dev"}, source_length<series_dev>);
  add_requested_builtin(table, {"range", "ta.range"}, source_length<series_range>);
  add_requested_builtin(table, {"highest", "ta.highest"}, highest_lowest, static_cast<int>(Extreme::Highest));
  add_requested_builtin(table, {"lowest", "ta.lowest"}, highest_lowest, static_cast<int>(Extreme::Lowest));
  add_requested_builtin(table, {"rising", "ta.rising"}, rising_falling, static_cast<int>(Direction::Up));
  add_requested_builtin(table, {"falling", "ta.falling"}, rising_falling, static_cast<int>(Direction::Down));
  add_requested_builtin(table, {"vwma", "ta.vwma"}, source_length_volume<series_vwma>);
  add_requested_builtin(table, {"mfi", "ta.mfi"}, source_length_volume<series_mfi>);
  add_requested_builtin(table, {"stdev", "ta.stdev"}, dispersion<series_stdev>);
  add_requested_builtin(table, {"variance", "ta.variance"}, dispersion<series_variance>);
  add_requested_builtin(table, {"linreg", "ta.linreg"}, linreg);
  add_requested_builtin(table, {"alma", "ta.alma"}, alma);
  // The literals 0 and 1 match the test in bollinger, where 1 selects the width and any other
  // value gives the bands; kc and kcw follow the same scheme with keltner.
  add_requested_builtin(table, {"bb", "ta.bb"}, bollinger, 0);
  add_requested_builtin(table, {"bbw", "ta.bbw"}, bollinger, 1);

  add_requested_builtin(table, {"change", "ta.change"}, change);
  add_requested_builtin(table, {"swma", "ta.swma"}, swma);

  add_requested_builtin(table, {"tr", "ta.tr"}, true_range);
  add_requested_builtin(table, {"atr", "ta.atr"}, atr);
  add_requested_builtin(table, {"wpr", "ta.wpr"}, wpr);
  add_requested_builtin(table, {"dmi", "ta.dmi"}, dmi);
  add_requested_builtin(table, {"supertrend", "ta.supertrend"}, supertrend);
  add_requested_builtin(table, {"sar", "ta.sar"}, sar);
  // The direction has two effects in pivot: it picks highs or lows when the call names no source,
  // and it tells the kernel which kind of turning point to find.
  add_requested_builtin(table, {"pivothigh", "ta.pivothigh"}, pivot, static_cast<int>(Direction::Up));
  add_requested_builtin(table, {"pivotlow", "ta.pivotlow"}, pivot, static_cast<int>(Direction::Down));

  add_requested_builtin(table, {"stoch", "ta.stoch"}, stoch);
  add_requested_builtin(table, {"correlation", "ta.correlation"}, correlation);
  // The three names differ only in the CrossMode passed on; the two sources are read the same way,
  // so argument order matters for crossover and crossunder.
  add_requested_builtin(table, {"cross", "ta.cross"}, cross, static_cast<int>(CrossMode::Either));
  add_requested_builtin(table, {"crossover", "ta.crossover"}, cross, static_cast<int>(CrossMode::Upward));
  add_requested_builtin(table, {"crossunder", "ta.crossunder"}, cross, static_cast<int>(CrossMode::Downward));
  add_requested_builtin(table, {"tsi", "ta.tsi"}, tsi);
  add_requested_builtin(table, {"macd", "ta.macd"}, macd);
  add_requested_builtin(table, {"kc", "ta.kc"}, keltner, 0);
  add_requested_builtin(table, {"kcw", "ta.kcw"}, keltner, 1);
  add_requested_builtin(table, {"vwap", "ta.vwap"}, vwap);
}

}  // namespace duru
