// The doors from the call dispatcher to the arrays: construction (array.new and its typed forms, array.from),
// the function form array.name(id, ...), the method form a.name(...) on a variable, and array.set with its
// in-place form for array.set(a, i, array.get(a, i) + x).
#pragma once

#include <cstdint>

#include "interpreter/builtin_handler.hpp"
#include "interpreter/engine_state.hpp"
#include "support/error.hpp"
#include "syntax/ast.hpp"
#include "values/value.hpp"

namespace duru {

// array.new, array.new<T> and array.new_T(size, initial_value): size copies of the initial value (na without
// one); the size is clamped below at 0 and truncated. The element type plays no part.
Result<Value> builtin_array_new(Engine& engine, const BuiltinCall& call);

// array.from(...): every argument in order, named ones included, as a new array.
Result<Value> builtin_array_from(Engine& engine, const BuiltinCall& call);

// array.name(id, ...) with the method name in call.text: the array is the argument named id (id1 for concat
// and covariance), else the first positional one. A value that is not an array answers without evaluating
// anything else: size 0, indexof and lastindexof -1, includes false, na for the rest.
Result<Value> builtin_array_call(Engine& engine, const BuiltinCall& call);

// v.name(...) on a variable holding an array (the receiver's value in call.receiver, the method in
// call.text); fails with "array.{method}() requires an array receiver" when there is none.
Result<Value> builtin_array_method_call(Engine& engine, const BuiltinCall& call);

// array.set(a, i, x) with three positional arguments changes the element in place (na for a value that is
// not an array, nothing for an index out of range or NaN); other forms go through builtin_array_call.
Result<Value> builtin_array_set(Engine& engine, const BuiltinCall& call);

enum class InPlaceAdd : std::uint8_t { Handled, NotHandled };

// array.set(a, i, array.get(a, i) + x) without building the intermediate values, when `a` names an array
// variable, both positions are the same identifier or number literals naming the same position, and x folds
// to a number or na. Anything else is not handled and takes the general path, which gives the same result.
Result<InPlaceAdd> array_set_add_in_place(Engine& engine, const Expression& array_name, const Expression& index,
                                          const Expression& value);

// Puts the array handlers into the table.
void register_array_builtins(BuiltinHandlerTable& table);

}  // namespace duru
