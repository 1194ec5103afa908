// The matrix builtins other than matrix.new: the function form matrix.name(id, ...), the method form
// m.name(...), and the access, structural and statistical operations. Sorting and the arithmetic have files
// of their own and are reached through the same dispatcher.
//
// rows, columns, elements_count, get and set read the storage in place (set writes one cell of one row
// array); every other operation copies the matrix out once and, when it changes it, writes it back once,
// after all its checks.
#pragma once

#include <span>
#include <string_view>

#include "interpreter/builtin_handler.hpp"
#include "interpreter/engine_state.hpp"
#include "support/error.hpp"
#include "syntax/ast.hpp"
#include "values/value.hpp"

namespace duru {

// matrix.name(...) with the operation name in call.text: the matrix is the argument named id (id1 for sum,
// diff, mult, kron and concat), else the first positional one ("matrix.{name} requires an id").
Result<Value> builtin_matrix_call(Engine& engine, const BuiltinCall& call);

// One operation on the matrix value. `skip_first_positional` leaves the first positional argument out of the
// operation's arguments (it was the matrix); arguments named id or id1 are always left out.
Result<Value> matrix_method(Engine& engine, const Value& matrix, std::string_view name,
                            std::span<const CallArg> args, bool skip_first_positional);

// Puts matrix.new, the function and method forms and the for-in row reader into the table.
void register_matrix_builtins(BuiltinHandlerTable& table);

}  // namespace duru
