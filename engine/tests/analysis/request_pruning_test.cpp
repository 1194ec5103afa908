// Pruning of unused request.security definitions: the definition test, the program it yields, the barmerge
// constants and the mention tests it rests on.
#include "analysis/request_pruning.hpp"

#include <gtest/gtest.h>

#include "analysis/name_mentions.hpp"
#include "test_scripts.hpp"

namespace duru {
namespace {

// The statement texts of a script's first statement, checked on its own.
bool first_statement_prunable(const std::string& body, unsigned version = 5) {
  // The whole body is parsed, not just its first statement, because the answer depends on whether
  // later statements or the declaration mention the assigned name.
  const Program program = testing::parse_test_script(version, body);
  // The emptiness check runs first so that index 0 is not read from an empty list; a script
  // without statements counts as not prunable.
  return !program.statements.empty() && is_prunable_request_assignment(program, 0, program.statements[0]);
}

// Each row is a small variation on an accepted definition, so a changed result points at one
// condition. The accepted rows share a plain assignment to a new name, a literal symbol and
// timeframe, a price series or literal as the expression, and no other use of the name in the
// script.
TEST(RequestPruningTest, PrunableDefinitions) {
  struct Case {
    const char* body;  // the first statement is tested
    bool expected;
  };
  // Optional arguments may be positional or named, but gaps and lookahead need a barmerge constant
  // of their own kind: lookahead_on in the gaps position is refused. A price series counts only
  // when bare, so close passes while close[1] and ta.sma(close, 3) do not. Names are compared
  // whole, so d2 and my_d leave d prunable, while d.y, y.d and an argument named d each keep it.
  const Case cases[] = {
      {"d = request.security(\"X:Y\", \"60\", close)\n", true},
      {"d = request.security(\"X:Y\", \"60\", close)\nplot(d)\n", false},
      {"d = request.security(\"X:Y\", \"60\", close)\nif true\n    x = d + 1\n", false},
      {"d = request.security(syminfo.tickerid, \"60\", close)\n", false},
      {"d = request.security(\"X:Y\", \"60\", close[1])\n", false},
      {"d = request.security(\"X:Y\", \"60\", ta.sma(close, 3))\n", false},
      {"d = request.security(\"X:Y\", \"60\", hl2)\n", false},
      {"d = request.security(\"X:Y\", \" 60\", close)\n", false},
      {"d = request.security(\"X:Y \", \"60\", close)\n", false},
      {"d = request.security(\"\", \"60\", close)\n", false},
      {"d = request.security(\"X:Y\", \"6x\", close)\n", false},
      {"d = request.security(\"X:Y\", \"1D\", 1.5)\n", true},
      {"d = request.security(\"X:Y\", \"D\", \"text\")\n", true},
      {"d = request.security(\"X:Y\", \"D\", true)\n", true},
      {"d = request.security(\"X:Y\", \"D\", volume, barmerge.gaps_on, barmerge.lookahead_off, false)\n",
       true},
      {"d = request.security(\"X:Y\", \"D\", close, lookahead = barmerge.lookahead_on, gaps = "
       "barmerge.gaps_off)\n",
       true},
      {"d = request.security(symbol = \"X:Y\", timeframe = \"D\", expression = close)\n", true},
      {"d = request.security(\"X:Y\", \"D\", close, true)\n", false},  // gaps as a literal
      {"d = request.security(\"X:Y\", \"D\", close, barmerge.lookahead_on)\n", false},
      {"d = request.security(\"X:Y\", \"D\", close, ignore_invalid_symbol = x)\n", false},
      {"d = request.security(\"X:Y\", \"D\", close, barmerge.gaps_on, barmerge.lookahead_off, false, "
       "\"USD\")\n",
       false},
      {"d = request.security(\"X:Y\", \"D\", close, currency = \"USD\")\n", false},
      {"d = request.security(\"X:Y\", \"D\", close, timeframe = \"60\")\n", false},  // filled twice
      {"d = request.security(symbol = \"X:Y\", \"D\", close)\n", false},             // positional after named
      {"d = request.security(\"X:Y\", \"D\")\n", false},
      {"d = request.security(\"X:Y\", \"D\", #ff0000)\n", false},  // a colour literal
      {"d = security(\"X:Y\", \"D\", close)\n", false},
      {"var d = request.security(\"X:Y\", \"D\", close)\n", false},
      {"d = 0\nd := request.security(\"X:Y\", \"D\", close)\n", false},
      {"float d = request.security(\"X:Y\", \"D\", close)\n", false},
      {"close = request.security(\"X:Y\", \"D\", close)\n", false},
      {"_ = request.security(\"X:Y\", \"D\", close)\n", false},
      {"d = request.security(\"X:Y\", \"D\", close)\nd2 = 1\nmy_d = 2\n", true},
      {"d = request.security(\"X:Y\", \"D\", close)\nx = d.y\n", false},
      {"d = request.security(\"X:Y\", \"D\", close)\nx = y.d\n", false},
      {"d = request.security(\"X:Y\", \"D\", close)\nx = f(d = 1)\n", false},  // an argument name
      // A declared name that is a request word counts as mentioning every name.
      {"d = request.security(\"X:Y\", \"D\", close)\nf(close) => close\n", false},
      {"d = request.security(\"X:Y\", \"D\", close)\nfor high = 0 to 1\n    x = 1\n", false},
      {"d = request.security(\"X:Y\", \"D\", close)\nx = array.new<request>()\n", false},
      // Reading a price series is no declaration.
      {"d = request.security(\"X:Y\", \"D\", close)\nplot(close)\n", true},
      {"d = request.security(\"X:Y\", \"D\", close)\n// d in a comment\nx = \"d\"\n", true},
  };
  // EXPECT lets the loop go on after a mismatch, and the streamed body tells which row failed.
  for (const Case& c : cases) EXPECT_EQ(first_statement_prunable(c.body), c.expected) << c.body;

  // The declaration is read too.
  EXPECT_FALSE(
      first_statement_prunable("indicator(\"t\", d = 1)\nd = request.security(\"X:Y\", \"D\", close)\n"));
  // Here the name sits inside a nested call in the declaration's argument, not as an argument name
  // as in the check above.
  EXPECT_FALSE(
      first_statement_prunable("indicator(str.tostring(d))\nd = request.security(\"X:Y\", \"D\", close)\n"));
  // Text inside a string literal is no mention. The definition is still statement 0 although the
  // declaration is written before it, so the parser keeps the declaration outside the statement
  // list.
  EXPECT_TRUE(first_statement_prunable("indicator(\"d\")\nd = request.security(\"X:Y\", \"D\", close)\n"));
}

// The statements left in the program to run, by their first words, and whether the whole program is kept.
struct Extracted {
  // First segment of each assignment target, in source order; a statement of another kind appears
  // as "other".
  std::vector<std::string> kept;
  // True only when something was dropped, so false also means that the program came through
  // unchanged.
  bool has_unpruned;
};

// Runs the extraction on a freshly parsed script and reduces the result to values that can be
// compared with a table row.
Extracted extract(unsigned version, const std::string& body) {
  RequestProgram result = extract_request_program(testing::parse_test_script(version, body));
  Extracted out{{}, result.unpruned.has_value()};
  for (const Statement& stmt : result.program.statements) {
    const auto* a = stmt.get_if<Assign>();
    // A plot call or a function definition has no assignment target, hence the placeholder; it
    // still takes a place in the list, so its loss would show.
    out.kept.push_back(a ? a->target.segments.front() : "other");
  }
  if (result.unpruned) {
    // The copy of the full program must be strictly longer than the pruned one, for example 4
    // statements against 2 for the shared definitions. EXPECT is needed here because ASSERT
    // returns without a value, which does not compile in a function returning Extracted.
    EXPECT_GT(result.unpruned->statements.size(), result.program.statements.size());
  }
  return out;
}

TEST(RequestPruningTest, ExtractedPrograms) {
  // Four statements at indices 0 to 3. Since x reads e, only d and f are unused, and pruning
  // should leave e and x.
  const std::string defs =
      "d = request.security(\"X:Y\", \"60\", close)\n"
      "e = request.security(\"X:Y\", \"D\", open)\n"
      "x = e + 1\n"
      "f = request.security(\"X:Z\", \"W\", high)\n";
  struct Case {
    unsigned version;
    std::string body;
    std::vector<std::string> kept;
    bool has_unpruned;
  };
  // Versions 5 and 6 prune; 4 and 0 do not. The other rows start from version 5 and add one thing
  // that blocks pruning: a plot reading both unused names, a library declaration, an import, or a
  // function whose parameter is called close. The last row has no request at all.
  const Case cases[] = {
      {5, defs, {"e", "x"}, true},
      {6, defs, {"e", "x"}, true},
      {4, defs, {"d", "e", "x", "f"}, false},
      {0, defs, {"d", "e", "x", "f"}, false},
      {5, defs + "plot(d + f)\n", {"d", "e", "x", "f", "other"}, false},
      {5, "library(\"l\")\n" + defs, {"d", "e", "x", "f"}, false},
      {5, "import a/b/1 as c\n" + defs, {"d", "e", "x", "f"}, false},
      {5, defs + "g(close) => 1\n", {"d", "e", "x", "f", "other"}, false},
      {5, "x = 1\n", {"x"}, false},
  };
  for (const Case& c : cases) {
    const Extracted got = extract(c.version, c.body);
    // Comparing the vectors checks the order of the remaining statements as well as their names.
    EXPECT_EQ(got.kept, c.kept) << c.version << "\n" << c.body;
    EXPECT_EQ(got.has_unpruned, c.has_unpruned) << c.version << "\n" << c.body;
  }

  const Program program = testing::parse_test_script(5, defs);
  // The selection gives ascending indices into the statement list: 0 is d and 3 is f, while e at 1
  // is held back by x.
  EXPECT_EQ(select_security_definitions(program), (std::vector<std::size_t>{0, 3}));
  // Linked code is never pruned.
  Program linked = program;
  // The same script is pruned without this entry, so the entry alone must be what stops it.
  linked.library_expression_versions[1] = 5;
  EXPECT_FALSE(extract_request_program(linked).unpruned);
  // Starting again from the unlinked program removes the previous entry, so each of the two
  // library tables is shown to block pruning by itself.
  linked = program;
  linked.library_requests[1] = LibraryRequest{};
  EXPECT_FALSE(extract_request_program(linked).unpruned);
}

TEST(RequestPruningTest, BarmergeConstantsAndMentions) {
  struct Constant {
    const char* text;
    bool gaps;
    bool lookahead;
  };
  // The match is on the exact two-part name: a call, a shortened name, a longer path and a plain
  // boolean all fail both tests.
  const Constant constants[] = {
      {"barmerge.gaps_on", true, false},      {"barmerge.gaps_off", true, false},
      {"barmerge.lookahead_on", false, true}, {"barmerge.lookahead_off", false, true},
      {"barmerge.gaps_on()", false, false},   {"true", false, false},
      {"barmerge.gaps", false, false},        {"x.barmerge.gaps_on", false, false},
  };
  for (const Constant& c : constants) {
    const Expression e = testing::parse_test_expression(c.text);
    // Both predicates run on every row, so a gaps constant must also be rejected as a lookahead
    // constant and the reverse.
    EXPECT_EQ(is_barmerge_gaps_constant(e), c.gaps) << c.text;
    EXPECT_EQ(is_barmerge_lookahead_constant(e), c.lookahead) << c.text;
  }

  struct Mention {
    const char* text;
    bool mentions_d;
  };
  // A name counts in any segment of a path, as an argument name and as a type argument.
  // array.new<close>() mentions d because a request word in that position counts as mentioning
  // every name, whereas merely reading close does not.
  const Mention mentions[] = {
      {"d", true},      {"d2 + my_d", false},     {"d.x", true},
      {"x.d", true},    {"obj.d", true},          {"f(d = 1)", true},
      {"\"d\"", false}, {"d[1]", true},           {"a ? b : -d", true},
      {"[1, d]", true}, {"array.new<d>()", true}, {"array.new<close>()", true},
      {"close", false}, {"f(x)", false},
  };
  for (const Mention& m : mentions) {
    EXPECT_EQ(expression_mentions_name(testing::parse_test_expression(m.text), "d"), m.mentions_d) << m.text;
  }

  EXPECT_TRUE(text_has_word("a d\xC3\xA9", "d"));  // a non-ASCII letter separates words
  // The underscore and digit make d_1 a single word, so the match comes from the final d after the
  // comma.
  EXPECT_TRUE(text_has_word("x+d_1,d", "d"));
  // Without a separate d there is no match, and the capital D shows that case matters.
  EXPECT_FALSE(text_has_word("d_1 D", "d"));
  EXPECT_FALSE(text_has_word("", "d"));

  const Program program = testing::parse_test_script(
      5, "type P\n    float d = 1\nf(x) =>\n    y = x\nfor i = 0 to 1\n    volume2 = i\nvar string s = na\n");
  // ASSERT stops the test here, because the checks below index up to statement 3.
  ASSERT_EQ(program.statements.size(), 4u);
  EXPECT_TRUE(statement_mentions_name(program.statements[0], "d"));  // a field name
  // Neither the parameter x nor the local y is a request word, so declaring them does not count as
  // mentioning d.
  EXPECT_FALSE(statement_mentions_name(program.statements[1], "d"));
  EXPECT_FALSE(statement_mentions_name(program.statements[2], "d"));  // volume2 is not volume
  EXPECT_FALSE(statement_mentions_name(program.statements[3], "d"));
}

}  // namespace
}  // namespace duru
