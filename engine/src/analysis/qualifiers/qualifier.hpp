// Duru's value qualifiers, weakest first, and the chain of user-function calls an expression is reached through.
#pragma once

#include <cstdint>
#include <vector>

#include "syntax/ast.hpp"

namespace duru {

enum class Qualifier : std::uint8_t { Const = 0, Input = 1, Simple = 2, Series = 3 };

// The ids of the user-function and method calls being executed, outermost first; empty at the top level.
using WrittenCallContext = std::vector<ExprId>;

}  // namespace duru
