// The expression parser: the text of one Duru expression to its syntax tree.
#pragma once

#include <string_view>

#include "syntax/ast.hpp"
#include "syntax/parse_context.hpp"
#include "support/error.hpp"

namespace duru {

// Parses the whole text as one expression. Every node takes a fresh id from the context's counter; float-form
// number literals and colour literals are recorded in the context's id sets. A failure rolls nothing back.
Result<Expression> parse_expression(ParseContext& context, std::string_view text);

// Builds a Binary node of the two operands with the counter's next id.
Expression make_binary(std::uint32_t& next_expr_id, BinaryOp op, Expression left, Expression right);

}  // namespace duru
