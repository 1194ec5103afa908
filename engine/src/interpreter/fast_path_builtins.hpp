// The computed fast-path builtins: sqrt, floor and ceil called by their bare names, and float().
#pragma once

#include <string_view>

#include "interpreter/builtin_handler.hpp"
#include "interpreter/call_plan.hpp"
#include "support/error.hpp"
#include "values/value.hpp"

namespace duru {

// NAME + "() expects one argument".
EngineError error_expects_one_argument(std::string_view name);

// sqrt, floor or ceil of the first positional argument (later ones are not evaluated); Na for NaN. Without
// a positional argument the message names the "math." form.
Result<Value> eval_fast_math(Engine& engine, FastMath op, const std::vector<CallArg>& args);

// float(x): the first positional argument as a Number (na gives a NaN Number).
Result<Value> builtin_float(Engine& engine, const BuiltinCall& call);

}  // namespace duru
