// Script function and method calls: overload choice, argument values, the callee's frame and scope, the
// body, the scope exit that keeps var locals per call site, and the builtin receiver methods a method call
// falls back to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "interpreter/call_plan.hpp"
#include "interpreter/engine_state.hpp"
#include "support/error.hpp"
#include "values/value.hpp"

namespace duru {

// Script function calls nest at most this deep; a deeper call (runaway recursion) fails the run.
inline constexpr std::size_t kMaxScriptCallDepth = 24;

// What a method call names besides its receiver and arguments.
struct MethodCall {
  std::string_view name;                             // the method as written
  const Overloads* methods = nullptr;                // script functions of that name, if any
  const std::vector<std::string>* target = nullptr;  // the variable path the receiver was read from
  std::optional<std::string> receiver_type;          // the receiver's static type, when known
};

// receiver.name(args): a script method, else a builtin receiver method; nothing when neither applies.
Result<std::optional<Value>> call_user_function(Engine& engine, std::uint32_t slot, ExprId node,
                                                const MethodCall& method, const Value& receiver,
                                                const std::vector<CallArg>& args);

// name(args) for a name the script declares a function under.
Result<Value> call_script_function(Engine& engine, const CallPlan& plan, const Call& call, ExprId node,
                                   std::uint32_t slot);

}  // namespace duru
