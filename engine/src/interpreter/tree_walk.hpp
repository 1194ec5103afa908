// The tree walk's entry points: how its parts reach each other.
//
// The walk is recursive by nature. Evaluating an expression runs its operators and calls, a call runs a
// script function's statements, and a statement evaluates expressions and runs loops whose bodies are
// statements again. Each part has files of its own (evaluator, operators, call_dispatcher, declarations,
// statement_executor, loops and the files around them), and each of those includes only files below it: what
// a part needs of a part standing above it is declared here, below them all, and the linker joins the two.
// These are plain functions (and inline ones built on them), so reaching a part through this header costs
// exactly what reaching it through its own header would.
//
// What stands where, lowest first: this header; the operators, declarations, one pass of a loop body and the
// builtins the dispatcher evaluates itself; tuple declarations, the counted passes and the numeric bodies of
// small functions; the compiled loop body and script function calls; the loop statements; the closed-trade
// loop cache; the for statement; the statement executor; the evaluator's services; the call dispatcher; the
// evaluator. scripts/check-include-cycles refuses an include that would close a circle.
#pragma once

#include "interpreter/call_plan.hpp"
#include "interpreter/engine_state.hpp"
#include "support/error.hpp"
#include "syntax/ast.hpp"
#include "values/value.hpp"

namespace duru {

// ---- Expressions: evaluator.cpp.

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

// to_number of eval_expression, recording what it records; number literals and plain names are read
// without building a Value on the way, which is how builtins read most of their numeric arguments.
Result<double> eval_number(Engine& engine, const Expression& expression);

// The number an operand holds when reading it is all its evaluation does: a name whose value is a number, or
// a number literal whose value is not recorded. False for anything else, and the caller evaluates the operand
// as usual; either way nothing is recorded and nothing can fail.
bool plain_number_operand(const Engine& engine, const Expression& expression, double& out);

// ---- Calls at top level: call_dispatcher.cpp.

// Whether the plan's completed top-level call (CallPlan::top_level) was completed for the argument lists of
// the call node being run, so that it can be handed over as it is.
inline bool top_level_call_completed_for(const CallPlan& plan, const Call& c) {
  return plan.top_level_ready && plan.top_level_args == c.args.data() &&
         plan.top_level_args_end == c.args.data() + c.args.size() &&
         plan.top_level_type_args == c.type_args.data() &&
         plan.top_level_type_args_end == c.type_args.data() + c.type_args.size();
}

// Whether an evaluation of a call node takes the dispatcher's top-level route: no script function active,
// per-call profiling off.
inline bool top_level_call_route(const Engine& engine) {
  return engine.frames.empty() && !(engine.profile && engine.profile->call_profiling);
}

// top_level_call_route for a caller that runs while no script function is active.
inline bool top_level_call_route_at_top_level(const Engine& engine) {
  return !(engine.profile && engine.profile->call_profiling);
}

// What eval_dispatched_call_on (call_dispatcher.hpp) gives for a call node that does not run an installed
// routine there.
Result<Value> eval_top_level_call_other(Engine& engine, const Expression& call, bool top_level_route);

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

// ---- Statements: declarations.cpp (assignments) and statement_executor.cpp (the rest).

// Runs an assignment statement of any single-target form (=, typed, var, varip, :=, field path).
Status exec_assign_statement(Engine& engine, const Assign& statement);

// The if statement, and every kind but assignments and if statements; exec_statement's out-of-line parts.
Status exec_if_statement(Engine& engine, const If& statement);
Status exec_other_statement(Engine& engine, const Statement& statement);

// Assignments and if statements, the most frequent statements, go straight on without the frame the other
// kinds need. Inline: statement lists and loop bodies run it for every statement they hold, and a call of
// its own would cost about as much as the dispatch.
inline Status exec_statement(Engine& engine, const Statement& statement) {
  if (statement.kind() == StmtKind::Assign) return exec_assign_statement(engine, statement.as<Assign>());
  if (statement.kind() == StmtKind::If) return exec_if_statement(engine, statement.as<If>());
  return exec_other_statement(engine, statement);
}

// The value the statement leaves: a value, nothing (an earlier value of the list stays), or an error.
Result<OptValue> exec_block_value(Engine& engine, const Statement& statement);

// exec_block_value for a statement whose value nothing reads: the same effects (a loop still runs as its
// value form does), without reading back an assigned value.
Status exec_block_statement(Engine& engine, const Statement& statement);

}  // namespace duru
