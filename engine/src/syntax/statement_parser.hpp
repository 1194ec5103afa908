// The statement parser: logical lines to statements by recursive descent over indented blocks.
#pragma once

#include <string_view>
#include <vector>

#include "syntax/ast.hpp"
#include "syntax/parse_context.hpp"
#include "syntax/statement_line.hpp"
#include "support/error.hpp"

namespace duru {

// Reads the statements of one body whose lines all have the indentation `indent`. Each body counts as one
// level of nesting.
Result<std::vector<Statement>> parse_block(ParseContext& context, unsigned indent);

// Reads the statement that begins at the current line, which has the indentation `indent`.
Result<Statement> parse_statement(ParseContext& context, unsigned indent);

// An if used as a value; `indent` is that of the line holding the if, which has been consumed.
Result<Expression> parse_if_value(ParseContext& context, unsigned indent, std::string_view condition,
                                  unsigned line_number);

// One statement written inside another line: an expression, or an assignment wrapped in a Block.
Result<Expression> parse_inline_statement(ParseContext& context, unsigned indent, std::string_view text,
                                          unsigned line_number);

// A Conditional of the three values with the counter's next id.
Expression make_conditional(ParseContext& context, Expression condition, Expression then_value,
                            Expression else_value);

// The Assign or TupleAssign that a statement line makes with the given value.
Statement make_assignment(StatementLine line, Expression value);

// Raises the nesting depth for a construct that puts its contents one level deeper in the tree, and lowers
// it again when the construct is left.
class NestingScope {
 public:
  explicit NestingScope(ParseContext& context) : context_(context) { ++context_.nesting_depth; }
  ~NestingScope() { --context_.nesting_depth; }
  NestingScope(const NestingScope&) = delete;
  NestingScope& operator=(const NestingScope&) = delete;

 private:
  ParseContext& context_;
};

// Refuses one more level of block nesting when the tree would grow deeper than allowed.
Status check_block_nesting(const ParseContext& context, unsigned line_number);

}  // namespace duru
