// Calls of the script's own functions inside a requested expression, evaluated over all requested bars at
// once: every argument becomes a column, the parameters become names of a fresh requested environment, and
// the body runs column-wise through the requested statements. A body that keeps var state goes to requested
// scalar state, unless it is the latch shape, which the statements compute directly.
//
// While the body runs the engine sees the call as the interpreter would: a local type scope of the
// parameters' types, the division unit of the call, and the call site in the written call context; all
// three are restored on every path out.
#pragma once

#include <string_view>
#include <vector>

#include "requests/requested_evaluator.hpp"

namespace duru {

struct PersistentStateWalk;

// Evaluates the call of `definition` at the call node `call_id` with `args`, read in the caller's `scope`
// (never changed).
RequestedOutcome eval_requested_user_call(Engine& engine, const FunctionDecl& definition, ExprId call_id,
                                          const std::vector<CallArg>& args, const RequestedSeries& context,
                                          const RequestedScope& scope, unsigned depth);

// The script's declarations of the function `name`, or null.
const std::vector<const FunctionDecl*>* find_requested_global(const Engine& engine, std::string_view name);

// Whether a declaration the arguments bind to reaches var state outside the latch shape, in its body or its
// parameters' defaults.
bool requested_visit_arguments(Engine& engine, unsigned depth, const std::vector<const FunctionDecl*>& definitions,
                               const std::vector<CallArg>& args, PersistentStateWalk& walk);

// Whether the expression never reads `name` at the current bar: only as name[k] with a literal whole k >= 1.
bool reads_only_past_values(const Expression& expression, std::string_view name);

}  // namespace duru
