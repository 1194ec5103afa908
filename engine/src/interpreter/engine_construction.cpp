// Engine construction.
#include "interpreter/engine_construction.hpp"

#include <limits>

#include "analysis/division/division_analysis.hpp"
#include "analysis/log_call_analysis.hpp"
#include "analysis/request_pruning.hpp"
#include "analysis/static_globals.hpp"
#include "analysis/syminfo_timezone_rewrite.hpp"
#include "analysis/tree_predicates.hpp"
#include "interpreter/call_planning.hpp"
#include "interpreter/interpreter_handlers.hpp"
#include "interpreter/node_fact_derivation.hpp"
#include "support/env_switch.hpp"
#include "values/text_length.hpp"

namespace duru {

Engine::Engine(Program prog, DivisionAnalysis division, EngineServices& svc)
    : program(std::move(prog)),
      division_analysis(std::move(division)),
      integer_divisions(division_analysis),
      services(&svc) {
  has_version = program.version.has_value();
  version = has_version ? *program.version : 0;
  string_limit = string_length_limit(has_version, version);
  chart_timeframe = Value::string("1");
  builtin_handlers = &interpreter_builtin_handlers();
  derive_node_facts(*this);
  plan_calls(*this);
  mark_recorded_nodes(*this);
  plan_history_read_depths(*this);
  store.ensure_slot(program.next_expr_id > 0 ? program.next_expr_id - 1 : 0);
  slot_counter = program.next_expr_id;
}

std::string infer_chart_timeframe(const std::vector<Candle>& candles) {
  constexpr auto kNone = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  std::uint64_t spacing = kNone;
  for (std::size_t i = 1; i < candles.size(); ++i) {
    // Candle times are checked where they enter. Between rising times the difference taken without sign is
    // the true one, and a spacing too wide for a signed 64-bit number counts as no spacing: it is never
    // below kNone.
    const std::int64_t a = candles[i - 1].time, b = candles[i].time;
    const std::uint64_t d = static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
    if (b > a && d < spacing) spacing = d;
  }
  const std::int64_t smallest = spacing == kNone ? 60000 : static_cast<std::int64_t>(spacing);
  if (smallest == 86400000) return "D";
  if (smallest == 604800000) return "W";
  if (smallest % 60000 == 0) return std::to_string(smallest / 60000);
  // A bare number means minutes, so a spacing of whole seconds keeps its unit even beyond one minute.
  if (smallest % 1000 == 0) return std::to_string(smallest / 1000) + "S";
  return std::to_string(smallest);
}

std::unique_ptr<Engine> create_engine(Program program, const RunStrategySettings& declaration,
                                      std::vector<Candle> candles, const ChartBinding& chart,
                                      std::optional<std::string> timeframe, EngineServices& services) {
  // Unused request definitions go first: no analysis, plan or bar sees them.
  RequestProgram request_program = extract_request_program(std::move(program));
  LogCallAnalysis log_calls = check_log_calls(request_program.program);
  DivisionAnalysis division = analyze_division(request_program.program);
  NameSet static_globals = collect_static_globals(request_program.program);
  // The constructor derives the node flags, history names and slots, and sizes the slot tables.
  auto engine = std::make_unique<Engine>(std::move(request_program.program), std::move(division), services);
  Engine& e = *engine;
  e.unpruned_program = std::move(request_program.unpruned);
  e.static_globals = std::move(static_globals);
  e.log_calls = std::move(log_calls);
  // Chart facts that hold for the chart symbol alone; what depends on them may not be requested elsewhere.
  if (chart.instrument_type) e.instrument_type_analysis = analyze_chart_instrument_type(e.program);
  if (chart.timezone) e.timezone_analysis = analyze_chart_timezone(e.program);
  for (const Statement& statement : e.program.statements)
    if (stmt_calls_function(statement, "ta.pivot_point_levels")) {
      e.pivot_bearing = true;
      break;
    }
  e.strategy = declaration;
  e.trading = TradingState(declaration.initial_capital);
  e.chart = chart;
  e.chart_bg_rgb = chart.bg_rgb;
  e.chart_timeframe = Value::string(timeframe ? *timeframe : infer_chart_timeframe(candles));
  e.candles = std::move(candles);

  // Chart metadata; the bar driver supplies defaults for what is missing.
  VariableScope& builtins = e.store.builtin_values;
  if (chart.metadata) {
    const SymbolMetadata& m = *chart.metadata;
    if (m.mintick) builtins.set(kNameSyminfoMintick, Value::number(*m.mintick));
    if (m.mincontract) builtins.set(e.names.intern("syminfo.mincontract"), Value::number(*m.mincontract));
    if (m.pointvalue) builtins.set(e.names.intern("syminfo.pointvalue"), Value::number(*m.pointvalue));
  }
  if (chart.instrument_type) builtins.set(e.names.intern("syminfo.type"), Value::string(chart.instrument_type->text));
  if (chart.timezone) builtins.set(e.names.intern("syminfo.timezone"), Value::string(chart.timezone->text));

  e.bar_names = intern_bar_names(e.names);
  e.profile = profile_from_environment();
  e.bar_traces = env_switch_set("DURU_LOG_BARS") || env_switch_set("DURU_LOG_VARS");
  return engine;
}

}  // namespace duru
