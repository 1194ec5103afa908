// The indicators built from exponential averages: ta.macd, ta.tsi and ta.stc with their legacy names, and
// the whole-column exponential average and self-stochastic they run on, with the MACD and TSI kernels.
//
// MACD keeps three averages per call site (fast, slow and signal, one SmoothingStep each, mean-seeded like
// ta.ema) and advances them once per bar: re-runs of a bar compute from the state as the bar began. The slow
// average takes values only from the bar on which the fast one is seeded, and the signal only from the bar
// on which the slow one is, so with lengths 12, 26, 9 the first tuple comes on the 45th bar. TSI and STC keep
// nothing: every evaluation recomputes the whole chain of averages over the source's kept history, so
// their values depend on how much history is kept.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "builtins/core/bar_committed.hpp"
#include "builtins/core/builtin_call.hpp"
#include "builtins/core/call_site_state.hpp"

namespace duru {

struct MacdStep {
  std::uint64_t fast_length = 0, slow_length = 0, signal_length = 0;  // another length restarts all three
  SmoothingStep fast, slow, signal;
};
using MacdState = BarCommitted<MacdStep>;

Result<Value> builtin_ta_macd(Engine& engine, const BuiltinCall& call);
Result<Value> builtin_ta_tsi(Engine& engine, const BuiltinCall& call);
Result<Value> builtin_ta_stc(Engine& engine, const BuiltinCall& call);

// The exponential average of a column: NaN entries give NaN and are skipped; the first value is the mean of
// the first n non-NaN entries, then (1 - alpha) previous + x alpha with alpha = 2 / (n + 1). n = 0 gives NaN
// everywhere. The same numbers as the per-bar MACD averages for the same values.
std::vector<double> series_ema(std::span<const double> column, std::uint64_t n);

// At each position from n - 1 on, where the window of n values holds no NaN: (x - lowest) / range x 100, or
// 0 for a range within 1e-12 (a flat window); NaN elsewhere.
std::vector<double> series_self_stochastic(std::span<const double> column, std::uint64_t n);

// a - b element by element over the shorter length (NaN where either is NaN).
std::vector<double> column_difference(std::span<const double> a, std::span<const double> b);

// Whole-series MACD: fast and slow averages each over every value (the slow one does not wait for the fast
// one, unlike the per-bar form), line = fast - slow, signal = series_ema(line); one tuple (line, signal,
// histogram) per position, each member Na where it is NaN; all Na when a length is 0.
std::vector<Value> series_macd(std::span<const double> column, std::uint64_t fast, std::uint64_t slow,
                               std::uint64_t signal);

// Whole-series TSI: the double-smoothed momentum over the double-smoothed absolute momentum, x 100, where
// the latter exceeds 1e-12; a NaN only makes the momenta next to it NaN.
std::vector<double> series_tsi(std::span<const double> column, std::uint64_t short_length, std::uint64_t long_length);

// Puts this file's handlers into the table.
void register_macd_family(BuiltinHandlerTable& table);

}  // namespace duru
