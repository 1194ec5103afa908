// The expression evaluator: one syntax-tree node to a Value, recording each recorded node's value in its
// slot.
#pragma once

#include <optional>

#include "syntax/ast.hpp"
#include "interpreter/call_dispatcher.hpp"
#include "interpreter/engine_state.hpp"
#include "support/error.hpp"
#include "values/value.hpp"

namespace duru {

Result<Value> eval_expression(Engine& engine, const Expression& expression);

// What eval_expression does after a call node's evaluation succeeded with a text or at a node whose value is
// recorded: the text's length checked and the value recorded (the result becomes the error of a text too
// long). Out of line: the calls of a script's statements give neither, nearly always.
void settle_call_result(Engine& engine, ExprId node, Result<Value>& result);

// Whether the node's value goes into its slot (CallPlan::top_level_recorded keeps the answer of a completed
// node): nodes the engine never saw (ids beyond the program's) are.
inline bool is_recorded_node(const Engine& engine, ExprId node) {
  return node >= engine.node_flags.size() || engine.node_flags[node];
}

// A call node evaluated while no script function is active, settled as eval_expression settles it.
// `top_level_route` is what top_level_call_route gives there: the caller works it out once for a whole list
// of statements. A planned builtin whose routine is installed for the node's argument lists runs it from
// here; anything else goes to eval_top_level_call_other. The result is made in the one object the caller
// receives: returned through a second object, it would be moved once more on every call.
[[gnu::always_inline]] inline Result<Value> eval_top_level_call(Engine& engine, const Expression& x,
                                                                bool top_level_route) {
  const CallPlan* plan = engine.calls.plan_of(x.id);
  const bool routine =
      plan && plan->site.routine && top_level_call_completed_for(*plan, x.as<Call>()) && top_level_route;
  Result<Value> r = routine ? plan->site.routine(engine, plan->top_level)
                            : eval_top_level_call_other(engine, x, top_level_route);
  const bool recorded = routine ? plan->top_level_recorded : is_recorded_node(engine, x.id);
  if (r && (r->is_string() || recorded)) [[unlikely]]
    settle_call_result(engine, x.id, r);
  return r;
}

// eval_expression for a caller that runs while no script function is active (the script's own statements at
// top level): a call node goes to the dispatcher's top-level route without the evaluator's own frame.
[[gnu::always_inline]] inline Result<Value> eval_top_level_expression(Engine& engine, const Expression& x,
                                                                      bool top_level_route) {
  if (x.kind() != ExprKind::Call || !engine.calls.dispatcher_evaluates) return eval_expression(engine, x);
  return eval_top_level_call(engine, x, top_level_route);
}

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
