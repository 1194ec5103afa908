// Planning an engine's requests.
#include "setup/request_planning.hpp"

#include "requests/planning/request_history_plan.hpp"
#include "requests/request_symbol_timeframe.hpp"
#include "requests/requested_state.hpp"

namespace duru {

void plan_engine_requests(Engine& engine) {
  const RequestPlanningInput input{engine.program, engine.chart.symbol, engine_chart_timeframe(engine),
                                   engine.division_analysis, engine.candles};
  requested_state(engine).plan = plan_request_history(input);
}

}  // namespace duru
