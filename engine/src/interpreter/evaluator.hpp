// The expression evaluator: one syntax-tree node to a Value, recording each recorded node's value in its
// slot.
#pragma once

#include <optional>

#include "syntax/ast.hpp"
#include "interpreter/engine_state.hpp"
#include "support/error.hpp"
#include "values/value.hpp"

namespace duru {

Result<Value> eval_expression(Engine& engine, const Expression& expression);

// to_number of eval_expression, recording what it records; number literals and plain names are read
// without building a Value on the way, which is how builtins read most of their numeric arguments.
Result<double> eval_number(Engine& engine, const Expression& expression);

// A value-free evaluation of simple numeric expressions (literals, names, unary minus, + - * / %): the
// number, an error, or nothing when the expression is not of that simple form.
std::optional<Result<double>> eval_numeric_fast(Engine& engine, const Expression& expression);

}  // namespace duru
