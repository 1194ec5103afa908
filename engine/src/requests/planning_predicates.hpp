// Whole-program questions of request planning: whether the script only calls what the planner can follow
// statically, and which names it reassigns.
#pragma once

#include "support/name_set.hpp"
#include "syntax/ast.hpp"

namespace duru {

// Whether every call inside the expression is one the planner can follow: a user function of
// `user_functions`, or a builtin of the static-call list (the input, ta, math, str, color, request and
// strategy namespaces, a few plain names such as na, nz and plot, and array.get, array.from, array.copy and
// array.size). A call without a callee name fails.
bool is_static_call_expression(const Expression& expr, const NameSet& user_functions);

// The statement form of is_static_call_expression; field assignments, type declarations and methods fail.
bool is_static_call_statement(const Statement& stmt, const NameSet& user_functions);

// Whether the declaration arguments and every top-level statement pass the static-call tests, the user
// functions being the program's top-level function declarations that are not methods. The planner evaluates
// array builtins statically only for such programs.
bool program_uses_static_calls(const Program& program);

// The single names reassigned with := anywhere: statements at every depth, function bodies, block
// expressions and the declaration arguments. Tuple reassignments add nothing.
NameSet collect_reassigned_names(const Program& program);

}  // namespace duru
