// The node budget of the qualifier analyses: call trees that expand without recursion stop with an error that
// names the budget, while the same scripts' reused plain analysis and smaller shapes still pass.
#include <gtest/gtest.h>

#include "analysis/qualifiers/overload_analysis.hpp"
#include "analysis/qualifiers/qualifier_pass.hpp"
#include "support/hostile_scripts.hpp"
#include "syntax/script_parser.hpp"

namespace duru {
namespace {

using testing::doubling_calls_script;
using testing::fan_out_calls_script;
using testing::reassigning_calls_script;

// Far below the real budget, so that the shapes reach it quickly under the sanitizers; the real budget is
// reached the same way (see the issue note for the figures at full size).
constexpr std::size_t kSmallBudget = 60000;

std::string check_outcome(const std::string& text) {
  auto program = parse_script(text);
  if (!program) return "parse: " + program.error().to_string();
  QualifierPassOptions options;
  options.node_budget = kSmallBudget;
  auto table = analyze_qualifiers(*program, options);
  return table ? "ok" : table.error().to_string();
}

std::string overloads_outcome(const std::string& text) {
  auto program = parse_script(text);
  if (!program) return "parse: " + program.error().to_string();
  OverloadAnalysis analysis = resolve_overloads(*program, kRecursionNodeBudget, kSmallBudget);
  return analysis.failure.value_or("ok");
}

const std::string kCheckStopped =
    "Duru qualifier analysis stopped at its node budget of 60000 nodes: the script's "
    "function calls expand too far";
const std::string kOverloadsStopped =
    "Duru qualifier overload analysis stopped at its node budget of 60000 nodes: "
    "the script's function calls expand too far";

TEST(QualifierNodeBudgetTest, ExpandingCallTreesStopAtTheBudget) {
  struct Case {
    const char* shape;
    std::string text;
    std::string check;
    std::string overloads;
  };
  const Case cases[] = {
      // Each function calls the next twice: 2^17 leaves. Reuse keeps the plain pass small.
      {"doubling, 17 levels", doubling_calls_script(17), "ok", kOverloadsStopped},
      {"doubling, 10 levels", doubling_calls_script(10), "ok", "ok"},
      {"60 functions calling the next five", fan_out_calls_script(60, 5), "ok", kOverloadsStopped},
      // Past 256 reassignments between two calls the reuse gives up and the fresh analyses double per level.
      {"257 reassignments, 13 levels", reassigning_calls_script(13, 257), kCheckStopped, kOverloadsStopped},
      {"255 reassignments, 13 levels", reassigning_calls_script(13, 255), "ok", kOverloadsStopped},
      {"257 reassignments, 3 levels", reassigning_calls_script(3, 257), "ok", "ok"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check_outcome(c.text), c.check) << c.shape;
    EXPECT_EQ(overloads_outcome(c.text), c.overloads) << c.shape;
  }
}

TEST(QualifierNodeBudgetTest, TheOverloadBudgetCoversEveryIteration) {
  // One iteration of this script builds fewer nodes than the budget, but the analysis needs several.
  auto program = parse_script(doubling_calls_script(10));
  ASSERT_TRUE(program);
  EXPECT_FALSE(resolve_overloads(*program, kRecursionNodeBudget, 20000).failure);
  EXPECT_EQ(
      resolve_overloads(*program, kRecursionNodeBudget, 9000).failure.value_or("ok"),
      "Duru qualifier overload analysis stopped at its node budget of 9000 nodes: the script's function "
      "calls expand too far");
}

}  // namespace
}  // namespace duru
