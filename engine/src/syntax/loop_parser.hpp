// The loop statements: counted for, for-in (with or without an index) and while.
#pragma once

#include <string_view>

#include "syntax/ast.hpp"
#include "syntax/parse_context.hpp"
#include "support/error.hpp"

namespace duru {

// Reads a for loop whose header is `line` (the current line, or a line standing for it) and its body.
Result<Statement> parse_for_statement(ParseContext& context, unsigned indent, const ScriptLine& line);

// Reads a while loop whose header is the current line and its body.
Result<Statement> parse_while_statement(ParseContext& context, unsigned indent, std::string_view condition,
                                        unsigned line_number);

}  // namespace duru
