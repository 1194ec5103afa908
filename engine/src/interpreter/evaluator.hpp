// The expression evaluator: one syntax-tree node to a Value, recording each recorded node's value in its
// slot. Its entry points (eval_expression, eval_number, the forms for the top level) are declared in
// tree_walk.hpp, below the operators and the calls it runs; what is declared here serves the builtins.
#pragma once

#include <optional>

#include "syntax/ast.hpp"
#include "interpreter/engine_state.hpp"
#include "interpreter/tree_walk.hpp"
#include "support/error.hpp"
#include "values/value.hpp"

namespace duru {

// A value-free evaluation of simple numeric expressions (literals, names, unary minus, + - * / %): the
// number, an error, or nothing when the expression is not of that simple form.
std::optional<Result<double>> eval_numeric_fast(Engine& engine, const Expression& expression);

// The name whose entry in this bar's scope an identifier reads when no call is active, as eval_expression and
// eval_number read it: kNoName for any other expression, for an identifier the engine did not resolve when it
// was built, and for the few names the general lookup treats specially (tr, tickerid, hl2 to hlcc4).
NameId scope_read_name(const Engine& engine, const Expression& expression);

// scope_number for a caller that runs while no script function is active: a builtin's per-bar routine
// (BuiltinSite::routine), which the dispatcher runs on its top-level route only.
inline bool top_scope_number(const Engine& engine, NameId name, double& out) {
  const Value* v = engine.store.variables.find(name);
  if (!v || !v->is_number()) return false;
  out = v->as_number();
  return true;
}

// What eval_number gives for an identifier of that name when no call is active and its entry in this bar's
// scope holds a number; false (and nothing read) otherwise, where the general evaluation must answer.
inline bool scope_number(const Engine& engine, NameId name, double& out) {
  if (!engine.frames.empty()) return false;
  return top_scope_number(engine, name, out);
}

}  // namespace duru
