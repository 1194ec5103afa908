// The array methods: the one dispatcher every array operation goes through, and the methods that read,
// write, add, remove, copy, join and search single elements (statistics and sorting have their own files).
#pragma once

#include <span>
#include <string_view>

#include "interpreter/builtin_handler.hpp"
#include "interpreter/engine_state.hpp"
#include "support/error.hpp"
#include "syntax/ast.hpp"
#include "values/value.hpp"

namespace duru {

// Runs the method of that name on the array's visible elements. `args_hold_array` marks the function form
// array.name(id, ...), whose first positional argument is the array. A changing method on a historical array
// fails before any argument is evaluated; an unknown name fails with "unsupported array method call: ".
Result<Value> array_method(Engine& engine, const Value& array, std::string_view method,
                           std::span<const CallArg> args, bool args_hold_array);

// The method form on an array receiver reached through the script-function call path (call.receiver,
// call.text): array_method with the arguments as they are.
Result<Value> array_method_handler(Engine& engine, const BuiltinCall& call);

// Normalises an index: NaN gives none; else truncated toward zero, saturated, and a negative one has the
// element count added once.
std::optional<std::int64_t> normalize_array_index(double index, std::size_t count);

}  // namespace duru
