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

// The number an operand holds when reading it is all its evaluation does: a name whose value is a number, or
// a number literal whose value is not recorded. False for anything else, and the caller evaluates the operand
// as usual; either way nothing is recorded and nothing can fail.
bool plain_number_operand(const Engine& engine, const Expression& expression, double& out);

// A value-free evaluation of simple numeric expressions (literals, names, unary minus, + - * / %): the
// number, an error, or nothing when the expression is not of that simple form.
std::optional<Result<double>> eval_numeric_fast(Engine& engine, const Expression& expression);

// The name whose entry in this bar's scope an identifier reads when no call is active, as eval_expression and
// eval_number read it: kNoName for any other expression, for an identifier the engine did not resolve when it
// was built, and for the few names the general lookup treats specially (tr, tickerid, hl2 to hlcc4).
NameId scope_read_name(const Engine& engine, const Expression& expression);

// What eval_number gives for an identifier of that name when no call is active and its entry in this bar's
// scope holds a number; false (and nothing read) otherwise, where the general evaluation must answer.
inline bool scope_number(const Engine& engine, NameId name, double& out) {
  if (!engine.frames.empty()) return false;
  const Value* v = engine.store.variables.find(name);
  if (!v || !v->is_number()) return false;
  out = v->as_number();
  return true;
}

}  // namespace duru
