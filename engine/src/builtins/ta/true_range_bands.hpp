// The per-bar handlers of the volatility builtins: ta.tr, ta.atr, Bollinger bands (ta.bb, ta.bbw) and
// Keltner channels (ta.kc, ta.kcw), with their legacy names, the chart-bar readers they share, and their
// whole-series kernels.
//
// Arguments are positional only. ta.atr keeps a Wilder average of the true range per call site, seeded by
// the mean of the first `length` true ranges; an na true range is taken like any number, so the average
// stays NaN from then on. Like every indicator state it advances once per bar: re-runs of a bar compute from
// the state as the bar began. Bollinger bands read a window of `length` values on every evaluation; Keltner
// channels recompute their two exponential averages over the whole kept history of the source (and as many
// chart bars) on every evaluation, so their values depend on how much history is kept and an na anywhere in
// it gives na until it leaves the kept history.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "builtins/core/bar_committed.hpp"
#include "builtins/core/builtin_call.hpp"
#include "builtins/core/call_site_state.hpp"
#include "builtins/ta/kernel_columns.hpp"
#include "interpreter/name_table.hpp"

namespace duru {

struct AtrStep {
  std::uint64_t length = 0;  // the length the average was built for; another length restarts it
  SmoothingStep average;
};
using AtrState = BarCommitted<AtrStep>;

Result<Value> builtin_ta_tr(Engine& engine, const BuiltinCall& call);
Result<Value> builtin_ta_atr(Engine& engine, const BuiltinCall& call);
Result<Value> builtin_ta_bb(Engine& engine, const BuiltinCall& call);
Result<Value> builtin_ta_bbw(Engine& engine, const BuiltinCall& call);
Result<Value> builtin_ta_kc(Engine& engine, const BuiltinCall& call);
Result<Value> builtin_ta_kcw(Engine& engine, const BuiltinCall& call);

// The Keltner middle, upper and lower band of the call, or nothing when they do not exist (a length of 0,
// an na in the kept history of the source or of the ranges, too few values).
Result<std::optional<std::array<double, 3>>> keltner_bands(Engine& engine, std::span<const CallArg> args);

// Up to n ranges of the most recent chart bars, oldest first: high - low, or the true range against the
// previous bar's close when `true_range` is set and that close is a number.
Result<std::vector<double>> keltner_range_window(Engine& engine, bool true_range, std::uint64_t n);

// The exponential average after the last value, seeded by the mean of the first n; nothing when there are
// fewer than n values or any is NaN.
std::optional<double> ema_last(std::span<const double> values, std::uint64_t n);

// At most n values of a series or variable (n at least 1), oldest first, the current value last, as stored.
std::vector<Value> builtin_series_window(Engine& engine, NameId name, std::uint64_t n);

// The close time (ms) of the chart bar at `index` in the chart's timeframe; 0 past the last bar.
Result<std::int64_t> chart_bar_close_time(const Engine& engine, std::uint64_t index);

// The true range of a bar against the previous close: high - low, or the largest of that, |high - close| and
// |low - close| with NaN operands passed over; high - low when the close is NaN.
double true_range_of(double high, double low, double previous_close);

// Whole-series kernels (see kernel_columns.hpp). The true range of each bar (position 0: high - low when
// `handle_na`, else NaN).
std::vector<double> series_true_range(const BarColumns& bars, bool handle_na);
// Tuples (basis, upper, lower) from series_sma and the biased deviation; three Na where any part is NaN.
std::vector<Value> series_bb(std::span<const double> column, std::uint64_t n, double mult);
// (2 mult) x deviation / basis; NaN for a basis within 2^-52, and everywhere for a NaN mult.
std::vector<double> series_bbw(std::span<const double> column, std::uint64_t n, double mult);
// Tuples (middle, upper, lower) from series_ema of the source and of the ranges (true ranges when
// `true_range`); three Na where either average is NaN, and everywhere for a non-finite mult, a length of 0 or
// columns of different lengths.
std::vector<Value> series_kc(const BarColumns& bars, std::span<const double> column, std::uint64_t n, double mult,
                             bool true_range);

// Puts this file's handlers into the table.
void register_true_range_bands(BuiltinHandlerTable& table);

}  // namespace duru
