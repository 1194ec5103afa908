// The expression parser: the text of one Duru expression to its syntax tree.
#pragma once

#include <string_view>

#include "syntax/ast.hpp"
#include "syntax/parse_context.hpp"
#include "support/error.hpp"

namespace duru {

// Parses the whole text as one expression. Every node takes a fresh id from the context's counter; float-form
// number literals and colour literals are recorded in the context's id sets, and the ids taken are noted as
// read from line `line_number` (0 for a text of no script line). A failure rolls nothing back.
Result<Expression> parse_expression(ParseContext& context, std::string_view text, unsigned line_number = 0);

// Builds a Binary node of the two operands with the counter's next id.
Expression make_binary(std::uint32_t& next_expr_id, BinaryOp op, Expression left, Expression right);

}  // namespace duru
