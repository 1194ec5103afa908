// Refusing strategy.risk.max_intraday_filled_orders anywhere but the global scope of a script.
#pragma once

#include <vector>

#include "syntax/ast.hpp"
#include "support/error.hpp"

namespace duru {

// The check for a whole program: scripts of Duru version 5 and later are walked from their top-level
// statements; older scripts and scripts without a version pass unchecked.
Status check_risk_call_scope(const Program& program);

// The first call of the risk rule inside a local block of `statements` (all of them local when `in_local`).
Status check_risk_call_scope(const std::vector<Statement>& statements, bool in_local);

// The same for one expression: a call is refused when `in_local` holds; blocks inside are local.
Status expr_risk_call_scope(const Expression& expr, bool in_local);

}  // namespace duru
