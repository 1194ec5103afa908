// The qualifier analysis of one call: user methods and functions analysed inline at the call, builtins by
// their fixed rules, and the requirements and request captures the call records.
#pragma once

#include <vector>

#include "analysis/analysis_nesting.hpp"
#include "analysis/qualifiers/qualifier_context.hpp"

namespace duru {

// User functions are analysed inline at most this many calls deep; deeper calls are cut off.
inline constexpr std::uint32_t kMaxInlineCallDepth = 32;

// A call met deeper than kMaxAnalysisNesting expression and statement levels is cut off like one beyond the
// call-depth limit.

// Adds the call's nodes and returns the node of its value. Never fails: problems become requirements or
// deferred errors that the final checks report.
NodeId check_qualifier_calls(QualifierContext& context, ExprId call_id, const Expression& callee,
                             const std::vector<CallArg>& arguments, ScopeStack& scopes);

}  // namespace duru
