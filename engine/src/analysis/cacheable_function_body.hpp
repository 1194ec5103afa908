// Whether a parameterless function's result depends only on the closed trades, so that a call can reuse its
// last result while no trade has closed.
#pragma once

#include <vector>

#include "support/name_set.hpp"
#include "syntax/ast.hpp"

namespace duru {

// True when every statement is a plain assignment, a for loop or an expression statement built only from
// known names, literals, operators and the pure builtins and closed-trade accessors that may be reused, and
// the closed trades are read somewhere; declared names join `known`. `reads_closed_trades` is set when
// strategy.closedtrades or one of its accessors is met.
bool is_cacheable_function_body(const std::vector<Statement>& statements, NameSet& known,
                                bool& reads_closed_trades);

}  // namespace duru
