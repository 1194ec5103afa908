// Reading a strategy's settings from the literal arguments of its declaration call, without running it.
#pragma once

#include "strategy/strategy_declaration.hpp"
#include "support/error.hpp"
#include "syntax/ast.hpp"

namespace duru {

// Every setting must be written as a literal (the enumerated ones also as strategy.* or currency.* names);
// unknown arguments are ignored and a later argument replaces an earlier one of the same name. Fails on
// the first argument it cannot read, then when no title was given.
Result<StrategyDeclaration> read_strategy_declaration(const Program& program);

}  // namespace duru
