// Calls of script functions bound with their arguments' static types: which declaration a call by name runs,
// and the static type of every parameter of a bound call. The static typing of expressions chooses overloads
// itself, so these sit above both.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "analysis/call_binding.hpp"
#include "interpreter/engine_state.hpp"
#include "interpreter/type_names.hpp"
#include "support/error.hpp"
#include "syntax/ast.hpp"

namespace duru {

// The declaration a call by name runs: a single plain untyped declaration is decided by binding alone (a
// binding failure gives null); otherwise the arguments are typed and the overloads selected.
Result<const FunctionDecl*> resolve_user_function(Engine& engine, std::string_view name,
                                                  const std::vector<CallArg>& args,
                                                  const std::optional<TypeName>& receiver);

// The static type of every parameter of a bound call: declared, else the argument's, else the default's.
std::vector<TypeName> bind_method_call(Engine& engine, const FunctionDecl& declaration,
                                       const std::vector<CallArg>& args,
                                       const std::optional<TypeName>& receiver,
                                       const ArgumentBinding& binding);

}  // namespace duru
