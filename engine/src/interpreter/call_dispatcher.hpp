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

// The call a planned builtin's handler is handed for the call node `node` evaluated with slot `slot`, as the
// dispatcher completes it.
BuiltinCall planned_builtin_call(const CallPlan& plan, const Call& call, ExprId node, std::uint32_t slot);

// The evaluator's services with the call dispatcher in place: what an engine that runs scripts is built with.
class EvaluationServices : public InterpreterServices {
 public:
  Result<Value> eval_call(Engine& engine, const Expression& call) override;
};

}  // namespace duru
