// Requested builtin calls.
#include "requests/requested_builtins.hpp"

#include "analysis/source_input_call.hpp"
#include "builtins/core/builtin_call.hpp"

namespace duru {

namespace {

// A source input stands for its default source: evaluated over the requested bars, never the chart's.
RequestedOutcome requested_source_input_default(Engine& engine, const Call& call, const RequestedSeries& context,
                                                const RequestedScope& scope, unsigned depth) {
  if (!is_source_input_call(call, engine.program.effective_version())) return not_handled();
  const Expression* source = find_arg_defval(call.args);
  if (!source) return EngineError("requested input.source is missing a default value");
  DURU_TRY_ASSIGN(std::optional<Column> column, eval_requested_expression(engine, *source, context, scope, depth + 1));
  if (!column) return EngineError("unsupported requested input.source default; chart fallback is forbidden");
  return column;
}

}  // namespace

RequestedOutcome eval_requested_builtin(Engine& engine, std::string_view name, const Expression& call,
                                        const RequestedSeries& context, const RequestedScope& scope,
                                        unsigned depth) {
  const Call& c = call.as<Call>();
  if (name == "input" || name == "input.source") return requested_source_input_default(engine, c, context, scope, depth);
  return not_handled();
}

}  // namespace duru
