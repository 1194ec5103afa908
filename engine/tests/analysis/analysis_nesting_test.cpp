// The shared nesting bound of the analyses that follow calls: the deepest shapes the parser accepts, chained
// through many calls, complete on the stack the engine must fit in, and calls past the bound are not
// followed.
#include "analysis/analysis_nesting.hpp"

#include <gtest/gtest.h>

#include "analysis/division/division_analysis.hpp"
#include "analysis/qualifiers/overload_analysis.hpp"
#include "analysis/qualifiers/qualifier_pass.hpp"
#include "support/hostile_scripts.hpp"
#include "support/small_stack.hpp"
#include "syntax/script_parser.hpp"

namespace duru {
namespace {

using testing::deep_block_calls_script;
using testing::deep_prefix_calls_script;
using testing::kEngineStackBytes;
using testing::run_on_stack;

struct Outcomes {
  std::string parse;
  std::string check;
  std::string overloads;
  std::size_t division_units = 0;
};

Outcomes run_passes(const std::string& text) {
  Outcomes out;
  EXPECT_TRUE(run_on_stack(kEngineStackBytes, [&] {
    auto program = parse_script(text);
    out.parse = program ? "ok" : program.error().to_string();
    if (!program) return;
    auto table = analyze_qualifiers(*program);
    out.check = table ? "ok" : table.error().to_string();
    out.overloads = resolve_overloads(*program).failure.value_or("ok");
    out.division_units = analyze_division(*program).units.size();
  }));
  return out;
}

TEST(AnalysisNestingTest, DeepestShapesCompleteOnTheEngineStack) {
  // 40 functions, each 250 levels deep with the call of the next innermost: far past the bound.
  for (const std::string& text : {deep_prefix_calls_script(40, 250), deep_block_calls_script(40, 250)}) {
    const Outcomes out = run_passes(text);
    EXPECT_EQ(out.parse, "ok");
    EXPECT_EQ(out.check, "ok");
    // Calls cut for their depth leave what depends on them unknown; the analysis itself completes.
    EXPECT_EQ(out.overloads, "ok");
    // The top level and one unit per followed call: only the calls met within the bound are followed.
    EXPECT_GE(out.division_units, 2u);
    EXPECT_LE(out.division_units, 1 + kMaxAnalysisNesting / 250 + 1);
  }
}

TEST(AnalysisNestingTest, DeepestBlocksParseOnTheEngineStack) {
  std::string nested_ifs = "//@version=5\nindicator(\"r\")\n";
  for (unsigned d = 0; d < 253; ++d) nested_ifs += std::string(d, '\t') + "if close > 0\n";
  nested_ifs += std::string(253, '\t') + "x = 1\n";
  std::string outcome;
  ASSERT_TRUE(run_on_stack(kEngineStackBytes, [&] {
    auto program = parse_script(nested_ifs);
    outcome = program ? "ok" : program.error().to_string();
  }));
  EXPECT_EQ(outcome, "ok");
}

}  // namespace
}  // namespace duru
