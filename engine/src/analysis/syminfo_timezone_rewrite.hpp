// The rewrite that turns the chart-instrument-type dependency analysis into the chart-timezone one.
#pragma once

#include "syntax/ast.hpp"

namespace duru {

// Applied to every expression node of a copy of the program: in a dotted name of two or more segments
// starting with "syminfo", the segment "type" becomes "__not_timezone" and "timezone" becomes "type", so an
// analysis of what depends on syminfo.type finds what depends on syminfo.timezone instead. Other nodes are
// left as they are.
void rewrite_syminfo_type_timezone(Expression& expression);

}  // namespace duru
