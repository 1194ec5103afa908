// The value of "x = EXPR" on a one-bar engine.
#include "one_bar_eval.hpp"

#include <string>

#include "analysis/division/division_analysis.hpp"
#include "analysis/qualifiers/overload_analysis.hpp"
#include "analysis/qualifiers/qualifier_pass.hpp"
#include "analysis/risk_call_scope.hpp"
#include "analysis/version_check.hpp"
#include "interpreter/bar_series.hpp"
#include "interpreter/engine_state.hpp"
#include "interpreter/evaluator.hpp"
#include "syntax/script_parser.hpp"
#include "values/value_text.hpp"

namespace duru::fuzz {
namespace {

// The statement executor, the call dispatcher and static typing are not part of this build yet: expressions
// that need them report it, and static types count as unknown. Written qualifiers come from the overload
// analysis of the script, built on first need; the expression runs at the top level, so its written call
// context is empty.
class ExpressionOnlyServices : public EngineServices {
 public:
  Result<Value> eval_call(Engine&, const Expression& call) override {
    return EngineError("calls are not evaluated yet: " +
                       expression_name_text(*call.as<Call>().callee).value_or("(expression)"));
  }
  Result<OptValue> exec_block_value(Engine&, const Statement&) override {
    return EngineError("statements are not executed yet");
  }
  std::optional<std::string> infer_type_fresh(Engine&, const Expression&) override { return std::nullopt; }
  Result<Qualifier> written_qualifier(Engine& engine, ExprId id) override {
    if (!overloads_) overloads_ = resolve_overloads(engine.program);
    DURU_TRY_ASSIGN(WrittenQualifier q, lookup_written_qualifier(*overloads_, WrittenCallContext{}, id));
    return q.qualifier;
  }

 private:
  std::optional<OverloadAnalysis> overloads_;
};

}  // namespace

Result<std::string> eval_on_one_bar(const std::string& text, std::optional<unsigned> version) {
  std::string script;
  if (version) script = "//@version=" + std::to_string(*version) + "\n";
  script += "indicator(\"eval\")\nx = " + text + "\n";
  auto program = parse_script(script);
  if (!program) return std::move(program).error();
  if (program->statements.size() != 1 || !program->statements[0].is<Assign>())
    return EngineError("not one expression");
  if (Status checked = check_version_availability(*program); !checked) return std::move(checked).error();
  if (program->version && *program->version >= 5) {
    if (Status scope = check_risk_call_scope(*program); !scope) return std::move(scope).error();
  }
  if (auto qualifiers = analyze_qualifiers(*program); !qualifiers) return std::move(qualifiers).error();

  ExpressionOnlyServices services;
  DivisionAnalysis division = analyze_division(*program);
  Engine engine(std::move(*program), std::move(division), services);
  // One candle at 2024-01-02T00:00:00Z; a single candle gives the chart timeframe "1" (one minute).
  const Candle candle{1704153600000, 10, 12, 9, 11, 1000};
  engine.candles.push_back(candle);
  start_bar_series(engine, candle, candle.time + 60000);
  auto value = eval_expression(engine, engine.program.statements[0].as<Assign>().value);
  if (!value) return std::move(value).error();
  return debug_text(*value);
}

}  // namespace duru::fuzz
