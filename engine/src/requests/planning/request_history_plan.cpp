// Request-history planning.
#include "requests/planning/request_history_plan.hpp"

#include "requests/planning/static_request_pass.hpp"

namespace duru {

RequestPlan plan_request_history(const RequestPlanningInput& input) {
  RequestPlan plan;
  const StaticPassResult found =
      run_static_request_pass(input.program, input.chart_symbol, input.chart_timeframe, input.division);
  store_planned_requests(found.found, plan);
  plan.unresolved = found.unresolved;
  return plan;
}

}  // namespace duru
