// The call dispatcher: the value of one Call node. A call reaches, in a fixed order, the na builtin, script
// functions (which shadow builtins of their name), the fast paths, user-type construction and copy, methods
// of receiver variables and values, and the builtin handlers of the name index; the route of every call node
// was planned when the engine was built.
#pragma once

#include "interpreter/engine_state.hpp"
#include "interpreter/interpreter_services.hpp"
#include "support/error.hpp"
#include "syntax/ast.hpp"
#include "values/value.hpp"

namespace duru {

Result<Value> eval_call(Engine& engine, const Expression& call);

// Whether the plan's top-level call was completed for the argument lists of `call`, the node being run.
inline bool top_level_call_completed_for(const CallPlan& plan, const Call& call) {
  return plan.top_level_ready && plan.top_level_args == call.args.data() &&
         plan.top_level_args_end == call.args.data() + call.args.size() &&
         plan.top_level_type_args == call.type_args.data() &&
         plan.top_level_type_args_end == call.type_args.data() + call.type_args.size();
}

// The plan of a call node whose builtin keeps a routine for it (see BuiltinSite::routine), when eval_call
// would hand this evaluation to that routine with the plan's completed call as it stands: a builtin route at
// top level, per-call profiling off, the call completed for the argument lists being run; null otherwise.
// The evaluator sends such a node to its routine without going through eval_call, which is most of what a
// typical script's calls cost on every bar beside their own work.
[[gnu::always_inline]] inline const CallPlan* kept_routine_plan(const Engine& engine, const Expression& call) {
  const CallPlan* plan = engine.calls.plan_of(call.id);
  if (!plan || !plan->site.routine || !plan->builtin_route || !engine.frames.empty() ||
      (engine.profile && engine.profile->call_profiling) || !top_level_call_completed_for(*plan, call.as<Call>()))
    return nullptr;
  return plan;
}

// The call a planned builtin's handler is handed for the call node `node` evaluated with slot `slot`, as the
// dispatcher completes it.
BuiltinCall planned_builtin_call(const CallPlan& plan, const Call& call, ExprId node, std::uint32_t slot);

// The evaluator's services with the call dispatcher in place: what an engine that runs scripts is built with.
class EvaluationServices : public InterpreterServices {
 public:
  Result<Value> eval_call(Engine& engine, const Expression& call) override;
};

}  // namespace duru
