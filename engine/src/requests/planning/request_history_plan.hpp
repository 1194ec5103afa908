// Request-history planning: what the engine learns before the first bar about the datasets its request calls
// read and the calc_bars_count each may ask for. A static pass resolves what it can without running the
// script; when it leaves a request call that limits its history unresolved, a chronological replay of the
// script's metadata logic over the chart candles known before the first bar adds what it finds, or is
// discarded whole. Planning never fails, and what it cannot resolve stays out of the plan, so that the
// request call is refused at run time instead of being silently unlimited.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "analysis/division/division_analysis.hpp"
#include "interpreter/candle.hpp"
#include "requests/request_plan.hpp"
#include "syntax/ast.hpp"

namespace duru {

// Planning steps the chronological replay may take over all candles together.
inline constexpr std::uint64_t kMetadataPlanningBudget = 10000000;

struct RequestPlanningInput {
  const Program& program;              // the program the engine runs (unused request definitions cut)
  std::string_view chart_symbol;       // syminfo.tickerid
  std::string_view chart_timeframe;    // timeframe.period
  const DivisionAnalysis& division;
  std::span<const Candle> candles;     // the chart candles known before the first bar, oldest first
  // Whether the program's declaration lets the chronological replay run (a strategy that recalculates on
  // order fills runs its script more often than once per bar, which the replay does not follow); asked only
  // when the replay would run. Null allows it.
  bool (*replay_allowed)(const Program&) = nullptr;
  std::uint64_t replay_budget = kMetadataPlanningBudget;
};

RequestPlan plan_request_history(const RequestPlanningInput& input);

}  // namespace duru
