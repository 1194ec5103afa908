// Expression trees with their ids, precedence, type-argument lookahead, refusals and the nesting bound.
#include <gtest/gtest.h>

#include "syntax/dump.hpp"
#include "syntax/expression_parser.hpp"

namespace duru {
namespace {

// Dumps the tree, or the error behind a fixed prefix, so one string comparison covers both
// outcomes. The caller's context keeps its id counter and literal sets from one call to the next.
std::string parse(std::string_view text, ParseContext& ctx) {
  auto e = parse_expression(ctx, text);
  return e ? dump_expression(*e) : "error: " + e.error().to_string();
}

// A fresh context for each text makes the ids start at 1, so the expected dumps do not depend on
// the order of the cases.
std::string parse(std::string_view text) {
  ParseContext ctx;
  return parse(text, ctx);
}

// Ids are handed out as nodes are finished, children before parents. In "a - b - c" a is 1, b is
// 2, their difference 3, c is 4 and the outer node 5, which also shows grouping to the left.
// Parentheses, argument names and type arguments take no id.
TEST(ExpressionParserTest, Trees) {
  struct Case {
    const char* text;
    const char* dump;
  };
  // After a name, "<" opens type arguments when the matching ">" is followed by "(": "a < b > (c)"
  // is a call, while "a < b > c" is two comparisons. In the latter b still gets id 2, so a
  // lookahead that is given up must not consume ids.
  const Case cases[] = {
      {"a - b - c", "Binary#5 Sub\n  Binary#3 Sub\n    Identifier#1 a\n    Identifier#2 b\n  Identifier#4 c\n"},
      {"a / b * c", "Binary#5 Mul\n  Binary#3 Div\n    Identifier#1 a\n    Identifier#2 b\n  Identifier#4 c\n"},
      {"a or b and c", "Binary#5 Or\n  Identifier#1 a\n  Binary#4 And\n    Identifier#2 b\n    Identifier#3 c\n"},
      {"a < b < c", "Binary#5 Lt\n  Binary#3 Lt\n    Identifier#1 a\n    Identifier#2 b\n  Identifier#4 c\n"},
      {"x > y", "Binary#3 Gt\n  Identifier#1 x\n  Identifier#2 y\n"},
      {"x >= y == z <= w",
       "Binary#7 Eq\n  Binary#3 Ge\n    Identifier#1 x\n    Identifier#2 y\n  Binary#6 Le\n    Identifier#4 z\n"
       "    Identifier#5 w\n"},
      {"not a == b", "Binary#4 Eq\n  Unary#2 Not\n    Identifier#1 a\n  Identifier#3 b\n"},
      {"-a * b", "Binary#4 Mul\n  Unary#2 Neg\n    Identifier#1 a\n  Identifier#3 b\n"},
      {"- - x", "Unary#3 Neg\n  Unary#2 Neg\n    Identifier#1 x\n"},
      {"-x[1]", "Unary#4 Neg\n  Index#3\n    base: Identifier#1 x\n    offset: Number#2 1.0\n"},
      {"x[1][2]", "Index#5\n  base: Index#3\n    base: Identifier#1 x\n    offset: Number#2 1.0\n  offset: Number#4 2.0\n"},
      {"a ? b ? c : d : e",
       "Conditional#7\n  cond: Identifier#1 a\n  then: Conditional#5\n    cond: Identifier#2 b\n"
       "    then: Identifier#3 c\n    else: Identifier#4 d\n  else: Identifier#6 e\n"},
      {"a or b ? c : d",
       "Conditional#6\n  cond: Binary#3 Or\n    Identifier#1 a\n    Identifier#2 b\n  then: Identifier#4 c\n"
       "  else: Identifier#5 d\n"},
      {"(x)", "Identifier#1 x\n"},
      {"a.b.c", "Path#3 a.b.c\n"},
      {"(a).b", "Path#2 a.b\n"},
      {"f(x).y", "Member#4 .y\n  object: Call#3\n    callee: Identifier#1 f\n    arg: Identifier#2 x\n"},
      {"f(x = 1)", "Call#3\n  callee: Identifier#1 f\n  arg x: Number#2 1.0\n"},
      {"f(x == 1)", "Call#5\n  callee: Identifier#1 f\n  arg: Binary#4 Eq\n    Identifier#2 x\n    Number#3 1.0\n"},
      {"na(x)", "Call#3\n  callee: Na#1\n  arg: Identifier#2 x\n"},
      {"[1, 2]", "Tuple#3\n  Number#1 1.0\n  Number#2 2.0\n"},
      {"[]", "Tuple#1\n"},
      {"array.new<float>(0)", "Call#4 <float>\n  callee: Path#2 array.new\n  arg: Number#3 0.0\n"},
      {"map.new<string, array<int>>()", "Call#3 <string, array<int>>\n  callee: Path#2 map.new\n"},
      {"array.new<chart.point>()", "Call#3 <chart.point>\n  callee: Path#2 array.new\n"},
      {"array.new<int[]>()", "Call#3 <int[]>\n  callee: Path#2 array.new\n"},
      {"f<>()", "Call#2 <>\n  callee: Identifier#1 f\n"},
      {"a < b > (c)", "Call#3 <b>\n  callee: Identifier#1 a\n  arg: Identifier#2 c\n"},
      {"a < b > c", "Binary#5 Gt\n  Binary#3 Lt\n    Identifier#1 a\n    Identifier#2 b\n  Identifier#4 c\n"},
      {"a < b >= c", "Binary#5 Ge\n  Binary#3 Lt\n    Identifier#1 a\n    Identifier#2 b\n  Identifier#4 c\n"},
      {"'s' + #ff0000", "Binary#3 Add\n  String#1 \"s\"\n  String#2 \"#ff0000\"\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(c.text), c.dump) << c.text;
}

// The whole text must be one expression, so a leftover token is an error, as in "a b". In "x.1"
// the text .1 is read as a number, which leaves no member access to parse.
TEST(ExpressionParserTest, Refusals) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"", "unexpected token in expression: Eof"},
      {"+1", "unexpected token in expression: Plus"},
      {"(a, b)", "expected RParen, got Comma"},
      {"[1, 2,]", "unexpected token in expression: RBracket"},
      {"a b", "expected Eof, got Identifier(\"b\")"},
      {"x.", "expected identifier, got Eof"},
      {"x.1", "expected Eof, got Number(0.1)"},
      {"a ? b", "expected Colon, got Eof"},
      {"x[1", "expected RBracket, got Eof"},
      {"f(1 2)", "expected RParen, got Number(2.0)"},
      {"1.2.3 + x", "invalid float literal"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(c.text), std::string("error: ") + c.error) << c.text;
}

TEST(ExpressionParserTest, IdsAndLiteralSetsSpanCallsAndFailures) {
  ParseContext ctx;
  ctx.next_expr_id = 10;
  // The name takes 10 and the path built on it takes 11, which leaves 12 as the next id.
  EXPECT_EQ(parse("ta.sma", ctx), "Path#11 ta.sma\n");
  EXPECT_EQ(ctx.next_expr_id, 12u);
  // The operands take 12, 13, 15, 17, 19 and 21, and the additions the ids between and after them,
  // up to 22. The plain 2 is not recorded as a float, nor the quoted '#00ff00' as a colour,
  // although both a colour and a string dump as a String.
  EXPECT_EQ(parse("1.0 + 2 + 1e3 + .5 + #00ff00 + '#00ff00'", ctx).substr(0, 10), "Binary#22 ");
  EXPECT_EQ(ctx.float_literal_ids, (std::set<ExprId>{12, 15, 17}));
  EXPECT_EQ(ctx.color_literal_ids, (std::set<ExprId>{19}));
  // A failure keeps the ids it took and what it recorded.
  EXPECT_EQ(parse("2.5 + (", ctx), "error: unexpected token in expression: Eof");
  // 2.5 took id 23 before the parse failed, so the counter stands at 24 and later expressions
  // cannot reuse that id.
  EXPECT_EQ(ctx.next_expr_id, 24u);
  EXPECT_TRUE(ctx.float_literal_ids.count(23));
}

TEST(ExpressionParserTest, NestingIsBoundedNotFatal) {
  // Repeats `open` and `close` n times around `core`; an empty `close` suits prefix operators.
  auto nested = [](const std::string& open, const std::string& core, const std::string& close, unsigned n) {
    std::string s;
    for (unsigned i = 0; i < n; ++i) s += open;
    s += core;
    for (unsigned i = 0; i < n; ++i) s += close;
    return s;
  };
  // Joins n operands with +, which gives a tree that leans left and grows deeper with n.
  auto chain = [](unsigned n) {
    std::string s = "a0";
    for (unsigned i = 1; i < n; ++i) s += " + a" + std::to_string(i);
    return s;
  };
  // Deep but within the bound: parses, copies and destroys without trouble.
  // Each level of the parser's own recursion counts two units of the bound; an operator chain it reads in a
  // loop is one level however long, its operands nesting one level below it.
  for (const std::string& ok : {nested("(", "x", ")", 127), nested("-", "x", "", 127), nested("[", "1", "]", 127),
                                nested("f(", "1", ")", 127), chain(250), nested("f(", chain(200), ")", 100)}) {
    ParseContext ctx;
    auto e = parse_expression(ctx, ok);
    ASSERT_TRUE(e) << e.error().to_string() << " " << ok.substr(0, 20);
    // Copying and destroying are exercised as well as parsing, because a tree that parses within
    // the bound must also survive other walks over its full depth.
    Expression copy = *e;
    EXPECT_EQ(dump_expression(copy), dump_expression(*e));
  }
  // 127 pairs of parentheses pass above and 128 fail here, which pins the exact limit. The much
  // deeper texts must return an error before the recursion can exhaust the stack.
  for (const std::string& deep : {nested("(", "x", ")", 128), nested("(", "x", ")", 100000), nested("-", "x", "", 100000),
                                  nested("[", "1", "]", 5000), nested("a ? b : ", "c", "", 5000),
                                  nested("a + (", "b", ")", 128)}) {
    std::string got = parse(deep);
    // rfind with position 0 tests for a prefix; the offset that follows differs from text to text.
    EXPECT_EQ(got.rfind("error: expression is nested too deeply at offset ", 0), 0u) << got.substr(0, 80);
  }
  // Enclosing blocks use up part of the same budget.
  ParseContext inside;
  // Two units are left, enough for one operator chain and its simple operands.
  inside.nesting_depth = kMaxNestingDepth - 2;
  EXPECT_EQ(parse("a + b", inside), "Binary#3 Add\n  Identifier#1 a\n  Identifier#2 b\n");
  // Succeeding in the same context shows that the previous parse gave back the depth it used. The
  // ids go on from 4 because the counter is not reset.
  EXPECT_EQ(parse("a + b - c", inside),
            "Binary#8 Sub\n  Binary#6 Add\n    Identifier#4 a\n    Identifier#5 b\n  Identifier#7 c\n");
  // The product is the right operand of the sum, so it nests one level further than a longer chain
  // would. Offset 9 is the end of this nine-character text.
  EXPECT_EQ(parse("a + b * c", inside), "error: expression is nested too deeply at offset 9");
}

}  // namespace
}  // namespace duru
