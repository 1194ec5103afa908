// The walk that finds the variables whose history builtins read, and the history references.
#include <gtest/gtest.h>

#include "analysis/history_needs.hpp"
#include "analysis/syminfo_timezone_rewrite.hpp"
#include "test_scripts.hpp"
#include "../interpreter/eval_harness.hpp"

namespace duru {
namespace {

// Joins the collected names in the set's own order, which is alphabetical: source = x, length = n
// is expected as "n x".
std::string names_of(const std::string& body) {
  Program program = testing::parse_test_script(5, body);
  HistoryNeeds needs = collect_history_needs(program);
  std::string out;
  for (const std::string& n : needs.names) out += (out.empty() ? "" : " ") + n;
  return out;
}

// Only a bare name passed directly as an argument is collected, so ta.sma(x + 1, 10) gives
// nothing. A call of a function declared in the script counts like a history-reading builtin, but
// an undeclared g(x) doesn't. The walk ignores whether code runs, so names under if false and in
// uncalled function bodies or parameter defaults are found as well. request.security itself
// collects nothing, yet a ta.sma nested in its arguments does.
TEST(HistoryNeedsTest, NamesPassedToHistoryReadingCalls) {
  struct Case {
    const char* body;
    const char* names;
  };
  const Case cases[] = {
      {"x = close\ny = ta.sma(x, 10)\n", "x"},
      {"y = ta.sma(x + 1, 10)\n", ""},
      {"y = ta.sma(close - open, 5)\n", ""},
      {"y = ta.sma(close, 5)\n", "close"},
      {"y = ta.sma(source = x, length = n)\n", "n x"},
      {"f(a) => a\ny = f(x)\n", "x"},
      {"y = g(x)\n", ""},
      {"y = math.abs(x)\n", ""},
      {"y = x[3]\n", "x"},
      {"y = (a + b)[1]\n", ""},
      {"if false\n    y = ta.ema(x, 5)\n", "x"},
      {"for i = 0 to 2\n    y = ema(x, 5)\n", "x"},
      {"while false\n    z = ta.rsi(w, 2)\n", "w"},
      {"f(a = ta.sma(p, 2)) =>\n    ta.rsi(q, 2)\n", "p q"},
      {"y = request.security(syminfo.tickerid, \"D\", ta.sma(x, 2))\n", "x"},
      {"y = request.security(syminfo.tickerid, \"D\", x)\n", ""},
      {"y = nz(ta.change(x))\n", "x"},
      {"y = ta.sma(x, 3)[1] + fixnan(k)\n", "k x"},
      // The triple exponential average and momentum read their source's history too.
      {"y = ta.tema(x, 3)\n", "x"},
      {"y = tema(x, 3)\n", "x"},
      {"y = TEMA(x, 3)\n", "x"},
      {"y = momentum(x, 3)\n", "x"},
      {"y = Ta.sma(x, 3)\n", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(names_of(c.body), c.names) << c.body;
}

// Matching is by exact, case-sensitive text. A prefixed and a bare name are separate entries:
// momentum is listed and ta.momentum is not, and a trailing space is enough to miss.
TEST(HistoryNeedsTest, ListedNames) {
  for (const char* name : {"bb", "ta.sma", "sma", "math.sum", "duru_rsi", "ta.percentile_linear_interpolation",
                           "percentile_nearest_rank", "ta.tema", "tema", "TEMA", "momentum", "offset", "fixnan"})
    EXPECT_TRUE(is_history_reading_builtin(name)) << name;
  for (const char* name : {"", "ta.", "Ta.sma", "ta.sma ", "math.abs", "ta.momentum", "tema2", "request.security"})
    EXPECT_FALSE(is_history_reading_builtin(name)) << name;
}

// Unlike the names, the ids also cover operands that have no name: (a + b)[1] contributes the id
// of the sum.
TEST(HistoryNeedsTest, ReferenceIdsAreTheOperands) {
  Program program = testing::parse_test_script(5, "y = x[3]\nz = (a + b)[1]\n");
  HistoryNeeds needs = collect_history_needs(program);
  // The expected ids are read from the same parsed tree, as the base of each index expression on
  // the right of an assignment.
  std::set<ExprId> expected;
  for (const Statement& s : program.statements)
    if (const auto* a = s.get_if<Assign>(); a && a->value.is<Index>()) expected.insert(a->value.as<Index>().base->id);
  // Makes sure both references were found, so that the comparison can't succeed on two empty sets.
  ASSERT_EQ(expected.size(), 2u);
  EXPECT_EQ(needs.reference_ids, expected);
}

// Checks that the collected names reach the engine's store. The name u is the counterexample: it
// is used in the same expression, but math.abs reads no history.
TEST(HistoryNeedsTest, TheEngineKeepsTheHistoryOfTheNames) {
  testing::EvalHarness h("ta.tema(v, 3) + momentum(w, 2) + math.abs(u)", testing::HarnessOptions{5});
  ASSERT_TRUE(h.parsed());
  const Engine& e = h.engine();
  EXPECT_TRUE(e.store.is_history_name(e.names.find("v")));
  EXPECT_TRUE(e.store.is_history_name(e.names.find("w")));
  EXPECT_FALSE(e.store.is_history_name(e.names.find("u")));
}

// Each name is replaced once: syminfo.timezone becomes syminfo.type and is not then carried on to
// syminfo.__not_timezone. Moving the real syminfo.type out of the way keeps the two reads
// distinct. The segment right after syminfo is what changes, so a longer path keeps its tail.
TEST(SyminfoTimezoneRewriteTest, SwapsTheTwoNames) {
  struct Case {
    const char* before;
    const char* after;
  };
  const Case cases[] = {
      {"syminfo.type", "syminfo.__not_timezone"},
      {"syminfo.timezone", "syminfo.type"},
      {"syminfo.tickerid", "syminfo.tickerid"},
      {"other.timezone", "other.timezone"},
      {"syminfo.timezone.x", "syminfo.type.x"},
  };
  for (const Case& c : cases) {
    Expression x = testing::parse_test_expression(c.before);
    rewrite_syminfo_type_timezone(x);
    EXPECT_EQ(expression_name_text(x).value_or("?"), c.after) << c.before;
  }
  // Without syminfo in front, the word timezone is an ordinary name and stays.
  Expression plain = testing::parse_test_expression("timezone");
  rewrite_syminfo_type_timezone(plain);
  EXPECT_EQ(expression_name_text(plain).value_or("?"), "timezone");
}

}  // namespace
}  // namespace duru
