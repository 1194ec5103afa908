// Looking up a call's arguments by name and by position.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "syntax/ast.hpp"

namespace duru {

// The value of the first argument named `name`, else null.
const Expression* find_named_argument(const std::vector<CallArg>& args, std::string_view name);

// Where the argument named `name` stands among `args`, else where the positional argument at `position`
// stands (counting positional arguments only, from 0); nothing when neither is there.
std::optional<std::size_t> find_call_argument_index(const std::vector<CallArg>& args, std::string_view name,
                                                    std::size_t position);

// The first argument named `name`, else the positional argument at `position` (counting positional arguments
// only, from 0), else null. A named argument wins even when the positional one is present too.
const Expression* find_call_argument(const std::vector<CallArg>& args, std::string_view name,
                                     std::size_t position);

// How many of the arguments are positional.
std::size_t positional_argument_count(const std::vector<CallArg>& args);

}  // namespace duru
