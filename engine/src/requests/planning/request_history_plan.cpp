// Request-history planning.
#include "requests/planning/request_history_plan.hpp"

#include "requests/planning/metadata_planner.hpp"
#include "requests/planning/mutable_selection.hpp"
#include "requests/planning/static_request_pass.hpp"

namespace duru {

RequestPlan plan_request_history(const RequestPlanningInput& input) {
  RequestPlan plan;
  StaticPassResult found =
      run_static_request_pass(input.program, input.chart_symbol, input.chart_timeframe, input.division);
  store_planned_requests(found.found, plan);
  plan.unresolved = found.unresolved;

  // The replay runs only when it can add something a run would check: a request call that limits its history
  // left unresolved. It costs one walk of the selected statements per candle.
  if (input.candles.empty() || !plan.unresolved || !request_calls_walk_statements(input.program.statements))
    return plan;
  const MutableSelection selection = build_mutable_selection(input.program);
  if (!selection.complete) return plan;
  if (input.replay_allowed && !input.replay_allowed(input.program)) return plan;
  const Result<PlannedRequests> replayed = run_metadata_planner(MetadataPlanningInput{
      input.program, selection, input.chart_symbol, input.chart_timeframe, input.division, input.candles,
      input.replay_budget});
  // A refused replay is discarded whole: what earlier candles found may not hold for the bars it missed.
  if (!replayed) return plan;
  found.found.merge(*replayed);
  store_planned_requests(found.found, plan);
  return plan;
}

}  // namespace duru
