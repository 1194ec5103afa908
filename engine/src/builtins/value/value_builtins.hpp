// The builtins that test, replace, select, shift and cast single values: na, nz, fixnan, offset, iff, fib,
// int and bool. They read positional arguments only (named ones are ignored and never evaluated), and
// treat both forms of na alike: the Na value and a Number holding NaN.
#pragma once

#include "builtins/core/builtin_call.hpp"

namespace duru {

// Both forms of na: the Na value and a Number holding NaN.
bool is_na_value(const Value& v);

Result<Value> builtin_na(Engine& engine, const BuiltinCall& call);
Result<Value> builtin_nz(Engine& engine, const BuiltinCall& call);
// fixnan and ta.fixnan: the newest earlier non-na result of this call site when the source is na.
Result<Value> builtin_ta_fixnan(Engine& engine, const BuiltinCall& call);
Result<Value> builtin_offset(Engine& engine, const BuiltinCall& call);
Result<Value> builtin_iff(Engine& engine, const BuiltinCall& call);
Result<Value> builtin_fib(Engine& engine, const BuiltinCall& call);
Result<Value> builtin_int(Engine& engine, const BuiltinCall& call);
Result<Value> builtin_bool(Engine& engine, const BuiltinCall& call);

// Puts this file's handlers into the table.
void register_value_builtins(BuiltinHandlerTable& table);

}  // namespace duru
