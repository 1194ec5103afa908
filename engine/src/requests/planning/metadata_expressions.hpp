// Expressions and builtin calls in the metadata planner.
//
// An expression gives a known value where the planner can compute it exactly, unknown where it cannot, and an
// error where an unknown value could hide an effect on request metadata: a conditional whose condition is
// unknown, a history reference or member access that hides a mutating or request call, an array handed to a
// builtin the planner does not compute, a call of a builtin that may change state.
#pragma once

#include <string>
#include <vector>

#include "requests/planning/metadata_planner.hpp"

namespace duru {

// Takes one step of the budget, then evaluates.
Result<MetadataValue> eval_metadata_expression(MetadataPlanner& planner, const Expression& expr);

// A known number; an unknown value fails with "unknown numeric metadata".
Result<double> eval_metadata_number(MetadataPlanner& planner, const Expression& expr);

// A call that is neither an input, a request nor a user function: an array call ("array.op", or "name.op" on
// a variable holding a known array) or a builtin call.
Result<MetadataValue> eval_metadata_builtin_call(MetadataPlanner& planner, const std::string& name,
                                                 const std::vector<CallArg>& args);

}  // namespace duru
