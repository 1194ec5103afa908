// Expression trees for tests, parsed from text with a shared context so that ids stay unique.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "syntax/expression_parser.hpp"

namespace duru::testing {

inline Expression parse_expr(ParseContext& context, std::string_view text) {
  auto e = parse_expression(context, text);
  EXPECT_TRUE(e.ok()) << text << ": " << (e ? "" : e.error().to_string());
  return e ? std::move(e).value() : Expression{NaLiteral{}, 0};
}

inline Statement expr_stmt(Expression e) {
  return Statement{ExprStmt{std::move(e)}};
}

inline Statement assign(std::string name, Expression value, bool reassign = false) {
  Assign a{AssignTarget{{std::move(name)}}, std::nullopt, std::nullopt, std::move(value)};
  a.reassign = reassign;
  return Statement{std::move(a)};
}

}  // namespace duru::testing
