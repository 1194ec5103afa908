// Choosing among the overloads of a script function: each candidate that the call's arguments bind to is
// costed by the arguments' static types (an untyped parameter 4, an unknown argument 8, int to float 1, an
// exact match 0) and, where the overloads differ in qualifier keywords, by the arguments' written
// qualifiers; the cheapest wins and a tie is an error. Also the written call context under which the
// qualifier analysis keeps its answers.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "analysis/call_binding.hpp"
#include "analysis/qualifiers/overload_analysis.hpp"
#include "interpreter/engine_state.hpp"
#include "interpreter/type_names.hpp"
#include "support/error.hpp"
#include "syntax/ast.hpp"

namespace duru {

// The best declaration of `name` for the arguments (null when none fits). `receiver` is set for a method
// call, holding the receiver's type (possibly unknown); `receiver_qualifier` is the receiver's written
// qualifier when the caller took it.
Result<const FunctionDecl*> select_user_overload(Engine& engine, std::string_view name,
                                                 const std::vector<CallArg>& args,
                                                 const std::vector<TypeName>& arg_types,
                                                 const std::optional<TypeName>& receiver,
                                                 const std::optional<WrittenQualifier>& receiver_qualifier);

// The call ids of the running calls, outermost first, merged with the recorded written-context entries.
Result<WrittenCallContext> current_written_call_context(const Engine& engine);

// Builds the overload analysis of the program on first use.
const OverloadAnalysis& init_overload_analysis(Engine& engine);

// The written qualifier of the node in the current written call context.
Result<WrittenQualifier> current_written_qualifier(Engine& engine, ExprId id);

}  // namespace duru
