// The text builtins: str.length, str.pos, str.contains, str.startswith, str.endswith, str.lower, str.upper,
// str.split, str.substring, str.repeat, str.replace, str.replace_all and str.tonumber.
//
// Texts are stored as UTF-8, but every position and length a script sees counts UTF-16 code units. Two
// readers take text arguments: the lenient one (eval_string_args) turns numbers, bools and na into text (na
// becomes "na"), the strict one accepts strings only and lets na through as na; which one a builtin uses
// decides how it treats na and numbers. Searches compare bytes exactly, leftmost first, without overlap.
// Results are bound by the text length limit: str.repeat checks the size before building anything, the
// evaluator checks every other result when the call returns.
#pragma once

#include "builtins/core/builtin_call.hpp"

namespace duru {

Result<Value> builtin_str_length(Engine& engine, const BuiltinCall& call);
Result<Value> builtin_str_pos(Engine& engine, const BuiltinCall& call);
Result<Value> builtin_str_contains(Engine& engine, const BuiltinCall& call);
Result<Value> builtin_str_startswith(Engine& engine, const BuiltinCall& call);
Result<Value> builtin_str_endswith(Engine& engine, const BuiltinCall& call);
Result<Value> builtin_str_lower(Engine& engine, const BuiltinCall& call);
Result<Value> builtin_str_upper(Engine& engine, const BuiltinCall& call);
Result<Value> builtin_str_split(Engine& engine, const BuiltinCall& call);
Result<Value> builtin_str_substring(Engine& engine, const BuiltinCall& call);
Result<Value> builtin_str_repeat(Engine& engine, const BuiltinCall& call);
Result<Value> builtin_str_replace(Engine& engine, const BuiltinCall& call);
Result<Value> builtin_str_replace_all(Engine& engine, const BuiltinCall& call);
Result<Value> builtin_str_tonumber(Engine& engine, const BuiltinCall& call);

// Puts this file's handlers into the table.
void register_str_builtins(BuiltinHandlerTable& table);

}  // namespace duru
