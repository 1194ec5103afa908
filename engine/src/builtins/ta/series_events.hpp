// The event builtins: crossings of two series (ta.cross, ta.crossover, ta.crossunder), runs of rising or
// falling values (ta.rising, ta.falling), the bars since and the value at the last time a condition held
// (ta.barssince, ta.valuewhen), and pivot highs and lows (ta.pivothigh, ta.pivotlow).
//
// None keeps state: each evaluation reads the current values of its arguments and the histories the
// interpreter keeps, so an evaluation repeated on one bar gives the same answer. The crossing and run tests
// answer a Bool, never na: missing history and na values give false.
#pragma once

#include "builtins/core/builtin_call.hpp"

namespace duru {

// BuiltinCall::option of ta.crossover (upward) and ta.crossunder (downward).
inline constexpr std::uint32_t kCrossDownward = 0;
inline constexpr std::uint32_t kCrossUpward = 1;

Result<Value> builtin_ta_crossover(Engine& engine, const BuiltinCall& call);
Result<Value> eval_ta_cross(Engine& engine, const BuiltinCall& call);
Result<Value> builtin_ta_rising(Engine& engine, const BuiltinCall& call);
Result<Value> builtin_ta_falling(Engine& engine, const BuiltinCall& call);
Result<Value> builtin_ta_barssince(Engine& engine, const BuiltinCall& call);
Result<Value> builtin_ta_valuewhen(Engine& engine, const BuiltinCall& call);
// BuiltinCall::option is 1 for ta.pivothigh, 0 for ta.pivotlow.
Result<Value> builtin_ta_pivot(Engine& engine, const BuiltinCall& call);

// Puts this file's handlers into the table.
void register_series_events(BuiltinHandlerTable& table);

}  // namespace duru
