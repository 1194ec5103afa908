// The mutable state selection: which names can reach request metadata, which functions mutate, and which
// statements and expressions the replay must plan.
#include "requests/planning/mutable_selection.hpp"

#include <gtest/gtest.h>

#include <string>

#include "syntax/script_parser.hpp"

namespace duru::testing {
namespace {

Result<Program> parse_body(const std::string& body) {
  return parse_script("//@version=5\nindicator(\"t\")\n" + body);
}

std::string names_text(const NameSet& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : " ") + n;
  return out;
}

// "relevant names | mutating functions", then " | calc" when a request call passes calc_bars_count.
std::string selection_text(const std::string& body) {
  auto program = parse_body(body);
  if (!program) return "parse error: " + program.error().to_string();
  const MutableSelection s = build_mutable_selection(*program);
  return names_text(s.relevant_names) + " | " + names_text(s.mutating_functions) +
         (s.has_calc_bars_count_request ? " | calc" : "");
}

const std::string kCountedRequest = "x = request.security(syminfo.tickerid, \"D\", close, calc_bars_count = cb)\n";

TEST(MutableSelection, RelevantNamesAndMutatingFunctions) {
  struct Case {
    std::string body;
    std::string selection;
  };
  const Case cases[] = {
      {"n = 10\ncb = n * 2\n" + kCountedRequest, "cb n syminfo |  | calc"},
      {"x = request.security(\"B\", \"D\", close)\n", " | "},
      // A mutating call makes its receiver and arguments relevant, whatever reads them.
      {"levels = array.new_float()\nv = close\nlevels.push(v)\n", "array close levels v | "},
      // Mutation spreads to the callers of a mutating function.
      {"g(a) => array.push(a, 1)\nf(a) => g(a)\nh(a) => a\n", "a array g | f g"},
      {"f() => foo.bar()\n", "foo | f"},
      // An if whose branch assigns a relevant name makes its condition relevant, and then what that reads.
      {"c = close > lim\ncb = 1\nif c\n    cb := 2\n" + kCountedRequest, "c cb close lim syminfo |  | calc"},
      // A break steers the loop: its if condition, and the loop bounds, become relevant.
      {"cb = 0\nfor i = 0 to m\n    if stop\n        break\n" + kCountedRequest, "cb m stop syminfo |  | calc"},
      // Arguments flow into parameters; defaults too; a function's name depends on its body.
      {"f(p, q = d) => p + q\ncb = f(a)\n" + kCountedRequest, "a cb d f p q syminfo |  | calc"},
      // A field target creates no dependency.
      {"o.cb := k\n" + kCountedRequest, "cb syminfo |  | calc"},
      // For-in bindings depend on the iterable.
      {"for [k, v] in list\n    cb := v\n" + kCountedRequest, "cb list syminfo v |  | calc"},
  };
  for (const Case& c : cases) EXPECT_EQ(selection_text(c.body), c.selection) << c.body;
}

TEST(MutableSelection, EffectQueries) {
  auto program = parse_body(
      "f() => array.push(arr, 1)\ng() => 1\ncb = 1\n"
      "a = f()\nb = g()\ncb := 2\nc = request.security(\"B\", \"D\", close)[1]\nd = close\n"
      "while false\n    break\n"
      "e = if true\n    cb := 3\n    1\n"
      "h = if true\n    for i = 0 to arr.pop()\n        0\n" + kCountedRequest);
  ASSERT_TRUE(program) << program.error().to_string();
  const MutableSelection s = build_mutable_selection(*program);
  struct Case {
    const char* name;
    bool mutates;
  };
  for (const Case& c : {Case{"ta.sma", false}, Case{"math.max", false}, Case{"str.format", false},
                        Case{"label.delete", false}, Case{"plot", false}, Case{"g", false}, Case{"f", true},
                        Case{"foo.bar", true}, Case{"array.push", true}, Case{"arr.push", true},
                        Case{"runtime.error", true}})
    EXPECT_EQ(call_mutates(s, c.name), c.mutates) << c.name;
  // Statement by statement after the three declarations.
  // A block expression has an effect when a call anywhere inside it has one, loop bounds included.
  const bool effects[] = {true, false, true, true, false, true, true, true, true};
  const std::vector<Statement>& statements = program->statements;
  for (std::size_t k = 0; k < std::size(effects); ++k)
    EXPECT_EQ(statement_has_effect(s, statements[3 + k]), effects[k]) << "statement " << 3 + k;
  EXPECT_TRUE(expression_calls_mutating(s, statements[3].as<Assign>().value));
  EXPECT_FALSE(expression_calls_mutating(s, statements[4].as<Assign>().value));
}

TEST(MutableSelection, RequestCallsWithCalcBarsCount) {
  struct Case {
    std::string body;
    bool found;
  };
  const Case cases[] = {
      {"x = request.security(\"B\", \"D\", close)\n", false},
      {"x = request.security(\"B\", \"D\", close, calc_bars_count = 5)\n", true},
      {"x = security(\"B\", \"D\", close, barmerge.gaps_off, barmerge.lookahead_off, false, na, 5)\n", true},
      {"x = request.security_lower_tf(\"B\", \"1\", close, false, na, false, 5)\n", true},
      {"x = request.security_lower_tf(\"B\", \"1\", close, false, na, false)\n", false},
      {"f() =>\n    if close > 0\n        request.security(\"B\", \"D\", close, calc_bars_count = 5)\n", true},
      {"x = if true\n    request.security(\"B\", \"D\", close, calc_bars_count = 5)\n", true},
  };
  for (const Case& c : cases) {
    auto program = parse_body(c.body);
    ASSERT_TRUE(program) << c.body << program.error().to_string();
    EXPECT_EQ(request_calls_walk_statements(program->statements), c.found) << c.body;
  }
}

TEST(MutableSelection, WorkBudgetLeavesItIncomplete) {
  auto program = parse_body("cb = 1\nif c\n    cb := 2\n" + kCountedRequest);
  ASSERT_TRUE(program);
  EXPECT_TRUE(build_mutable_selection(*program).complete);
  EXPECT_FALSE(build_mutable_selection(*program, 0).complete);
}

}  // namespace
}  // namespace duru::testing
