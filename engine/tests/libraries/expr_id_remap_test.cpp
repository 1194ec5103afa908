// Pre-order renumbering of library code, the facts carried with each id, and the end of the id space.
#include "libraries/expr_id_remap.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "syntax/dump.hpp"
#include "expr_test_support.hpp"

namespace duru {
namespace {

using testing::assign;
using testing::expr_stmt;
using testing::parse_expr;

// Parsed or hand-built statements are walked by the linking or the cloning renumbering, and the
// tests compare the dumped trees, the counter and the id sets with exact numbers. The target holds
// what a walk writes to: the next free id, the ids of float and colour literals, and the version
// of each new id. Its counter starts at 100, so new ids are easy to tell from the small ones the
// parser gave. The remap only points into the target and the parse context, so both must outlive
// the walk.
struct LinkTarget {
  std::uint32_t counter = 100;
  std::set<ExprId> floats, colors;
  std::map<ExprId, std::uint8_t> versions;
};

// The source sets are read through pointers at walk time, so literals parsed after this call but
// before the walk are still seen.
ExprIdRemap link_remap(LinkTarget& t, const ParseContext& source) {
  ExprIdRemap r;
  r.counter = &t.counter;
  r.float_ids = &t.floats;
  r.color_ids = &t.colors;
  r.versions = &t.versions;
  r.source_float_ids = &source.float_literal_ids;
  r.source_color_ids = &source.color_literal_ids;
  r.library_version = 5;
  r.library_reference = "a/lib/1";
  return r;
}

// A parent takes its id before its children, and a callee before its arguments. Both statements
// draw on one counter, so the first uses 100 to 105 and the second goes on from 106.
TEST(ExprIdRemapTest, LinkWalkIsPreOrderAndCarriesLiteralsAndVersions) {
  ParseContext ctx;
  std::vector<Statement> code;
  code.push_back(assign("x", parse_expr(ctx, "f(1.5, #ff0000) + 2")));
  code.push_back(expr_stmt(parse_expr(ctx, "c ? [a, b[1]] : -d.e")));
  LinkTarget t;
  ExprIdRemap r = link_remap(t, ctx);
  ASSERT_TRUE(library_link_walk_statements(code, r).ok());
  EXPECT_EQ(dump_statement(code[0]),
            "Assign x\n"
            "  value: Binary#100 Add\n"
            "    Call#101\n"
            "      callee: Identifier#102 f\n"
            "      arg: Number#103 1.5\n"
            "      arg: String#104 \"#ff0000\"\n"
            "    Number#105 2.0\n");
  EXPECT_EQ(dump_statement(code[1]),
            "ExprStmt\n"
            "  Conditional#106\n"
            "    cond: Identifier#107 c\n"
            "    then: Tuple#108\n"
            "      Identifier#109 a\n"
            "      Index#110\n"
            "        base: Identifier#111 b\n"
            "        offset: Number#112 1.0\n"
            "    else: Unary#113 Neg\n"
            "      Path#114 d.e\n");
  // Fifteen nodes took 100 to 114, which leaves 115 as the next free id.
  EXPECT_EQ(t.counter, 115u);
  // Only 1.5 was written as a float. The 2 and the 1 are dumped as 2.0 and 1.0 but are absent
  // here, so the fact has to travel with the id and cannot be read back from the value.
  EXPECT_EQ(t.floats, (std::set<ExprId>{103}));
  // A colour is an ordinary String node in the tree, and this set is what tells it from a text.
  EXPECT_EQ(t.colors, (std::set<ExprId>{104}));
  ASSERT_EQ(t.versions.size(), 15u);
  EXPECT_EQ(t.versions.begin()->first, 100u);
  EXPECT_EQ(t.versions.rbegin()->first, 114u);
  for (const auto& [id, v] : t.versions) EXPECT_EQ(v, 5) << id;
  EXPECT_EQ(r.id_map.size(), 15u);
}

TEST(ExprIdRemapTest, RepeatedOldIdGetsTheSameNewId) {
  // A desugared switch repeats its subject, ids kept, in every case condition.
  ParseContext ctx;
  // The subject and the literal are used again in both comparisons below, so their nodes carry the
  // same old ids in several places.
  Expression subject = parse_expr(ctx, "s");
  Expression one = parse_expr(ctx, "1");
  Expression cond{Binary{BinaryOp::Eq, subject, one}, ctx.take_id()};
  Expression tail{Binary{BinaryOp::Eq, subject, one}, ctx.take_id()};
  std::vector<Statement> code;
  code.push_back(expr_stmt(Expression{Conditional{cond, subject, tail}, ctx.take_id()}));
  LinkTarget t;
  ExprIdRemap r = link_remap(t, ctx);
  ASSERT_TRUE(library_link_walk_statements(code, r).ok());
  EXPECT_EQ(dump_statement(code[0]),
            "ExprStmt\n"
            "  Conditional#100\n"
            "    cond: Binary#101 Eq\n"
            "      Identifier#102 s\n"
            "      Number#103 1.0\n"
            "    then: Identifier#102 s\n"
            "    else: Binary#104 Eq\n"
            "      Identifier#102 s\n"
            "      Number#103 1.0\n");
  // Eight nodes are visited but only five distinct old ids exist, so the counter moves from 100 to
  // 105.
  EXPECT_EQ(t.counter, 105u);
}

// The order is the parameter default, then for the If its condition, then branch and else branch,
// then for the loop its from, to, step and body. Changing it would change the ids of linked code.
TEST(ExprIdRemapTest, StatementPartsInFixedOrder) {
  ParseContext ctx;
  FunctionDecl f{"f", {}, {}};
  f.parameters.push_back(Parameter{"p", "int", std::nullopt, parse_expr(ctx, "1")});
  If branch{parse_expr(ctx, "c"), {}, {}};
  branch.then_body.push_back(expr_stmt(parse_expr(ctx, "t")));
  branch.else_body.push_back(expr_stmt(parse_expr(ctx, "e")));
  f.body.push_back(Statement{std::move(branch)});
  For loop{"i", parse_expr(ctx, "0"), parse_expr(ctx, "9"), parse_expr(ctx, "1"), {}};
  loop.body.push_back(expr_stmt(parse_expr(ctx, "body")));
  f.body.push_back(Statement{std::move(loop)});
  std::vector<Statement> code;
  code.push_back(Statement{std::move(f)});
  LinkTarget t;
  ExprIdRemap r = link_remap(t, ctx);
  ASSERT_TRUE(library_link_walk_statements(code, r).ok());
  EXPECT_EQ(dump_statement(code[0]),
            "FunctionDecl f\n"
            "  param p type=int\n"
            "    default: Number#100 1.0\n"
            "  body:\n"
            "    If\n"
            "      cond: Identifier#101 c\n"
            "      then:\n"
            "        ExprStmt\n"
            "          Identifier#102 t\n"
            "      else:\n"
            "        ExprStmt\n"
            "          Identifier#103 e\n"
            "    For i\n"
            "      from: Number#104 0.0\n"
            "      to: Number#105 9.0\n"
            "      step: Number#106 1.0\n"
            "      body:\n"
            "        ExprStmt\n"
            "          Identifier#107 body\n");
}

TEST(ExprIdRemapTest, ExportCloneAddsCloneIdsBesideTheOriginals) {
  ParseContext ctx;
  // The parser numbers a node once its operands are done, so 2.5 gets 10, the colour 11 and the
  // sum 12, and cloning starts at 13.
  ctx.next_expr_id = 10;
  std::vector<Statement> code;
  code.push_back(expr_stmt(parse_expr(ctx, "2.5 + #00ff00")));
  std::uint32_t counter = ctx.next_expr_id;
  std::set<ExprId> floats = ctx.float_literal_ids, colors = ctx.color_literal_ids;
  ExprIdRemap r;
  r.counter = &counter;
  r.float_ids = &floats;
  r.color_ids = &colors;
  // Source and target are the same sets here, so the walk adds to the sets it looks facts up in,
  // and the original ids must stay in them.
  r.source_float_ids = &floats;
  r.source_color_ids = &colors;
  r.library_reference = "a/lib/1";
  r.export_name = "f";
  ASSERT_TRUE(export_clone_walk_statements(code, r).ok());
  EXPECT_EQ(floats, (std::set<ExprId>{10, 14}));
  EXPECT_EQ(colors, (std::set<ExprId>{11, 15}));
  // The clone is numbered from the root down: the sum 12 becomes 13, then 2.5 goes from 10 to 14
  // and the colour from 11 to 15.
  EXPECT_EQ(r.id_map, (std::map<ExprId, ExprId>{{12, 13}, {10, 14}, {11, 15}}));
}

TEST(ExprIdRemapTest, ExhaustionAtTheTopOfTheIdSpace) {
  // This is 4294967294. The maximum itself is never given to a node, so a counter standing there
  // means that no id is left.
  const std::uint32_t last = std::numeric_limits<std::uint32_t>::max() - 1;
  ParseContext ctx;
  std::vector<Statement> code;
  code.push_back(expr_stmt(parse_expr(ctx, "x")));
  {
    LinkTarget t;
    t.counter = last;
    ExprIdRemap r = link_remap(t, ctx);
    ASSERT_TRUE(library_link_walk_statements(code, r).ok());
    EXPECT_EQ(code[0].as<ExprStmt>().expression.id, last);  // the largest id ever handed out
  }
  // With a second statement the first one takes the last id, and the walk fails on the next.
  code.push_back(expr_stmt(parse_expr(ctx, "y")));
  {
    LinkTarget t;
    t.counter = last;
    ExprIdRemap r = link_remap(t, ctx);
    auto status = library_link_walk_statements(code, r);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().to_string(), "expression ID space exhausted linking a/lib/1");
  }
  {
    std::uint32_t counter = std::numeric_limits<std::uint32_t>::max();
    std::set<ExprId> floats, colors;
    ExprIdRemap r;
    r.counter = &counter;
    // The code holds no literals, so one empty set can stand in for both targets and another for
    // both sources.
    r.float_ids = r.color_ids = &floats;
    r.source_float_ids = r.source_color_ids = &colors;
    r.library_reference = "a/lib/1";
    r.export_name = "f";
    auto status = export_clone_walk_statements(code, r);
    ASSERT_FALSE(status.ok());
    // The cloning message names the export after the reference, while the linking message names
    // the library alone.
    EXPECT_EQ(status.error().to_string(), "expression ID space exhausted cloning export a/lib/1.f");
  }
}

}  // namespace
}  // namespace duru
