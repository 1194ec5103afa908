// Small read-only queries on texts and syntax-tree nodes shared across the engine.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "syntax/ast.hpp"

namespace duru {

// The longest prefix of ASCII digits.
std::string leading_digits(std::string_view text);

// A copy of the text without any Unicode White_Space character.
std::string strip_whitespace(std::string_view text);

// The value of the first named argument called "type", or null.
const Expression* find_type_argument(const std::vector<CallArg>& args);

// True when a named argument "dateString" or "timezone" holds a string literal.
bool find_literal_time_argument(const std::vector<CallArg>& args);

// Whether the statement declares a var/varip variable, searching through if-statements.
bool declares_persistent_variable(const Statement& stmt);

}  // namespace duru
