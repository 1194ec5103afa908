// Whole scripts: golden dumps of every statement form, the refusals with their exact messages, layout rules,
// expression-id order and the nesting bound.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "syntax/dump.hpp"
#include "syntax/parse_context.hpp"
#include "syntax/script_parser.hpp"

namespace duru {
namespace {

// A file that cannot be opened yields an empty string rather than an error, so callers have to
// check for that themselves.
std::string read_fixture(const std::string& name) {
  // Binary mode keeps line ends as stored, which matters for the line-end test below and for
  // comparing dumps byte for byte.
  std::ifstream in(std::string(DURU_FIXTURES_DIR) + "/parser/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Success and refusal both become one string, so a single comparison covers either outcome: a
// script that unexpectedly parses shows its dump in the failure text, and one unexpectedly refused
// shows its message.
std::string parse(std::string_view text) {
  auto program = parse_script(text);
  return program ? dump_program(*program) : "error: " + program.error().to_string();
}

// Each fixture NAME.duru has its reviewed dump in NAME.dump.
TEST(ScriptParserTest, GoldenDumps) {
  // A new fixture has to be named here to be run; files in the directory are not discovered.
  for (const char* name : {"assignments", "if_statements", "loops", "switches", "functions", "types_enums",
                           "library", "layout", "wrapped_strings"}) {
    std::string script = read_fixture(std::string(name) + ".duru");
    // A missing script reads as empty and would then be compared as a "missing declaration" error
    // against the dump. Stopping here names the fixture instead.
    ASSERT_FALSE(script.empty()) << name;
    EXPECT_EQ(parse(script), read_fixture(std::string(name) + ".dump")) << name;
  }
}

// Messages are compared whole, so the rows also pin which context is wrapped around an inner
// error. A bad assignment is prefixed with its line, while the same bad expression in an if
// condition or a loop header comes through bare. Switch errors carry two or three prefixes: the
// statement's line first, then the line of the case or result that failed.
TEST(ScriptParserTest, Refusals) {
  struct Case {
    const char* script;
    const char* message;
  };
  // Some rows turn on small details. "import user//3" is reported as "import user" because "//"
  // starts a comment. 4294967296 is 2^32, one more than 32 unsigned bits hold. An import without
  // "as" takes the library's name as its alias, so a later "as tools" collides with a/tools/1.
  // "f(1) => x" is not taken as a function, so it is read as an expression and stops at Eq, the
  // first half of "=>". The invalid UTF-8 is at byte 20: 15 bytes for the first line with its
  // newline, then 5 for "s = '".
  const Case cases[] = {
      // layout
      {"indicator('x')\ns = \"abc", "unterminated string starting at line 2"},
      {"indicator('x')\ns = \"abc\n  def\"", "unsupported wrapped string indentation at line 3 (string starts at line 2)"},
      {"//@version=5\nindicator('x')\ns = \"abc\n    def\"",
       "unsupported wrapped string indentation at line 4 (string starts at line 3)"},
      {"//@version=6\nindicator('x')\ns = \"abc\n  \tdef\"",
       "unsupported wrapped string indentation at line 4 (string starts at line 3)"},
      {"//@version=6\nindicator('x')\ns = \"abc\n\n  def\"",
       "unsupported wrapped string indentation at line 4 (string starts at line 3)"},
      {"indicator('x')\nx = f(a,\n", "unterminated multiline expression starting at line 2"},
      {"indicator('x')\ny = 1 +", "unterminated multiline expression starting at line 2"},
      {"indicator('x')\n x = 1", "unexpected indentation at line 2"},
      {"indicator('x')\ny = x\n    z", "unexpected indentation at line 3"},
      {"// only a comment\n\n", "missing strategy(...), study(...), or indicator(...) declaration"},
      {"x = 1\n", "missing strategy(...), study(...), or indicator(...) declaration"},
      // declaration, imports, exports
      {"indicator('x')\nstudy('y')", "multiple script declarations at line 2"},
      {"indicator('x') + 1", "invalid script declaration at line 1"},
      {"indicator('x'", "unterminated multiline expression starting at line 1"},
      {"indicator(,)", "unexpected token in expression: Comma"},
      {"indicator('x')\nimport user/tools/03", "invalid version-locked library import at line 2: import user/tools/03"},
      {"indicator('x')\nimport user/tools/+3", "invalid version-locked library import at line 2: import user/tools/+3"},
      {"indicator('x')\nimport user/tools/0", "invalid version-locked library import at line 2: import user/tools/0"},
      {"indicator('x')\nimport user/tools", "invalid version-locked library import at line 2: import user/tools"},
      {"indicator('x')\nimport user/tools/3/x", "invalid version-locked library import at line 2: import user/tools/3/x"},
      {"indicator('x')\nimport user//3", "invalid version-locked library import at line 2: import user"},
      {"indicator('x')\nimport user/tools/3 t", "invalid version-locked library import at line 2: import user/tools/3 t"},
      {"indicator('x')\nimport user/tools/3 as 9t",
       "invalid version-locked library import at line 2: import user/tools/3 as 9t"},
      {"indicator('x')\nimport user/tools/4294967296",
       "invalid version-locked library import at line 2: import user/tools/4294967296"},
      {"indicator('x')\nimport a/t/1 as k\nimport b/u/2 as k", "duplicate library alias 'k' at line 3"},
      {"indicator('x')\nimport a/tools/1\nimport b/u/2 as tools", "duplicate library alias 'tools' at line 3"},
      {"export f(x) => x\nlibrary('l')", "export is only valid in a library at line 1"},
      {"indicator('x')\nexport f(x) => x", "export is only valid in a library at line 2"},
      {"library('l')\nexport x = 1", "only functions, methods, types and enums can be exported at line 2"},
      // blocks and statements
      {"indicator('x')\nif c\n    x = 1\n        y = 2", "unexpected nested indentation at line 4"},
      {"break\nindicator('x')", "break is only allowed inside a loop at line 1"},
      {"indicator('x')\nfor i = 0 to 3\n    x = i\ncontinue", "continue is only allowed inside a loop at line 4"},
      {"indicator('x')\nelse\n    x = 1", "unexpected 'else' at line 2 without matching if"},
      {"indicator('x')\nelse if x\n    y = 1", "unexpected 'else if x' at line 2 without matching if"},
      {"indicator('x')\nif c", "if statement at line 2 is missing a body"},
      {"indicator('x')\nif c\nx = 1", "if statement at line 2 is missing an indented body"},
      {"indicator('x')\nif c\n    x = 1\nelse", "else statement at line 4 is missing a body"},
      {"indicator('x')\nif c\n    x = 1\nelse\nx = 2", "else statement at line 4 is missing an indented body"},
      {"indicator('x')\nv = if c", "if-expression assignment at line 2 is missing a body"},
      {"indicator('x')\nv = if c\nx = 1", "if-expression assignment at line 2 is missing an indented body"},
      {"indicator('x')\nv = if c\n    1\nelse", "if-expression assignment at line 4 is missing a body"},
      {"indicator('x')\nv = if 1 +* 2\n    1", "unexpected token in expression: Star"},
      {"indicator('x')\nif 1 +* 2\n    x = 1", "unexpected token in expression: Star"},
      {"indicator('x')\nx = 1 +* 2", "failed to parse assignment at line 2: unexpected token in expression: Star"},
      {"indicator('x')\n[a, b] = 1 +* 2",
       "failed to parse tuple assignment at line 2: unexpected token in expression: Star"},
      {"indicator('x')\na b", "failed to parse expression at line 2: expected Eof, got Identifier(\"b\")"},
      {"indicator('x')\n[a, b] += 1", "failed to parse expression at line 2: unexpected token in expression: Eq"},
      {"indicator('x')\nswitch x", "failed to parse switch expression at line 2: switch expression at line 2 is missing cases"},
      {"indicator('x')\nswitch x\ny = 1",
       "failed to parse switch expression at line 2: switch expression at line 2 is missing an indented body"},
      {"indicator('x')\nv = switch 1 +* 2\n    1 => 2",
       "failed to parse switch assignment at line 2: unexpected token in expression: Star"},
      {"indicator('x')\n[a, b] = switch\n    c => [1, 2]\n    d",
       "failed to parse switch tuple assignment at line 2: invalid switch case at line 4"},
      // loops and switch
      {"indicator('x')\nfor [i, _] in xs\n    x = i", "invalid for-loop syntax at line 2"},
      {"indicator('x')\nfor [v] in xs\n    x = v", "invalid for-loop syntax at line 2"},
      {"indicator('x')\nfor [a, b, c] in xs\n    x = a", "invalid for-loop syntax at line 2"},
      {"indicator('x')\nfor [i, 1v] in xs\n    x = i", "invalid for-loop syntax at line 2"},
      {"indicator('x')\nfor x y in xs\n    z = x", "invalid for-loop syntax at line 2"},
      {"indicator('x')\nfor i = 1 by 2\n    z = i", "invalid for-loop syntax at line 2"},
      {"indicator('x')\nfor i\n    z = i", "invalid for-loop syntax at line 2"},
      {"indicator('x')\nfor i = 0 to 3", "for statement at line 2 is missing a body"},
      {"indicator('x')\nfor i = 0 to 3\nx = 1", "for statement at line 2 is missing an indented body"},
      {"indicator('x')\nwhile c", "while statement at line 2 is missing a body"},
      {"indicator('x')\nwhile c\nx = 1", "while statement at line 2 is missing an indented body"},
      {"indicator('x')\nfor i = 0 to 1 +* 2\n    x = 1", "unexpected token in expression: Star"},
      {"indicator('x')\nx = for i = 0 to 3\ny = 1", "for statement at line 2 is missing an indented body"},
      {"indicator('x')\nswitch k\n    1 => a\n    => b\n    => c",
       "failed to parse switch expression at line 2: switch expression at line 2 has multiple default branches"},
      {"indicator('x')\nswitch k\n    1 => a\n    2 +* 3 => b",
       "failed to parse switch expression at line 2: failed to parse switch case at line 4: "
       "unexpected token in expression: Star"},
      {"indicator('x')\nswitch k\n    1 =>",
       "failed to parse switch expression at line 2: failed to parse switch result at line 3: "
       "switch branch at line 3 is missing its local block"},
      {"indicator('x')\nswitch k\n    1 => a, , b",
       "failed to parse switch expression at line 2: failed to parse switch result at line 3: "
       "empty switch branch statement at line 3"},
      {"indicator('x')\nswitch k\n    1 => if a",
       "failed to parse switch expression at line 2: failed to parse switch result at line 3: "
       "unsupported inline statement at line 3"},
      {"indicator('x')\nif c\n    switch k\n        1 => a\n            b", "unexpected nested indentation at line 5"},
      // functions, types and enums
      {"indicator('x')\nf(x) =>", "function declaration at line 2 is missing a body"},
      {"indicator('x')\nf(x) =>\ny = 1", "function declaration at line 2 is missing a body"},
      {"indicator('x')\nf(x) => a, , b", "empty function body statement at line 2"},
      {"indicator('x')\nf(x) => a, break", "loop control is only allowed inside a loop at line 2"},
      {"indicator('x')\nf(x) => if x > 0",
       "failed to parse function body at line 2: unsupported inline statement at line 2"},
      {"indicator('x')\nf(x = ) => x", "invalid default for x at line 2: unexpected token in expression: Eof"},
      {"indicator('x')\nf(1) => x",
       "failed to parse expression at line 2: expected Eof, got Eq"},
      {"indicator('x')\nwhile c\n    f() =>\n        break\n    x = 1", "break is only allowed inside a loop at line 4"},
      {"indicator('x')\ntype Box", "type declaration at line 2 is missing fields"},
      {"indicator('x')\ntype Box\nx = 1", "type declaration at line 2 is missing an indented body"},
      {"indicator('x')\ntype Box\n    float 1a", "invalid type field declaration at line 3"},
      {"indicator('x')\ntype Box\n    = 1", "invalid type field declaration at line 3"},
      {"indicator('x')\ntype Box\n    float price = 0.0\n    varip int count\n    float price",
       "duplicate type field price at line 5"},
      {"indicator('x')\ntype Box\n    int x = )", "invalid type field default at line 3: unexpected token in expression: RParen"},
      {"indicator('x')\ntype Box\n    int x = 1 + 1", "type field default must be a literal or built-in variable at line 3"},
      {"indicator('x')\ntype Box\n    int x = f()", "type field default must be a literal or built-in variable at line 3"},
      {"indicator('x')\ntype Box\n    int x = -a", "type field default must be a literal or built-in variable at line 3"},
      {"indicator('x')\nenum Side", "enum declaration at line 2 is missing members"},
      {"indicator('x')\nenum Side\nx = 1", "enum declaration at line 2 is missing an indented body"},
      {"indicator('x')\nenum Side\n    1a", "invalid enum member declaration at line 3"},
      {"indicator('x')\nenum Side\n    = 1", "invalid enum member declaration at line 3"},
      {"indicator('x')\nenum Side\n    x = 1 +* 2",
       "failed to parse enum member value at line 3: unexpected token in expression: Star"},
      // text that is not UTF-8
      {"indicator('x')\ns = '\xC3('", "script text is not valid UTF-8 at byte 20"},
  };
  // The table leaves out the "error: " prefix that parse() puts before a refusal, so it is added
  // here.
  for (const Case& c : cases) EXPECT_EQ(parse(c.script), std::string("error: ") + c.message) << c.script;
}

// Comment and blank lines count; CRLF reads as LF.
TEST(ScriptParserTest, LineNumbersAndLineEnds) {
  EXPECT_EQ(parse("// a\n// b\n\n//@version=5\nbreak\nindicator('x')"),
            "error: break is only allowed inside a loop at line 5");
  // loops.duru is also one of the golden fixtures, so its expected dump is pinned there; here it
  // is enough that both forms give the same text.
  std::string lf = read_fixture("loops.duru");
  std::string crlf;
  for (char c : lf) {
    // The '\r' has to be added before the '\n' is copied on the next line, which turns each "\n"
    // into "\r\n".
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  EXPECT_EQ(parse(crlf), parse(lf));
  EXPECT_EQ(parse("indicator('x')\r\nif c\r\n\r\n// note\r\nx = 1"), "error: if statement at line 2 is missing an indented body");
}

// The version annotation takes effect from the line after it; without 5 or 6 every wrapped string is refused.
TEST(ScriptParserTest, VersionSwitchesApplyFromTheNextLine) {
  // The continuation is indented by two spaces, which version 5 accepts. Four spaces under version
  // 5 are refused in the table above, so the width here matters.
  const char* wrapped = "s = 'a\n  b'\n";
  EXPECT_EQ(parse(std::string("indicator('x')\n") + wrapped + "//@version=5\n"),
            "error: unsupported wrapped string indentation at line 3 (string starts at line 2)");
  // The first annotation precedes the string and lets it through. The second, after it, no longer
  // affects the string but is the one the program reports, so version ends up as 4.
  auto program = parse_script(std::string("//@version=5\nindicator('x')\n") + wrapped + "//@version=4\n");
  ASSERT_TRUE(program) << program.error().to_string();
  EXPECT_EQ(program->version, 4);
  // Spaces around the annotation's words and a leading zero in the number are accepted.
  EXPECT_EQ(parse_script("// @version = 05\nindicator('x')")->version, 5);
  // A line holding a single space before the continuation is skipped under versions 5 and 6.
  EXPECT_TRUE(parse_script("//@version=6\nindicator('x')\ns = 'a\n \n\tb'"));
  EXPECT_EQ(parse("//@version=6\nindicator('x')\ns = 'a\n \n"), "error: unterminated string starting at line 3");
}

// A count of zero or less gives an empty string.
std::string repeat(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// Every walker of the tree recurses, so block nesting is bounded together with expression nesting.
TEST(ScriptParserTest, NestingIsBounded) {
  auto nested_ifs = [](int depth, std::string_view innermost) {
    std::string script = "indicator('x')\n";
    for (int i = 0; i < depth; ++i) script += std::string(static_cast<std::size_t>(i) * 2, ' ') + "if c\n";
    script += std::string(static_cast<std::size_t>(depth) * 2, ' ');
    script += innermost;
    // The closing newline lets switch_in_ifs append its case lines directly.
    script += '\n';
    return script;
  };
  // Counts and line numbers are derived from the parser's own bound, so most checks here follow it
  // when it changes.
  const int limit = static_cast<int>(kMaxNestingDepth);
  const auto at_line = [](int n) { return " at line " + std::to_string(n); };
  // The bound is tested from both sides: limit - 1 nested blocks parse, and one more is refused at
  // the statement inside the innermost block, line limit + 2.
  EXPECT_TRUE(parse_script(nested_ifs(limit - 1, "x = 1")));
  EXPECT_EQ(parse(nested_ifs(limit, "x = 1")), "error: blocks are nested too deeply" + at_line(limit + 2));
  // Blocks and the expression inside them share one bound.
  // (each parenthesis counts two units, as the parser recurses for it)
  std::string deep_expression = repeat("(", 90) + "x" + repeat(")", 90);
  // The 90 parentheses count 180 units, so 50 blocks bring the sum to about 230 and 100 blocks to
  // about 280. These numbers are fixed, not derived from limit: they tell the two outcomes apart
  // only while the bound lies between those sums.
  EXPECT_TRUE(parse_script(nested_ifs(50, "y = " + deep_expression)));
  EXPECT_EQ(parse(nested_ifs(100, "y = " + deep_expression))
                .rfind("error: failed to parse assignment at line 102: expression is nested too deeply at offset ", 0),
            0u);

  // Else-if chains nest one level per link; the cases of one switch are one level however many.
  std::string else_ifs = "indicator('x')\nif c\n    x = 1\n" + repeat("else if c\n    x = 1\n", limit);
  EXPECT_EQ(parse(else_ifs), "error: blocks are nested too deeply" + at_line(2 * limit + 1));
  // One link fewer than the refused one still parses, so the bound is exact for chains as well as
  // for nested blocks.
  EXPECT_TRUE(parse_script("indicator('x')\nif c\n    x = 1\n" + repeat("else if c\n    x = 1\n", limit - 2)));
  std::string if_values = "indicator('x')\nv = if c\n    1\n" + repeat("else if c\n    1\n", limit);
  // (the body of an if value counts one unit more than a block, so the chain stops one link earlier)
  EXPECT_EQ(parse(if_values), "error: blocks are nested too deeply" + at_line(2 * limit - 1));
  // With twenty times as many cases as the bound allows levels, this would fail if each case
  // nested inside the one before it.
  EXPECT_TRUE(parse_script("indicator('x')\nv = switch k\n" + repeat("    1 => (1)\n", 20 * limit)));
  // The switch takes the innermost place, line depth + 2, and its cases follow from line depth +
  // 3, two spaces deeper than the switch itself.
  const auto switch_in_ifs = [&](int depth) {
    const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
    return nested_ifs(depth, "v = switch k") + indent + "  1 => 1\n" + indent + "  2 => 2\n";
  };
  // A switch needs a level for its cases on top of the blocks around it, so limit - 2 is the
  // deepest that fits, one less than for a plain statement.
  EXPECT_TRUE(parse_script(switch_in_ifs(limit - 2)));
  // Every case compares its own copy of the subject: a large subject allows fewer cases. This one has 1199
  // nodes, so the copies pass their budget of two million nodes at the 1669th case.
  std::string subject = "a0";
  // Builds "a0 + a1 + ... + a599": 600 names and 599 additions make the 1199 nodes. The operator
  // chain counts as one level, so its length does not run into the nesting bound.
  for (int i = 1; i < 600; ++i) subject += " + a" + std::to_string(i);
  // 1668 copies come to 1668 * 1199 = 1,999,932 nodes, just inside the budget; one more copy makes
  // 2,001,131. Changing the number of terms means working out both case counts again.
  EXPECT_TRUE(parse_script("indicator('x')\nv = switch " + subject + "\n" + repeat("    1 => 1\n", 1668)));
  EXPECT_EQ(parse("indicator('x')\nv = switch " + subject + "\n" + repeat("    1 => 1\n", 1669)),
            "error: failed to parse switch assignment at line 2: switch subject is too large for this many cases" +
                at_line(1671));
  // With limit - 1 blocks around it the switch is at line limit + 1, and its first case, at limit
  // + 2, is the one refused.
  EXPECT_EQ(parse(switch_in_ifs(limit - 1)), "error: failed to parse switch assignment at line " +
                                                 std::to_string(limit + 1) + ": switch cases are nested too deeply" +
                                                 at_line(limit + 2));
}

// Conditions and loop headers take their ids after their bodies; an if value's condition before its branches.
TEST(ScriptParserTest, IdsOfConditionsFollowTheirBodies) {
  // Expected ids: the declaration takes 1 to 3, then the loop's body "b" takes 4, and only after
  // it comes the condition "a". In the if value the order is turned round: "c" is numbered before
  // "d".
  auto program = parse_script("indicator('x')\nwhile a\n    b\nv = if c\n    d");
  ASSERT_TRUE(program) << program.error().to_string();
  // The declaration is not among the statements; its arguments are kept in declaration_args, so
  // index 0 is the loop and index 1 the assignment.
  const auto& loop = program->statements[0].as<While>();
  EXPECT_GT(loop.condition.id, loop.body[0].as<ExprStmt>().expression.id);
  const auto& value = program->statements[1].as<Assign>().value.as<Conditional>();
  EXPECT_LT(value.condition->id, value.then_value->id);
  // The declaration call's callee took id 1 and the call id 3; neither is kept.
  EXPECT_EQ(program->declaration_args[0].value->id, 2u);
  // Id 4 follows directly on the declaration call's 3, which shows that the loop's condition has
  // not taken an id before its body.
  EXPECT_EQ(loop.body[0].as<ExprStmt>().expression.id, 4u);
}

// Runs the built inspect program as a separate process, so this covers its output and exit status
// as well as the parser behind it. The expected text is the golden dump itself, or the error with
// a newline added.
TEST(ScriptParserTest, InspectParsePrintsTheProgramOrTheError) {
  // The result comes back in two parts: the text as the return value and the process status
  // through the reference, which each call overwrites. A status check therefore has to follow its
  // own run directly.
  auto run = [](const std::string& file, int& status) {
    std::string command = std::string(DURU_INSPECT_PATH) + " parse " + file;
    // Only standard output is captured, so the error text expected below has to be printed there
    // and not to standard error.
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    // pclose waits for the process to end and returns its wait status, not the bare exit code. It
    // is therefore compared only with zero, which means a normal exit with code 0.
    status = pclose(pipe);
    return out;
  };
  int status = 0;
  std::string dir = std::string(DURU_FIXTURES_DIR) + "/parser/";
  EXPECT_EQ(run(dir + "loops.duru", status), read_fixture("loops.dump"));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(run(dir + "refused.duru", status), "error: if statement at line 4 is missing an indented body\n");
  EXPECT_NE(status, 0);
}

}  // namespace
}  // namespace duru
