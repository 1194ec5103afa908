// The request plan from both passes: when the chronological replay runs, how its findings join the static
// plan, and that a refused replay leaves nothing behind.
#include "requests/planning/request_history_plan.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../request_run.hpp"
#include "analysis/division/division_analysis.hpp"
#include "plan_text.hpp"
#include "syntax/script_parser.hpp"

namespace duru::testing {
namespace {

bool refuse_replay(const Program&) { return false; }

struct Planning {
  std::string body;
  std::size_t candles = 5;
  bool (*replay_allowed)(const Program&) = nullptr;
  std::uint64_t budget = kMetadataPlanningBudget;
};

std::string plan_of(const Planning& p) {
  auto program = parse_script("//@version=5\nindicator(\"t\")\n" + p.body);
  if (!program) return "parse error: " + program.error().to_string();
  const DivisionAnalysis division = analyze_division(*program);
  const std::vector<Candle> candles = hourly_candles(p.candles);
  RequestPlanningInput input{*program, "EX:AAA", "60", division, candles};
  input.replay_allowed = p.replay_allowed;
  input.replay_budget = p.budget;
  return plan_text(plan_request_history(input));
}

const std::string kSwitching =
    "var s = \"A\"\nif bar_index == 3\n    s := \"B\"\n"
    "x = request.security(s, \"D\", close, calc_bars_count = 50)\n";
const std::string kStatic = "y = request.security(\"C\", \"D\", open, calc_bars_count = 7)\n";

TEST(RequestHistoryPlan, ReplayJoinsTheStaticPlanOrIsDiscardedWhole) {
  struct Case {
    Planning planning;
    std::string plan;
  };
  const Case cases[] = {
      // The replay adds what the static pass could not resolve; unresolved stays set.
      {{kSwitching + kStatic}, "A/D=50! B/D=50! C/D=7! A/D{50} B/D{50} C/D{7} limits A/D=50 B/D=50 C/D=7 unresolved"},
      // A key both passes found takes the larger count.
      {{kSwitching + "z = request.security(\"A\", \"D\", close, calc_bars_count = 70)\n"},
       "A/D=70! B/D=50! A/D{50} B/D{50} A/D{70} limits A/D=70 B/D=50 unresolved"},
      // Not reaching bar 3, the replay never sees B.
      {{kSwitching, 3}, "A/D=50! A/D{50} limits A/D=50 unresolved"},
      // Refused on the last candle only: nothing of the replay stays.
      {{kStatic + "x = request.security(barstate.islast ? str.tostring(ta.sma(close, 2)) : \"A\", \"D\", close, "
                  "calc_bars_count = 5)\n"},
       "C/D=7! C/D{7} limits C/D=7 unresolved"},
      // No replay without candles, when the declaration refuses it, or when no unresolved call limits history.
      {{kSwitching + kStatic, 0}, "C/D=7! C/D{7} limits C/D=7 unresolved"},
      {{kSwitching + kStatic, 5, refuse_replay}, "C/D=7! C/D{7} limits C/D=7 unresolved"},
      // A replay that runs out of steps is discarded too.
      {{kSwitching + kStatic, 5, nullptr, 20}, "C/D=7! C/D{7} limits C/D=7 unresolved"},
      {{"var s = \"A\"\nif bar_index == 3\n    s := \"B\"\nx = request.security(s, \"D\", close)\n"}, "unresolved"},
      // Nothing unresolved: the static plan alone.
      {{kStatic}, "C/D=7! C/D{7} limits C/D=7"},
  };
  for (const Case& c : cases) EXPECT_EQ(plan_of(c.planning), c.plan) << c.planning.body;
}

}  // namespace
}  // namespace duru::testing
