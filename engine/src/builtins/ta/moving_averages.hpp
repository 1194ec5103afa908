// The per-bar handlers of the moving averages: ta.sma, ta.ema, ta.rma, ta.wma, ta.hma, ta.alma, ta.swma,
// ta.vwma, ta.dema, ta.tema, ta.trima, and esma, which follows ta.ema or ta.sma by the script variable `exp`.
//
// They differ in where their values come from: a state per call site that grows bar by bar (ta.sma, ta.ema,
// ta.rma, and ta.wma in version 5 scripts), a window of the last n values of the source collected afresh on
// every bar (ta.wma otherwise, ta.alma, ta.swma, ta.vwma, ta.trima), or the whole kept history of the source
// (ta.hma, ta.dema, ta.tema, whose results therefore depend on how much history is kept). Every handler
// returns a Number or Na; too little data and lengths of 0 give Na, never an error.
#pragma once

#include "builtins/core/builtin_call.hpp"

namespace duru {

// The dispatcher's option of ta.ema / ta.rma: which average the shared handler computes.
inline constexpr std::uint32_t kAverageRma = 0;
inline constexpr std::uint32_t kAverageEma = 1;

Result<Value> builtin_ta_sma(Engine& engine, const BuiltinCall& call);
Result<Value> builtin_ta_ema_rma(Engine& engine,
                                 const BuiltinCall& call);  // option: kAverageEma or kAverageRma
Result<Value> builtin_esma(Engine& engine, const BuiltinCall& call);
Result<Value> builtin_ta_wma(Engine& engine, const BuiltinCall& call);
Result<Value> builtin_ta_hma(Engine& engine, const BuiltinCall& call);
Result<Value> builtin_ta_alma(Engine& engine, const BuiltinCall& call);
Result<Value> builtin_ta_swma(Engine& engine, const BuiltinCall& call);
Result<Value> builtin_ta_vwma(Engine& engine, const BuiltinCall& call);
Result<Value> builtin_ta_dema(Engine& engine, const BuiltinCall& call);
Result<Value> builtin_ta_tema(Engine& engine, const BuiltinCall& call);
Result<Value> builtin_ta_trima(Engine& engine, const BuiltinCall& call);

// The exponential average of a whole list seeded with its first value: out[0] = list[0], then
// out[i] = out[i - 1] (1 - alpha) + list[i] alpha with alpha = 2 / (n + 1).
std::vector<double> ema_full_series(std::span<const double> list, std::uint64_t n);

// Puts this file's handlers into the table.
void register_moving_averages(BuiltinHandlerTable& table);

}  // namespace duru
