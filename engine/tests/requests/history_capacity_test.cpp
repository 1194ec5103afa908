// History capacity planning: the declaration's max_bars_back and the max_bars_back(variable, size) statements.
#include "requests/history_capacity.hpp"

#include <gtest/gtest.h>

#include <string>

#include "../analysis/test_scripts.hpp"

namespace duru {
namespace {

using testing::parse_test_script;

// Parses version 5 scripts and checks what the history capacity planner reserves or refuses. The
// helper reduces a planning result to "ok" or its error text, which lets one table hold accepted
// and refused forms side by side. A second test keeps the plan itself and checks its three parts:
// the default from the declaration, the size reserved for each variable, and the link from each
// reserving call to its variable. Every planning run gets a new name table, so no ids carry over
// between cases.
std::string plan(const std::string& body) {
  NameTable names;
  Result<HistoryCapacityPlan> result = plan_history_capacity(parse_test_script(5, body), names);
  return result ? "ok" : result.error().to_string();
}

TEST(HistoryCapacityTest, SupportedFormsAndRefusals) {
  // The lower bound depends on the place: the declaration accepts 0, a call on a variable does
  // not. Both stop at 5000, so 5001 is refused in either.
  const std::string range = "unsupported max_bars_back: integer literal size outside supported history range";
  const std::string literal = "unsupported max_bars_back: size must currently be an integer literal";
  const std::string positional =
      "unsupported max_bars_back: expected two positional arguments (variable, integer literal)";
  // Covers a call placed before the declaration, and a second x made by a function parameter, a
  // loop counter or an if block.
  const std::string target_x =
      "unsupported max_bars_back: target x must have one preceding global declaration and no shadowing";
  const std::string placement =
      "unsupported max_bars_back: local, conditional, nested or requested call placement is not modeled";
  struct Case {
    std::string body;
    std::string expected;
  };
  // A number with a fraction part, even 100.0, counts as a literal of the wrong kind and gets the
  // range message; a name gets the literal message, even n after n = 3. A call inside a function
  // is refused for its placement, although x already has a reservation there. An import is refused
  // only when a reservation follows it.
  const Case cases[] = {
      {"indicator(\"t\", max_bars_back = 0)\nx = 1", "ok"},
      {"indicator(\"t\", max_bars_back = 5000)\nx = 1", "ok"},
      {"indicator(\"t\", max_bars_back = 5001)\nx = 1", range},
      {"indicator(\"t\", max_bars_back = 100.0)\nx = 1", range},
      {"indicator(\"t\", max_bars_back = 2.5)\nx = 1", range},
      {"indicator(\"t\", max_bars_back = len)\nx = 1", literal},
      {"indicator(\"t\", max_bars_back = 10, max_bars_back = 20)\nx = 1",
       "unsupported max_bars_back: duplicate declaration argument"},
      {"float x = close\nmax_bars_back(x, 300)", "ok"},
      {"x = close\nmax_bars_back(x, 5000)", "ok"},
      {"x = close\nmax_bars_back(x, 0)", range},
      {"x = close\nmax_bars_back(x, 5001)", range},
      {"x = close\nmax_bars_back(x, 1.5)", range},
      {"x = close\nn = 3\nmax_bars_back(x, n)", literal},
      {"x = close\nmax_bars_back(x = x, 300)", positional},
      {"x = close\nmax_bars_back(x)", positional},
      {"x = close\nmax_bars_back(x, 300, 1)", positional},
      {"x = close\nmax_bars_back(close + x, 300)", "unsupported max_bars_back: target must be a unique global scalar identifier"},
      {"max_bars_back(x, 300)\nx = close", target_x},
      {"x = close\nf(x) => x * 2\nmax_bars_back(x, 300)", target_x},
      {"x = close\nfor x = 0 to 2\n    y = x\nmax_bars_back(x, 300)", target_x},
      {"x = close\nif close > 0\n    x = 1\nmax_bars_back(x, 300)", target_x},
      {"x = close\nmax_bars_back(x, 300)\nmax_bars_back(x, 200)",
       "unsupported max_bars_back: repeated reservation of x is not modeled"},
      {"x = close\ny = open\nmax_bars_back(x, 300)\nmax_bars_back(y, 200)", "ok"},
      {"x = close\nif close > 0\n    max_bars_back(x, 300)", placement},
      {"x = close\nmax_bars_back(x, 300)\nf() =>\n    max_bars_back(x, 10)\n    1", placement},
      {"x = close\ny = max_bars_back(x, 300)", placement},
      {"max_bars_back(a, b) => a\nx = close\nmax_bars_back(x, 10)", "unsupported max_bars_back: shadowed function name"},
      {"import a/b/1 as lib\nx = close\nmax_bars_back(x, 300)",
       "unsupported max_bars_back: unresolved imports must be linked before reservation planning"},
      {"import a/b/1 as lib\nx = close", "ok"},
  };
  for (const Case& c : cases) EXPECT_EQ(plan(c.body), c.expected) << c.body;
}

TEST(HistoryCapacityTest, PlanHoldsTheReservations) {
  const Program program =
      parse_test_script(5, "indicator(\"t\", max_bars_back = 50)\nx = close\ny = open\nmax_bars_back(x, 300)\n"
                           "max_bars_back(y, 200)");
  NameTable names;
  Result<HistoryCapacityPlan> plan = plan_history_capacity(program, names);
  // Stops the test here on failure, since the lines below read the plan's contents.
  ASSERT_TRUE(plan) << plan.error().to_string();
  EXPECT_EQ(plan->default_history_capacity, 50u);
  // The ids come from the table that was passed to the planner, so they can be compared with the
  // plan's keys.
  const NameId x = names.find("x");
  const NameId y = names.find("y");
  EXPECT_EQ(plan->history_capacity_by_name, (std::map<NameId, std::uint64_t>{{x, 300}, {y, 200}}));
  // Index 2 is the first max_bars_back call: x = close and y = open take 0 and 1, and the
  // indicator line is not counted among the statements.
  const ExprId first_call = program.statements[2].as<ExprStmt>().expression.id;
  const ExprId second_call = program.statements[3].as<ExprStmt>().expression.id;
  EXPECT_EQ(plan->planned_max_bars_back, (std::map<std::uint32_t, NameId>{{first_call, x}, {second_call, y}}));
}

}  // namespace
}  // namespace duru
