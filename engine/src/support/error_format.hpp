// Errors built from a message template whose "{...}" placeholders take the arguments in order.
#pragma once

#include <initializer_list>
#include <string_view>

#include "support/error.hpp"

namespace duru {

// error_from_format("array.{method}() expects an array", {"push"}) gives "array.push() expects an array".
// A placeholder without an argument is kept as written; extra arguments are ignored.
EngineError error_from_format(std::string_view message_template,
                              std::initializer_list<std::string_view> args);

}  // namespace duru
