// Planning an engine's requests.
#include "setup/request_planning.hpp"

#include "requests/planning/request_history_plan.hpp"
#include "requests/request_symbol_timeframe.hpp"
#include "requests/requested_state.hpp"
#include "setup/strategy_declaration_reader.hpp"

namespace duru {
namespace {

// The chronological replay follows one script run per bar: not for a strategy recalculating on order fills,
// nor for a declaration that cannot be read.
bool declaration_allows_replay(const Program& program) {
  const Result<StrategyDeclaration> declaration = read_strategy_declaration(program);
  return declaration && !declaration->calc_on_order_fills;
}

}  // namespace

void plan_engine_requests(Engine& engine) {
  RequestPlanningInput input{engine.program, engine.chart.symbol, engine_chart_timeframe(engine),
                             engine.division_analysis, engine.candles.kept()};
  input.replay_allowed = declaration_allows_replay;
  requested_state(engine).plan = plan_request_history(input);
}

}  // namespace duru
