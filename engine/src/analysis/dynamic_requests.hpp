// The dynamic_requests setting of a script, read as a constant boolean before anything runs.
#pragma once

#include <optional>

#include "syntax/ast.hpp"
#include "support/error.hpp"

namespace duru {

// The constant boolean value of an expression, or nothing when it is not a constant boolean. Only
// literals, "not", the ternary and ==, !=, and, or over constants are folded; nothing fails.
std::optional<bool> eval_const_bool(const Expression& expr);

// The script's dynamic_requests setting: the first named declaration argument of that name when present
// (it must be a constant boolean), else true exactly for scripts that declare a version above 5.
Result<bool> read_dynamic_requests(const Program& program);

}  // namespace duru
