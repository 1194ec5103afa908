// Whether an expression can be computed before the first bar from literals, inputs and other such names.
#pragma once

#include "support/name_set.hpp"
#include "syntax/ast.hpp"

namespace duru {

// True when the expression is built only from literals, identifiers in `names`, paths into the constant
// namespaces, and calls of input, input.*, math.* and str.* whose arguments are built the same way.
bool is_static_expression(const Expression& expr, const NameSet& names);

}  // namespace duru
