// Whether a requested expression (or a statement list) depends on script-level names: names whose chart
// values could leak into a requested evaluation.
//
// The walk reads the syntax tree and the program's declaration tables; it evaluates nothing. A script-level
// name is followed into its declarations (each global once per path: a global met again on its own path
// counts as a dependency), a user function into the bodies of the overloads the call can bind to, with its
// parameters as locals. Every nested step adds one to a depth, and depth 32 counts as a dependency, so the
// walk is bounded for any script.
//
// Two modes:
// - strict: the question "may chart-side state reach this expression?". Every name counts except locals
//   bound on the way, the plain built-in series (close, time, bar_index ...), unshadowed builtin namespaces
//   (math, syminfo, timeframe ...) and globals declared once, plainly, from such names; var, varip,
//   reassignments, loops and field writes count.
// - non-strict: the question "does this reach ta.pivot_point_levels?" (directly, through globals or through
//   user functions); names that are neither locals nor globals do not count.
#pragma once

#include <vector>

#include "interpreter/engine_state.hpp"
#include "support/name_set.hpp"
#include "syntax/ast.hpp"

namespace duru {

// Depth at which the walk stops and answers yes.
inline constexpr unsigned kScriptGlobalsDepthLimit = 32;

bool expr_references_script_globals(Engine& engine, const Expression& expression, const NameSet& locals,
                                    bool strict);
bool stmts_reference_script_globals(Engine& engine, const std::vector<Statement>& statements,
                                    const NameSet& locals, bool strict);

}  // namespace duru
