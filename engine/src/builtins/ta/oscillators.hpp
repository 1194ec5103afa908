// The per-bar handlers of the momentum oscillators: ta.rsi, ta.cmo, ta.mfi, ta.roc, ta.change, ta.mom,
// momentum, ta.stoch, ta.wpr, ta.cci and ta.cog, with their legacy names.
//
// Arguments are positional only; the length is read first and a length of 0 gives na without evaluating the
// source. Most handlers keep nothing: they read a window of the source's kept history on every evaluation,
// so their results never drift. Two keep state per call site: ta.rsi (Wilder averages of gains and losses
// seeded by their mean) and ta.change in version 5 and 6 scripts, which compares with the value the call
// itself saw on its latest evaluation at least `length` bars back, so bars on which the call was not
// evaluated are passed over. Both states advance once per bar: re-runs of a bar compute from the state as
// the bar began.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>

#include "builtins/core/bar_committed.hpp"
#include "builtins/core/builtin_call.hpp"
#include "builtins/core/call_site_state.hpp"
#include "builtins/ta/oscillator_kernels.hpp"

namespace duru {

// RSI of one call site: the previous source value and the two Wilder averages (one SmoothingStep each).
struct RsiStep {
  std::uint64_t length = 0;  // the length the averages were built for; another length restarts them
  bool has_previous = false;
  double previous = 0.0;
  SmoothingStep gains;
  SmoothingStep losses;
};
using RsiState = BarCommitted<RsiStep>;

// One RSI step from the source x (not NaN) with length n (at least 1): the RSI once both averages exist.
// Inline, so that the per-bar routine keeps the result in registers: returned from a call, it went through
// memory right behind the divisions that produce it.
inline std::optional<double> rsi_step(RsiStep& step, double x, std::uint64_t n) {
  if (step.length != n) {
    step = RsiStep();
    step.length = n;
  }
  if (!step.has_previous) {
    step.has_previous = true;
    step.previous = x;
    return std::nullopt;
  }
  const double change = x - step.previous;
  step.previous = x;
  const double gain = std::max(change, 0.0);
  const double loss = std::max(-change, 0.0);
  std::optional<double> up = smoothing_step(step.gains, gain, n, SmoothingVariant::Rma, NaInput::Taken);
  std::optional<double> down = smoothing_step(step.losses, loss, n, SmoothingVariant::Rma, NaInput::Taken);
  if (!up || !down) return std::nullopt;
  return rsi_of_averages(*up, *down);
}

// The samples of the version 5 and 6 ta.change of one call site: the value of the latest evaluation
// (pending until a later bar commits it) and the committed values of earlier bars, oldest first, trimmed to
// the horizon of bars a script can look back.
struct ChangeSampleState {
  struct Sample {
    std::uint64_t bar = 0;
    double value = 0.0;  // NaN for na
  };
  bool has_pending = false;
  Sample pending;
  std::deque<Sample> samples;

  // Before an intrabar rerun: the sample of the current bar is dropped, so a run that does not evaluate the
  // call leaves the bar without one.
  void restore_bar_start(std::uint64_t bar_index) {
    if (has_pending && pending.bar == bar_index) has_pending = false;
  }
};

// One evaluation of the sampled change with the value v (NaN for na) and length n >= 1 on bar `bar`, with
// `horizon` bars kept reachable: v minus the newest sample at least n bars back, NaN when there is none.
double change_sample_step(ChangeSampleState& state, double v, std::uint64_t n, std::uint64_t bar,
                          std::uint64_t horizon);

Result<Value> builtin_ta_rsi(Engine& engine, const BuiltinCall& call);
Result<Value> builtin_ta_cmo(Engine& engine, const BuiltinCall& call);
Result<Value> builtin_ta_mfi(Engine& engine, const BuiltinCall& call);
Result<Value> builtin_ta_roc(Engine& engine, const BuiltinCall& call);
// ta.change and change: the sampled form in version 5 and 6 code, else the history form.
Result<Value> builtin_ta_change_entry(Engine& engine, const BuiltinCall& call);
// ta.mom and mom: the history form.
Result<Value> builtin_ta_change(Engine& engine, const BuiltinCall& call);
Result<Value> builtin_momentum(Engine& engine, const BuiltinCall& call);
Result<Value> builtin_ta_stoch(Engine& engine, const BuiltinCall& call);
Result<Value> builtin_ta_wpr(Engine& engine, const BuiltinCall& call);
Result<Value> builtin_ta_cci(Engine& engine, const BuiltinCall& call);
Result<Value> builtin_ta_cog(Engine& engine, const BuiltinCall& call);

// Puts this file's handlers into the table.
void register_oscillators(BuiltinHandlerTable& table);

}  // namespace duru
