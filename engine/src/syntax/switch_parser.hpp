// The switch: its cases read from the indented lines after the header, desugared into a Conditional chain.
#pragma once

#include <optional>
#include <string_view>

#include "syntax/ast.hpp"
#include "syntax/parse_context.hpp"
#include "support/error.hpp"

namespace duru {

// Reads the cases after an already consumed switch line; `indent` is that of the line holding the switch.
Result<Expression> parse_switch(ParseContext& context, unsigned indent, std::optional<std::string_view> subject,
                                unsigned line_number);

}  // namespace duru
