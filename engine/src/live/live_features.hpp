// The order and request forms a live strategy may use. The exchange side carries out market or fixed-limit
// entries, whole-position closes, exits at fixed absolute prices and higher-timeframe requests of exact chart
// series of the chart symbol; every other form is refused here, before a session exists, with a message that
// names it.
#pragma once

#include <vector>

#include "support/error.hpp"
#include "syntax/ast.hpp"

namespace duru {

// The first refused call in `expression`, nested calls included (in arguments, requested expressions and
// blocks).
Status check_live_features(const Expression& expression);

// The same over a program: every declaration argument's value in order, then the statement list.
Status check_live_features(const Program& program);

// True when no argument is named currency or calc_bars_count.
bool plain_security_arguments(const std::vector<CallArg>& args);

}  // namespace duru
