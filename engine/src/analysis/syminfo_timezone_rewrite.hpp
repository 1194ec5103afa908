// The rewrite that turns the chart-instrument-type dependency analysis into the chart-timezone one, and the
// chart-timezone dependency test built on it.
#pragma once

#include <optional>
#include <vector>

#include "analysis/chart_instrument_type.hpp"
#include "syntax/ast.hpp"

namespace duru {

// Applied to every expression node of a copy of the program: in a dotted name of two or more segments
// starting with "syminfo", the segment "type" becomes "__not_timezone" and "timezone" becomes "type", so an
// analysis of what depends on syminfo.type finds what depends on syminfo.timezone instead. Other nodes are
// left as they are.
void rewrite_syminfo_type_timezone(Expression& expression);

// The rewrite applied to every node of an expression (blocks included), resp. of statements.
void rewrite_syminfo_timezone_tree(Expression& expression);
void rewrite_syminfo_timezone_tree(std::vector<Statement>& statements);

// The instrument-type analysis of a rewritten copy of the program's declaration arguments and statements:
// its marked names are those that depend on syminfo.timezone. Never fails.
DependencyAnalysis analyze_chart_timezone(const Program& program);

// Whether the expression reads syminfo.timezone, directly or through a marked name; false without an
// analysis (no chart timezone bound). Only explicit reads count: a builtin that uses the chart's timezone
// implicitly is not a dependency here. Remembered under the expression's id.
bool depends_on_chart_timezone(std::optional<DependencyAnalysis>& analysis, const Expression& expression);

}  // namespace duru
