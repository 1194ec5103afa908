// The call dispatcher: the value of one Call node. A call reaches, in a fixed order, the na builtin, script
// functions (which shadow builtins of their name), the fast paths, user-type construction and copy, methods
// of receiver variables and values, and the builtin handlers of the name index; the route of every call node
// was planned when the engine was built.
#pragma once

#include "interpreter/engine_state.hpp"
#include "interpreter/interpreter_services.hpp"
#include "interpreter/tree_walk.hpp"
#include "support/error.hpp"
#include "syntax/ast.hpp"
#include "values/value.hpp"

namespace duru {

Result<Value> eval_call(Engine& engine, const Expression& call);

// Every call but the planned builtins at top level with per-call profiling off.
Result<Value> eval_call_general(Engine& engine, const Expression& x);

// A planned builtin at top level with per-call profiling off, whose plan is `plan`, whose node is `node` and
// whose call is `c`, when no routine (BuiltinSite::routine) is installed for these argument lists: its handler
// called with the plan's call completed for them.
Result<Value> eval_top_level_builtin(Engine& engine, const CallPlan& plan, const Call& c, ExprId node);

// What eval_call gives. A planned builtin at top level with per-call profiling off whose handler installed a
// routine for these argument lists runs that routine from here; other planned builtins there go to
// eval_top_level_builtin, and every other call to eval_call_general. Inline, so that the evaluator, once the
// dispatcher evaluates its engine's calls (CallTables::dispatcher_evaluates), runs a routine without a
// function of the dispatcher between itself and the routine.
// `top_level_route` is what top_level_call_route(e) gives.
[[gnu::always_inline]] inline Result<Value> eval_dispatched_call_on(Engine& e, const Expression& x,
                                                                    bool top_level_route) {
  const CallPlan* plan = e.calls.plan_of(x.id);
  if (!plan) return eval_call_general(e, x);
  const Call& c = x.as<Call>();
  // Only a plan on the builtin route is ever completed for top level.
  if (plan->site.routine && top_level_call_completed_for(*plan, c) && top_level_route)
    return plan->site.routine(e, plan->top_level);
  if (!plan->builtin_route || !top_level_route) return eval_call_general(e, x);
  return eval_top_level_builtin(e, *plan, c, x.id);
}
[[gnu::always_inline]] inline Result<Value> eval_dispatched_call(Engine& e, const Expression& x) {
  return eval_dispatched_call_on(e, x, top_level_call_route(e));
}
// The evaluator's services with the call dispatcher in place: what an engine that runs scripts is built with.
class EvaluationServices : public InterpreterServices {
 public:
  Result<Value> eval_call(Engine& engine, const Expression& call) override;
};

}  // namespace duru
