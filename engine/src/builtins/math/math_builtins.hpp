// The math builtins: the one-argument functions (math.sqrt, math.log, ...), math.abs, math.pow, math.max and
// math.min, math.avg and the legacy avg, math.round and math.round_to_mintick, with their bare legacy names.
//
// None keeps state. Every result is a Number or Na: a NaN argument of a one-argument function gives Na, while
// a NaN that a function produces itself (math.sqrt(-1)) stays a Number holding NaN, which na() still sees.
#pragma once

#include "builtins/core/builtin_call.hpp"

namespace duru {

// BuiltinCall::text is the function's "math." name ("math.sqrt" also for the bare `sqrt`).
Result<Value> builtin_math_unary(Engine& engine, const BuiltinCall& call);
Result<Value> builtin_math_abs(Engine& engine, const BuiltinCall& call);
Result<Value> builtin_math_pow(Engine& engine, const BuiltinCall& call);
// BuiltinCall::option is 1 for max, 0 for min.
Result<Value> builtin_math_max_min(Engine& engine, const BuiltinCall& call);
Result<Value> builtin_math_avg(Engine& engine, const BuiltinCall& call);
Result<Value> builtin_avg(Engine& engine, const BuiltinCall& call);
Result<Value> builtin_math_round(Engine& engine, const BuiltinCall& call);
Result<Value> builtin_math_round_to_mintick(Engine& engine, const BuiltinCall& call);

// 0 for both zeros (giving +0), else 1 or -1 by the sign; NaN stays NaN.
double math_sign_fn(double x);

// Puts this file's handlers into the table.
void register_math_builtins(BuiltinHandlerTable& table);

}  // namespace duru
