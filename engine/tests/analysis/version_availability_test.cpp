// The Duru API version check: the two version rules, linked-node versions and the syminfo shadowing scopes.
#include "analysis/version_availability.hpp"

#include <gtest/gtest.h>

#include "../libraries/expr_test_support.hpp"
#include "analysis/version_check.hpp"

namespace duru {
namespace {

using testing::assign;
using testing::expr_stmt;
using testing::parse_expr;

const std::string kMincontractV5 =
    "Duru version error: syminfo.mincontract is unavailable in v5; this builtin variable requires Duru v6 or "
    "later";

// Turns the outcome into one string, "ok" or the full error text, so a single comparison covers
// both whether the program was refused and with which message.
std::string check(const Program& p) {
  auto status = check_version_availability(p);
  return status ? "ok" : status.error().to_string();
}

// Sets the tree fields directly, without parsing a script. An empty version is treated as v1, as
// the messages in the first two rows below show.
Program program(std::optional<std::uint8_t> version, std::vector<Statement> statements) {
  Program p;
  p.version = version;
  p.statements = std::move(statements);
  return p;
}

// The names must match as a whole: syminfo.mincontract.foo passes in v5, and
// strategy.opentrades(0) passes in v4 because it has no accessor name after opentrades. Uses
// nested in an argument, an operator or an index offset are still found.
TEST(VersionCheckTest, TradeAccessorsAndMincontractByVersion) {
  struct Case {
    std::optional<std::uint8_t> version;
    const char* text;
    std::string result;
  };
  const Case cases[] = {
      {std::nullopt, "strategy.opentrades.size(0)",
       "Duru version error: strategy.opentrades.size() is unavailable in v1; trade accessor functions "
       "require Duru v5 "
       "or later"},
      {std::nullopt, "syminfo.mincontract",
       "Duru version error: syminfo.mincontract is unavailable in v1; this builtin variable requires Duru v6 "
       "or later"},
      {4, "f(strategy.closedtrades.profit(0))",
       "Duru version error: strategy.closedtrades.profit() is unavailable in v4; trade accessor functions "
       "require "
       "Duru v5 or later"},
      {4, "syminfo.mincontract",
       "Duru version error: syminfo.mincontract is unavailable in v4; this builtin variable requires Duru v6 "
       "or later"},
      {5, "strategy.closedtrades.profit(0)", "ok"},
      {5, "syminfo.mincontract * 2", kMincontractV5},
      {6, "syminfo.mincontract + strategy.opentrades.size(0)", "ok"},
      {4, "strategy.opentrades", "ok"},  // the plain variable is not a call
      {4, "strategy.opentrades(0)", "ok"},
      {5, "syminfo.mincontract.foo", "ok"},
      {5, "x[syminfo.mincontract]", kMincontractV5},
  };
  for (const auto& c : cases) {
    ParseContext ctx;
    std::vector<Statement> code;
    code.push_back(expr_stmt(parse_expr(ctx, c.text)));
    EXPECT_EQ(check(program(c.version, std::move(code))), c.result) << c.text;
  }
}

// Version 5 allows the accessor call in the statement, so the error can come only from the
// declaration argument.
TEST(VersionCheckTest, DeclarationArgumentsAreCheckedFirst) {
  ParseContext ctx;
  std::vector<Statement> code;
  code.push_back(expr_stmt(parse_expr(ctx, "strategy.opentrades.size(0)")));
  Program p = program(5, std::move(code));
  p.declaration_args.push_back(CallArg{"x", parse_expr(ctx, "syminfo.mincontract")});
  EXPECT_EQ(check(p), kMincontractV5);
}

TEST(VersionCheckTest, LinkedNodesUseTheirLibraryVersion) {
  ParseContext ctx;
  std::vector<Statement> code;
  code.push_back(expr_stmt(parse_expr(ctx, "syminfo.mincontract")));
  Program p = program(6, std::move(code));
  EXPECT_EQ(check(p), "ok");
  // The entry is keyed by the id of this one expression and overrides the program's version 6 for
  // it, so the same tree goes from accepted to refused.
  p.library_expression_versions[p.statements[0].as<ExprStmt>().expression.id] = 5;
  EXPECT_EQ(check(p), kMincontractV5);
}

// In each program the use stands first and the declaration second, so an "ok" shows that the whole
// list is searched for declarations before the use is judged.
TEST(VersionCheckTest, ScriptLevelShadowingCoversEverything) {
  // A top-level declaration anywhere in the list, also after the use and also inside a top-level if
  // branch, hides the built-in for the whole script.
  auto use_then = [](Statement decl) {
    ParseContext ctx;
    std::vector<Statement> code;
    code.push_back(expr_stmt(parse_expr(ctx, "syminfo.mincontract")));
    code.push_back(std::move(decl));
    return program(5, std::move(code));
  };
  ParseContext ctx;
  EXPECT_EQ(check(use_then(assign("syminfo", parse_expr(ctx, "1")))), "ok");
  If branch{parse_expr(ctx, "c"), {}, {}};
  branch.else_body.push_back(assign("syminfo", parse_expr(ctx, "1")));
  EXPECT_EQ(check(use_then(Statement{std::move(branch)})), "ok");
  // The loop body is empty, so the loop variable alone is what hides the built-in.
  For loop{"syminfo", parse_expr(ctx, "0"), parse_expr(ctx, "1"), parse_expr(ctx, "1"), {}};
  EXPECT_EQ(check(use_then(Statement{std::move(loop)})), "ok");
  EXPECT_EQ(check(use_then(Statement{TypeDecl{"syminfo", {}}})), "ok");
  // A field assignment, or a declaration inside a function body, shadows nothing at the top.
  EXPECT_EQ(check(use_then(Statement{Assign{AssignTarget{{"syminfo", "x"}}, {}, {}, parse_expr(ctx, "1")}})),
            kMincontractV5);
  FunctionDecl f{"f", {}, {}};
  f.body.push_back(assign("syminfo", parse_expr(ctx, "1")));
  EXPECT_EQ(check(use_then(Statement{std::move(f)})), kMincontractV5);

  // The second statement declares nothing, so the program is refused at first; adding an import
  // under the alias syminfo is the only change before it passes.
  Program imported = use_then(expr_stmt(parse_expr(ctx, "1")));
  EXPECT_EQ(check(imported), kMincontractV5);
  imported.imports.push_back(Import{"a/b/1", "syminfo", 2});
  EXPECT_EQ(check(imported), "ok");
}

// The functions f and g each hide the built-in for themselves, and h does not. The program passes
// with the first two and is refused once h is added, so neither shadow reaches a sibling function.
TEST(VersionCheckTest, FunctionAndBlockScopes) {
  ParseContext ctx;
  // A parameter or a declaration anywhere in the body covers the body only.
  FunctionDecl by_param{"f", {Parameter{"syminfo", std::nullopt, std::nullopt, std::nullopt}}, {}};
  by_param.body.push_back(expr_stmt(parse_expr(ctx, "syminfo.mincontract")));
  FunctionDecl by_body{"g", {}, {}};
  by_body.body.push_back(expr_stmt(parse_expr(ctx, "syminfo.mincontract")));
  If nested{parse_expr(ctx, "c"), {}, {}};
  nested.then_body.push_back(assign("syminfo", parse_expr(ctx, "1")));
  // Added after the use and inside an if, yet it still covers the earlier statement of the same
  // body.
  by_body.body.push_back(Statement{std::move(nested)});
  FunctionDecl plain{"h", {}, {}};
  plain.body.push_back(expr_stmt(parse_expr(ctx, "syminfo.mincontract")));
  std::vector<Statement> code;
  code.push_back(Statement{std::move(by_param)});
  code.push_back(Statement{std::move(by_body)});
  // The list is copied here, not moved, because it is extended and checked again below.
  EXPECT_EQ(check(program(5, code)), "ok");
  code.push_back(Statement{std::move(plain)});
  EXPECT_EQ(check(program(5, code)), kMincontractV5);

  // A block expression is not searched from outside, but shadows its own statements.
  std::vector<Statement> inner;
  inner.push_back(expr_stmt(parse_expr(ctx, "syminfo.mincontract")));
  inner.push_back(assign("syminfo", parse_expr(ctx, "1")));
  std::vector<Statement> outer;
  // The block is built by hand, so its id is taken from the same context that numbered the parsed
  // expressions.
  outer.push_back(assign("x", Expression{Block{std::move(inner)}, ctx.take_id()}));
  EXPECT_EQ(check(program(5, outer)), "ok");
  // A use outside the block is refused, so the declaration inside it does not reach the enclosing
  // list.
  outer.push_back(expr_stmt(parse_expr(ctx, "syminfo.mincontract")));
  EXPECT_EQ(check(program(5, outer)), kMincontractV5);
  // The statement assigns x; the syminfo declared within its block value does not count as a
  // declaration by the statement itself.
  EXPECT_FALSE(block_shadows_syminfo(outer[0]));
}

// A top-level syminfo would silence the mincontract rule, but the accessor call is still refused
// in v4, so the shadowing must switch off that one rule and not the whole check.
TEST(VersionCheckTest, TradeAccessorRuleIgnoresShadowing) {
  ParseContext ctx;
  std::vector<Statement> code;
  code.push_back(assign("syminfo", parse_expr(ctx, "1")));
  code.push_back(expr_stmt(parse_expr(ctx, "strategy.opentrades.entry_price(0)")));
  EXPECT_EQ(
      check(program(4, std::move(code))),
      "Duru version error: strategy.opentrades.entry_price() is unavailable in v4; trade accessor functions "
      "require Duru v5 or later");
}

}  // namespace
}  // namespace duru
