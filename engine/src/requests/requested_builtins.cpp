// Requested builtin calls: the dispatch table.
#include "requests/requested_builtins.hpp"

#include "analysis/source_input_call.hpp"
#include "builtins/core/builtin_call.hpp"
#include "requests/footprint_requests.hpp"
#include "requests/requested_arrays.hpp"
#include "requests/requested_call.hpp"
#include "requests/requested_indicator_calls.hpp"
#include "requests/requested_text_calls.hpp"
#include "requests/requested_value_calls.hpp"
#include "requests/requested_window_stats.hpp"

namespace duru {

namespace {

// A source input stands for its default source: evaluated over the requested bars, never the chart's.
RequestedOutcome requested_source_input_default(const RequestedCall& call) {
  // The table sends plain `input` here as well as `input.source`, so the call is checked first and
  // leaves as not handled when it does not count as a source input.
  if (!is_source_input_call(call.call, call.engine.program.effective_version())) return not_handled();
  const Expression* source = find_arg_defval(call.args());
  if (!source) return EngineError("requested input.source is missing a default value");
  DURU_TRY_ASSIGN(std::optional<Column> column,
                  eval_requested_expression(call.engine, *source, call.context, call.scope, call.depth + 1));
  // An empty outcome is turned into an error here instead of being passed on, so that no caller
  // can go on with the chart's own value.
  if (!column) return EngineError("unsupported requested input.source default; chart fallback is forbidden");
  return column;
}

// The keys are string views, so the characters of each name must outlive the table; string
// literals do. A name entered twice keeps the later handler.
RequestedBuiltinTable build_table() {
  RequestedBuiltinTable table;
  add_requested_indicator_calls(table);
  add_requested_value_calls(table);
  add_requested_text_calls(table);
  add_requested_array_calls(table);
  // No option is given, so it stays 0 and the handler can tell the statistics apart only by the
  // callee.
  add_requested_builtin(table,
                        {"mode", "ta.mode", "median", "ta.median", "percentrank", "ta.percentrank", "highestbars",
                         "ta.highestbars", "lowestbars", "ta.lowestbars", "percentile_linear_interpolation",
                         "ta.percentile_linear_interpolation", "percentile_nearest_rank",
                         "ta.percentile_nearest_rank"},
                        eval_requested_window_stat);
  add_requested_builtin(table, {"input", "input.source"}, requested_source_input_default);
  add_requested_builtin(table, {"request.footprint"}, eval_requested_footprint);
  return table;
}

}  // namespace

RequestedOutcome eval_requested_builtin(Engine& engine, std::string_view name, const Expression& call,
                                        const RequestedSeries& context, const RequestedScope& scope,
                                        unsigned depth) {
  // A static local is built on the first call and reused by later ones, so handlers cannot be
  // added afterwards.
  static const RequestedBuiltinTable table = build_table();
  const auto found = table.find(name);
  if (found == table.end()) return not_handled();
  // Holds references and a view of the name, so it is valid only while the handler runs.
  const RequestedCall requested{engine, call, call.as<Call>(), name, context, scope, depth, found->second.option};
  return found->second.handler(requested);
}

}  // namespace duru
