// Request-history planning: what the engine learns before the first bar about the datasets its request calls
// read and the calc_bars_count each may ask for. A static pass resolves what it can without running the
// script; planning never fails, and what it cannot resolve stays out of the plan, so that the request call
// is refused at run time instead of being silently unlimited.
#pragma once

#include <span>
#include <string_view>

#include "analysis/division/division_analysis.hpp"
#include "interpreter/candle.hpp"
#include "requests/request_plan.hpp"
#include "syntax/ast.hpp"

namespace duru {

struct RequestPlanningInput {
  const Program& program;              // the program the engine runs (unused request definitions cut)
  std::string_view chart_symbol;       // syminfo.tickerid
  std::string_view chart_timeframe;    // timeframe.period
  const DivisionAnalysis& division;
  std::span<const Candle> candles;     // the chart candles known before the first bar, oldest first
};

RequestPlan plan_request_history(const RequestPlanningInput& input);

}  // namespace duru
