// Expressions and builtin calls in the metadata planner.
#include "requests/planning/metadata_expressions.hpp"

#include <cmath>
#include <optional>

#include "analysis/analysis_nesting.hpp"
#include "builtins/str/collection_text.hpp"
#include "interpreter/operators.hpp"
#include "requests/planning/metadata_arrays.hpp"
#include "requests/planning/metadata_statements.hpp"
#include "requests/request_predicates.hpp"
#include "values/array_value.hpp"
#include "values/coercions.hpp"
#include "values/text_length.hpp"

namespace duru {
namespace {

// Computes expressions for the metadata planner, giving a known value, an unknown one, or an error
// that ends the evaluation. Evaluation enters through one gate that takes budget, limits nesting
// and checks text length, then branches on the kind of expression; the helpers come back through
// that gate for their parts. Calls leave for the planner's dispatcher, which hands those that are
// not inputs, requests or user functions back here to be run as array operations or builtins.
// Operands are evaluated even where the result will be unknown, because they may assign variables
// or make requests.
Result<MetadataValue> known(Value v) { return MetadataValue(std::move(v)); }

// Answers the names that do not depend on the bar first, so they are known even without a candle.
// A path with no plain name equals none of the texts and ends as unknown.
Result<MetadataValue> path_value(const MetadataPlanner& planner, const Expression& expr) {
  const std::optional<std::string> name = expression_name_text(expr);
  if (name == "syminfo.tickerid") return known(Value::string(planner.chart_symbol));
  if (name == "timeframe.period") return known(Value::string(planner.chart_timeframe));
  // Every planned bar counts as a new, confirmed, historical one, and therefore as not realtime.
  if (name == "barstate.isnew" || name == "barstate.ishistory" || name == "barstate.isconfirmed")
    return known(Value::boolean(true));
  if (name == "barstate.isrealtime") return known(Value::boolean(false));
  // The remaining names depend on the position among the bars, which has no meaning before a
  // candle is set.
  if (!planner.candle) return MetadataValue();
  if (name == "barstate.isfirst") return known(Value::boolean(planner.bar_index == 0));
  // With 5 bars this holds at index 4. Adding on the left avoids subtracting from a bar count of
  // 0.
  if (name == "barstate.islast" || name == "barstate.islastconfirmedhistory")
    return known(Value::boolean(planner.bar_index + 1 == planner.bar_count));
  return MetadataValue();
}

Result<MetadataValue> unary_value(MetadataPlanner& planner, const Unary& u) {
  DURU_TRY_ASSIGN(const MetadataValue operand, eval_metadata_expression(planner, *u.operand));
  if (!operand) return MetadataValue();
  if (u.op == UnaryOp::Not) {
    DURU_TRY_ASSIGN(const bool b, to_bool(*operand));
    return known(Value::boolean(!b));
  }
  DURU_TRY_ASSIGN(const double x, to_number(*operand));
  // A NaN operand comes back as na and not as a number holding NaN.
  return known(std::isnan(x) ? Value::na() : Value::number(-x));
}

// Evaluates the chosen branch and leaves the other alone, so requests and assignments in the
// branch not taken have no effect. An unknown condition must be an error, as either branch could
// be the one that runs.
Result<MetadataValue> conditional_value(MetadataPlanner& planner, const Conditional& c) {
  DURU_TRY_ASSIGN(const MetadataValue condition, eval_metadata_expression(planner, *c.condition));
  if (!condition) return EngineError("unknown metadata selection");
  // A condition that cannot be read as a bool is reported like an unknown one.
  const Result<bool> chosen = to_bool(*condition);
  if (!chosen) return EngineError("unknown metadata selection");
  return eval_metadata_expression(planner, *chosen ? *c.then_value : *c.else_value);
}

Result<MetadataValue> binary_value(MetadataPlanner& planner, const Expression& expr) {
  const Binary& b = expr.as<Binary>();
  DURU_TRY_ASSIGN(MetadataValue left, eval_metadata_expression(planner, *b.left));
  // From version 6 on, and/or skip their right side once the left decides.
  if (planner.version >= 6 && left && (b.op == BinaryOp::And || b.op == BinaryOp::Or)) {
    // A failed conversion is not an error yet: evaluation goes on to the right side and
    // binary_op_values judges the pair.
    const Result<bool> decided = to_bool(*left);
    // False decides "and", true decides "or". For false and x, the decided false equals the false
    // of the comparison, so the right side takes no budget and changes nothing.
    if (decided && *decided == (b.op == BinaryOp::Or)) return known(Value::boolean(*decided));
  }
  // Evaluated before the test for unknown sides, so that effects on the right still happen when
  // the left is unknown.
  DURU_TRY_ASSIGN(MetadataValue right, eval_metadata_expression(planner, *b.right));
  if (!left || !right) return MetadataValue();
  // Whether a division is an integer one depends on the division unit as well as the expression,
  // so the same line of a function body may differ between calls.
  if (b.op == BinaryOp::Div && is_integer_division(planner.division, planner.division_unit, expr.id)) {
    DURU_TRY_ASSIGN(const double l, to_number(*left));
    DURU_TRY_ASSIGN(const double r, to_number(*right));
    // Rounds toward zero: -7 / 2 gives -3, not -4.
    return known(Value::number(std::trunc(l / r)));
  }
  DURU_TRY_ASSIGN(Value v, binary_op_values(b.op, std::move(*left), std::move(*right)));
  return known(std::move(v));
}

// math.min and math.max over known numbers and na: na once any argument is na or NaN, as the builtins give;
// unknown when any argument is unknown or of another kind.
MetadataValue min_max(const std::vector<MetadataValue>& values, bool max) {
  // Starts at the infinity that any number replaces. The caller passes at least one value, so the
  // start itself is not returned for want of arguments.
  double folded = max ? -INFINITY : INFINITY;
  bool na_seen = false;
  for (const MetadataValue& v : values) {
    // The loop does not stop at the first na, because a later unknown argument must still make the
    // whole result unknown.
    if (!v || !(v->is_number() || v->is_na())) return MetadataValue();
    const double x = v->is_na() ? NAN : v->as_number();
    if (std::isnan(x))
      na_seen = true;
    else if (max ? x >= folded : x <= folded)
      folded = x;  // of two equal values (0 and -0) the later one
  }
  if (na_seen) return Value::na();
  return Value::number(folded);
}

// The builtins the planner computes, on a known first argument; nothing for any other name.
Result<std::optional<MetadataValue>> computed_builtin(const std::string& name,
                                                      const std::vector<MetadataValue>& values, unsigned version) {
  // Requires a non-empty list with a known first value; eval_metadata_builtin_call tests both
  // before calling.
  const Value& first = *values.front();
  if (name == "int" || name == "float" || name == "math.abs" || name == "math.ceil" || name == "math.floor") {
    DURU_TRY_ASSIGN(const double x, to_number(first));
    // For -2.7, int and math.ceil give -2 and math.floor gives -3.
    const double r = name == "int"        ? std::trunc(x)
                     : name == "float"    ? x
                     : name == "math.abs" ? std::fabs(x)
                     : name == "math.ceil" ? std::ceil(x)
                                           : std::floor(x);
    return std::optional<MetadataValue>(Value::number(r));
  }
  if (name == "bool") {
    DURU_TRY_ASSIGN(const bool b, to_bool(first));
    return std::optional<MetadataValue>(Value::boolean(b));
  }
  // Looks at all the arguments, since the caller has established no more than that the first one
  // is known.
  if (name == "math.min" || name == "math.max") return std::optional<MetadataValue>(min_max(values, name == "math.max"));
  if (name == "tostring" || name == "str.tostring") {
    // A second argument would be a format, which is refused instead of being ignored.
    if (values.size() != 1) return EngineError("formatted metadata string requires exact formatting");
    // The text str.tostring prints in a run. From version 5 on a run gives na itself for an argument typed as
    // a string and the text "NaN" for others; the replay does not follow types, so it does not know which.
    if (first.is_na() && (version == 5 || version == 6)) return std::optional<MetadataValue>(MetadataValue());
    DURU_TRY_ASSIGN(const std::string text, collection_to_string(first, std::nullopt, 0.0));
    return std::optional<MetadataValue>(Value::string(text));
  }
  // An empty outer optional means the name is not computed here. A filled one holding an unknown
  // value means the opposite: the name was handled, and the caller returns that unknown as the
  // result.
  return std::optional<MetadataValue>();
}

// Declared ahead because it and eval_metadata_expression call each other.
Result<MetadataValue> eval_metadata_kind(MetadataPlanner& planner, const Expression& expr);

}  // namespace

Result<MetadataValue> eval_metadata_expression(MetadataPlanner& planner, const Expression& expr) {
  DURU_TRY(take_metadata_step(planner));
  WalkLevel level(planner.nesting);
  // The limit applies to the whole recursion, since the helpers evaluate their parts through this
  // function. A count equal to kMetadataNesting still passes.
  if (planner.nesting > kMetadataNesting) return EngineError("metadata planning nesting exceeded");
  DURU_TRY_ASSIGN(MetadataValue value, eval_metadata_kind(planner, expr));
  // Texts are held to the length a run allows, so that doubling one in a loop ends here too.
  if (value && value->is_string()) DURU_TRY(check_string_length(value->as_text(), planner.string_limit));
  return value;
}

namespace {

Result<MetadataValue> eval_metadata_kind(MetadataPlanner& planner, const Expression& expr) {
  switch (expr.kind()) {
    case ExprKind::NumberLiteral: return known(Value::number(expr.as<NumberLiteral>().value));
    case ExprKind::StringLiteral: return known(Value::string(expr.as<StringLiteral>().value));
    case ExprKind::BoolLiteral: return known(Value::boolean(expr.as<BoolLiteral>().value));
    case ExprKind::NaLiteral: return known(Value::na());
    case ExprKind::TupleLiteral: {
      std::vector<Value> items;
      // After an unknown element the rest are still evaluated for their effects but no longer
      // collected. The tuple is known as a whole or not at all.
      bool all_known = true;
      for (const Expression& element : expr.as<TupleLiteral>().elements) {
        DURU_TRY_ASSIGN(MetadataValue v, eval_metadata_expression(planner, element));
        if (!v)
          all_known = false;
        else if (all_known)
          items.push_back(std::move(*v));
      }
      if (!all_known) return MetadataValue();
      return known(Value::tuple(std::move(items)));
    }
    case ExprKind::Block: return plan_metadata_block(planner, expr.as<Block>().statements, true);
    case ExprKind::Identifier: return lookup_metadata_variable(planner, expr.as<Identifier>().name);
    case ExprKind::Path: return path_value(planner, expr);
    case ExprKind::Call: {
      const Call& call = expr.as<Call>();
      // The expression's id goes along to identify the call site, which a user function call needs
      // for its call path and division unit.
      return evaluate_request_metadata(planner, expr.id, *call.callee, call.args);
    }
    case ExprKind::Unary: return unary_value(planner, expr.as<Unary>());
    case ExprKind::Conditional: return conditional_value(planner, expr.as<Conditional>());
    case ExprKind::Binary: return binary_value(planner, expr);
    case ExprKind::Member:
    case ExprKind::Index:
      // Neither the object nor the offset is evaluated: the value stays unknown, which is safe only when
      // nothing inside could change state or request.
      if (planner.effects.expression(expr)) return EngineError("unknown indexed/member metadata side effect");
      return MetadataValue();
  }
  return MetadataValue();
}

}  // namespace

// A known na is not refused here; it goes on to to_number like any other known value.
Result<double> eval_metadata_number(MetadataPlanner& planner, const Expression& expr) {
  DURU_TRY_ASSIGN(const MetadataValue v, eval_metadata_expression(planner, expr));
  if (!v) return EngineError("unknown numeric metadata");
  return to_number(*v);
}

Result<MetadataValue> eval_metadata_builtin_call(MetadataPlanner& planner, const std::string& name,
                                                 const std::vector<CallArg>& args) {
  // Stays empty unless this is an array call, and so chooses between the two halves below.
  std::optional<std::string> operation;
  MetadataValue receiver;
  if (name.starts_with("array.")) {
    // Drops the six characters of "array.", so "array.push" becomes "push".
    operation = name.substr(6);
  } else if (const std::size_t dot = name.find('.'); dot != std::string::npos) {
    // The text before the first dot may be a variable or a namespace such as math. Without a known
    // array under that name the call is treated as a builtin.
    MetadataValue head = lookup_metadata_variable(planner, std::string_view(name).substr(0, dot));
    if (head && head->is(ValueKind::Array)) {
      operation = name.substr(dot + 1);
      // Fixed before the arguments are evaluated, so an argument that assigns the variable does
      // not change which array is operated on.
      receiver = std::move(head);
    }
  }
  std::vector<MetadataValue> values;
  values.reserve(args.size());
  for (const CallArg& arg : args) {
    DURU_TRY_ASSIGN(MetadataValue v, eval_metadata_expression(planner, *arg.value));
    values.push_back(std::move(v));
  }
  if (operation) {
    std::size_t elements = 0;
    // The array changes first and the budget is charged afterwards with the count the operation
    // reports. An operation that fails returns before any charge.
    DURU_TRY_ASSIGN(MetadataValue result,
                    eval_metadata_array_call(*operation, receiver, args, std::move(values), elements));
    DURU_TRY(charge_metadata_elements(planner, elements));
    return result;
  }

  // An unlisted call might change an array the planner holds, after which its known values would
  // no longer be true. The arguments have already been evaluated at this point.
  if (!is_pure_builtin_call_name(name)) return EngineError("unknown metadata call may mutate captured references");
  if (!values.empty() && values.front()) {
    DURU_TRY_ASSIGN(std::optional<MetadataValue> computed, computed_builtin(name, values, planner.version));
    if (computed) return std::move(*computed);
  }
  // Reached for builtins that were not computed. A known array among their arguments is refused,
  // while other values lead to an unknown result.
  for (const MetadataValue& v : values)
    if (v && v->is(ValueKind::Array)) return EngineError("unknown collection escape");
  return MetadataValue();
}

}  // namespace duru
