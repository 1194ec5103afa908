// The requested entry.
#include "requests/requested_entry.hpp"

#include "analysis/syminfo_timezone_rewrite.hpp"
#include "interpreter/builtin_names.hpp"
#include "requests/requested_budget.hpp"

namespace duru {

// Prepares one request and runs it: the budget is reset, each captured scalar becomes a constant
// column in a fresh scope, and the expression is evaluated with that scope from depth 0.
RequestedOutcome eval_requested_with_captures(Engine& engine, const Expression& expression,
                                              const RequestedSeries& context) {
  // Must come before the evaluation, or values built by earlier requests would count against this
  // one.
  start_requested_budget(engine);
  RequestedScope scope;
  if (auto captured = engine.request_captures.find(expression.id); captured != engine.request_captures.end()) {
    // Captured chart values read through the chart timezone hold for the chart symbol alone.
    if (!captured->second.empty() && context.key.symbol != engine.chart.symbol &&
        depends_on_chart_timezone(engine.timezone_analysis, expression))
      return EngineError(
          "unsupported requested timezone dependency in captured chart locals or parameters; chart timezone was "
          "not substituted for " + context.key.symbol);
    // A captured value that is not a scalar is left out of the scope, so its name stays unbound
    // there.
    for (const std::string& name : captured->second) {
      const Value value = eval_identifier(engine, name);
      if (is_scalar_value(value))
        scope.insert_or_assign(name, Column(context.bars.size(), value));
    }
  }
  return eval_requested_expression(engine, expression, context, scope, 0);
}

}  // namespace duru
