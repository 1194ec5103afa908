// The shared nesting bound of the analyses that follow calls: the deepest shapes the parser accepts, chained
// through many calls, complete on the stack the engine must fit in, and calls past the bound are not
// followed.
#include "analysis/analysis_nesting.hpp"

#include <gtest/gtest.h>

#include "analysis/division/division_analysis.hpp"
#include "analysis/name_mentions.hpp"
#include "analysis/request_pruning.hpp"
#include "analysis/static_globals.hpp"
#include "analysis/qualifiers/overload_analysis.hpp"
#include "analysis/qualifiers/qualifier_pass.hpp"
#include "requests/planning_predicates.hpp"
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
    // The tree walks of request planning and pruning, which follow no calls.
    for (const Statement& stmt : program->statements) statement_mentions_name(stmt, "unused");
    program_uses_static_calls(*program);
    collect_reassigned_names(*program);
    collect_static_globals(*program);
    extract_request_program(*program);
  }));
  return out;
}

TEST(AnalysisNestingTest, DeepestShapesCompleteOnTheEngineStack) {
  // 40 functions, each nested nearly as deep as the parser allows with the call of the next innermost: far
  // past the bound.
  for (const auto& [text, depth] : {std::pair{deep_prefix_calls_script(40, 125), 125u},
                                    std::pair{deep_block_calls_script(40, 248), 248u}}) {
    const Outcomes out = run_passes(text);
    EXPECT_EQ(out.parse, "ok");
    EXPECT_EQ(out.check, "ok");
    // Calls cut for their depth leave what depends on them unknown; the analysis itself completes.
    EXPECT_EQ(out.overloads, "ok");
    // The top level and one unit per followed call: only the calls met within the bound are followed.
    EXPECT_GE(out.division_units, 2u);
    EXPECT_LE(out.division_units, 1 + kMaxAnalysisNesting / depth + 1);
  }
}

// The deepest shape of each kind that the parser accepts parses, and is checked, within the engine's stack.
TEST(AnalysisNestingTest, DeepestBlocksParseOnTheEngineStack) {
  auto indent = [](unsigned d) { return std::string(d, '\t'); };
  auto nested = [&](unsigned depth, const std::string& header, const std::string& innermost) {
    std::string text = "//@version=5\nindicator(\"r\")\nc = close > 0\n";
    for (unsigned d = 0; d < depth; ++d) {
      std::string line = header;
      if (auto at = line.find('#'); at != std::string::npos) line.replace(at, 1, std::to_string(d));
      text += indent(d) + line + "\n";
    }
    return text + indent(depth) + innermost + "\n";
  };
  const std::pair<std::string, std::string> deepest[] = {
      {"if blocks", nested(253, "if c", "x = 1")},
      {"if values", nested(126, "v# = if c", "1")},
      {"for loops", nested(126, "for i# = 0 to 1", "x = 1")},
      {"while loops", nested(126, "while c", "x = 1")},
      {"for values", nested(84, "v# = for i# = 0 to 1", "1")},
      {"parentheses", "//@version=5\nindicator(\"r\")\nx = " + std::string(126, '(') + "1" + std::string(126, ')') + "\n"},
  };
  for (const auto& [name, text] : deepest) {
    const Outcomes out = run_passes(text);
    EXPECT_EQ(out.parse, "ok") << name;
    EXPECT_EQ(out.check, "ok") << name;
  }
}

}  // namespace
}  // namespace duru
