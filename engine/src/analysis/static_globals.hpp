// The script-level names whose values are known before the first bar: the static globals.
#pragma once

#include "support/name_set.hpp"
#include "syntax/ast.hpp"

namespace duru {

// The names that some top-level single-name assignment (a declaration, a var or varip declaration or a
// reassignment) gives a static value (`is_static_expression`) with respect to the names already collected;
// collected in program order, pass after pass, until a pass adds nothing. Requested evaluation reads such
// names from the chart side. Reads the tree only; never fails.
NameSet collect_static_globals(const Program& program);

}  // namespace duru
