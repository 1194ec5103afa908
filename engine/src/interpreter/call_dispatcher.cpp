// Running a call node along its planned route.
#include "interpreter/call_dispatcher.hpp"

#include "interpreter/call_planning.hpp"
#include "interpreter/dispatcher_builtins.hpp"
#include "interpreter/fast_path_builtins.hpp"
#include "interpreter/tree_walk.hpp"
#include "interpreter/user_calls.hpp"

namespace duru {

namespace {

BuiltinCall builtin_call(const Call& c, const CallPlan& plan, ExprId node, std::uint32_t slot) {
  BuiltinCall call(c.args, slot, node);
  call.type_args = c.type_args;
  call.arg_count = c.args.size();
  call.name = plan.name;
  return call;
}

// The planned builtin, called straight through the handler table; an empty entry answers through
// call_builtin_handler, which gives its message. Inlined into the entry, so that the commonest call costs one
// function of the dispatcher between the evaluator and the handler.
[[gnu::always_inline]] inline Result<Value> run_builtin(Engine& e, const CallPlan& plan, const Call& c,
                                                        ExprId node, std::uint32_t slot) {
  const BuiltinCall call = planned_builtin_call(plan, c, node, slot);
  const HandlerId id = plan.target.match.handler;
  if (BuiltinHandler handler = e.builtin_handlers->get(id)) return handler(e, call);
  return call_builtin_handler(e, id, call);
}

// A planned builtin at top level: the plan's completed call, completed again when the call node being run
// has other argument lists than it was completed for. The bounds compared (top_level_call_completed_for)
// cover everything run_builtin takes from the node, so the handler receives what run_builtin would give it.
// No evaluation of a node at top level runs inside another one of the same node, so completing it in place
// never changes a call a handler holds.
void complete_top_level_call(const Engine& e, const CallPlan& plan, const Call& c, ExprId node) {
  plan.top_level = planned_builtin_call(plan, c, node, node);
  plan.top_level_recorded = is_recorded_node(e, node);
  plan.top_level_args = c.args.data();
  plan.top_level_args_end = c.args.data() + c.args.size();
  plan.top_level_type_args = c.type_args.data();
  plan.top_level_type_args_end = c.type_args.data() + c.type_args.size();
  plan.top_level_ready = true;
  plan.site.routine = nullptr;  // installed for the lists it was completed for, if at all
}

Result<Value> run_target(Engine& e, const CallPlan& plan, const Call& c, ExprId node, std::uint32_t slot) {
  const NameTarget& t = plan.target;
  switch (t.kind) {
    case NameTarget::Kind::Builtin:
      return run_builtin(e, plan, c, node, slot);
    case NameTarget::Kind::UserFunction:
      return call_script_function(e, plan, c, node, slot);
    case NameTarget::Kind::Unknown:
      break;
  }
  return EngineError(t.unknown_message);
}

// The first binding of the name holding an array: the current scope, the saved scopes from the innermost
// outwards, then the kept containers; bindings of other kinds do not stop the search.
bool names_array_variable(const Engine& e, NameId root) {
  NameId scoped = lookup_local(e, root);
  NameId name = scoped != kNoName ? scoped : root;
  if (const Value* v = e.store.variables.find(name); v && v->is(ValueKind::Array)) return true;
  for (auto it = e.saved_scopes.rbegin(); it != e.saved_scopes.rend(); ++it)
    if (const Value* v = it->find(name); v && v->is(ValueKind::Array)) return true;
  const Value* kept = e.store.kept_containers.find(name);
  return kept && kept->is(ValueKind::Array);
}

Result<Value> eval_path_call(Engine& e, const CallPlan& plan, const Call& c, ExprId node,
                             std::uint32_t slot) {
  if (plan.array_receiver && names_array_variable(e, plan.receiver_root)) {
    BuiltinCall call = builtin_call(c, plan, node, slot);
    call.text = plan.method;
    call.target = &plan.receiver_path;
    std::optional<Value> array = resolve_variable_path(e, plan.receiver_root, nullptr, 0);
    call.receiver = array ? &*array : nullptr;
    return call_builtin_handler(e, HandlerId::builtin_array_method_call, call);
  }
  std::optional<Value> receiver =
      resolve_variable_path(e, plan.receiver_root, plan.receiver_fields.data(), plan.receiver_fields.size());
  if (!receiver) return run_target(e, plan, c, node, slot);
  MethodCall method{plan.method, plan.methods, &plan.receiver_path,
                    e.services->infer_type_fresh(e, *plan.receiver_expression)};
  DURU_TRY_ASSIGN(std::optional<Value> result, call_user_function(e, slot, node, method, *receiver, c.args));
  if (!result) return run_target(e, plan, c, node, slot);
  return std::move(*result);
}

Result<Value> eval_member_call(Engine& e, const CallPlan& plan, const Call& c, ExprId node,
                               std::uint32_t slot) {
  const Expression& object = *c.callee->as<Member>().object;
  MethodCall method{plan.method, plan.methods, nullptr, e.services->infer_type_fresh(e, object)};
  DURU_TRY_ASSIGN(Value receiver, eval_expression(e, object));
  DURU_TRY_ASSIGN(std::optional<Value> result, call_user_function(e, slot, node, method, receiver, c.args));
  if (!result) return EngineError("unsupported receiver method: " + plan.method);
  return std::move(*result);
}

Result<Value> dispatch_call(Engine& e, const CallPlan& plan, const Call& c, ExprId node, std::uint32_t slot) {
  switch (plan.route) {
    case CallRoute::Target:
      return run_target(e, plan, c, node, slot);
    case CallRoute::FastMath:
      return eval_fast_math(e, plan.fast, c.args);
    case CallRoute::TypeNew: {
      BuiltinCall call = builtin_call(c, plan, node, slot);
      call.type = plan.type;
      return call_builtin_handler(e, HandlerId::builtin_type_new, call);
    }
    case CallRoute::TypeCopy:
      return copy_user_object(e, plan.type->name, c.args);
    case CallRoute::Path:
      return eval_path_call(e, plan, c, node, slot);
    case CallRoute::Member:
      return eval_member_call(e, plan, c, node, slot);
    case CallRoute::DynamicCallee:
      break;
  }
  return EngineError("unsupported dynamic callee");
}

}  // namespace

[[gnu::noinline]] Result<Value> eval_call_general(Engine& e, const Expression& x) {
  const Call& c = x.as<Call>();
  std::uint32_t slot = slot_for_node(e, x.id);
  const CallPlan* plan = e.calls.plan_of(x.id);
  if (!plan) {
    plan_call(e, x);
    plan = e.calls.plan_of(x.id);
    if (!plan) return EngineError("unsupported dynamic callee");
  }
  // Per-call profiling times every named call; member calls on expressions are never profiled, and a name
  // that matches nothing is not recorded.
  const bool profiled = e.profile && e.profile->call_profiling && plan->route != CallRoute::Member &&
                        plan->route != CallRoute::DynamicCallee;
  if (!profiled) {
    if (plan->builtin_route) return run_builtin(e, *plan, c, x.id, slot);
    if (plan->script_route) return call_script_function(e, *plan, c, x.id, slot);
    return dispatch_call(e, *plan, c, x.id, slot);
  }
  auto start = EngineProfile::start(e.profile);
  Result<Value> out = dispatch_call(e, *plan, c, x.id, slot);
  const bool unmatched = !out && plan->target.kind == NameTarget::Kind::Unknown &&
                         out.error().to_string() == plan->target.unknown_message;
  if (!unmatched) record_builtin_call(e.profile, plan->name, start);
  return out;
}

// The slot of a node at top level is the node itself. A plan completed for these lists has no routine, as the
// caller would have run it, and completing a plan clears its routine.
[[gnu::noinline]] Result<Value> eval_top_level_builtin(Engine& e, const CallPlan& plan, const Call& c, ExprId node) {
  if (!top_level_call_completed_for(plan, c)) complete_top_level_call(e, plan, c, node);
  const HandlerId id = plan.target.match.handler;
  if (BuiltinHandler handler = e.builtin_handlers->get(id)) return handler(e, plan.top_level);
  return call_builtin_handler(e, id, plan.top_level);
}

Result<Value> eval_top_level_call_other(Engine& e, const Expression& x, bool top_level_route) {
  const CallPlan* plan = e.calls.plan_of(x.id);
  if (!plan || !plan->builtin_route || !top_level_route) return eval_call_general(e, x);
  return eval_top_level_builtin(e, *plan, x.as<Call>(), x.id);
}

Result<Value> eval_call(Engine& e, const Expression& x) { return eval_dispatched_call(e, x); }

Result<Value> EvaluationServices::eval_call(Engine& engine, const Expression& call) {
  if (engine.services == this) engine.calls.dispatcher_evaluates = true;
  return eval_dispatched_call(engine, call);
}

}  // namespace duru
