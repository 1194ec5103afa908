// Pivot requests.
#include "requests/pivot_requests.hpp"

#include <cmath>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "builtins/core/builtin_call.hpp"
#include "builtins/ta/pivot_levels.hpp"
#include "interpreter/builtin_names.hpp"
#include "requests/requested_state.hpp"
#include "requests/script_global_dependency.hpp"
#include "requests/value_snapshot.hpp"
#include "support/saturating_cast.hpp"
#include "support/time/bar_bucket.hpp"
#include "values/array_value.hpp"
#include "values/coercions.hpp"
#include "values/value_text.hpp"

namespace duru {

namespace {

// Evaluates bar_index, casts and the forms used around pivot levels as columns with one value per
// requested bar. The entry function answers bar_index and the casts in any program, stops there
// unless the program is pivot-bearing, and hands the remaining calls to PivotRequest. Operands go
// back through the general requested evaluator, so forms can nest. An outcome is a column, an
// error or "not handled"; once a pivot form has been recognised, an operand that is not handled
// becomes the refusal below, so that no chart value takes its place.
constexpr const char* kOperandRefusal = "unsupported requested pivot operand; chart fallback is forbidden";

enum class Projection : unsigned char { Get, Size, Last, First };

// An empty result for any other name is what makes projection() leave an ordinary method call
// unhandled.
std::optional<Projection> projection_named(std::string_view name) {
  if (name == "get") return Projection::Get;
  if (name == "size") return Projection::Size;
  if (name == "last") return Projection::Last;
  if (name == "first") return Projection::First;
  return std::nullopt;
}

// The index of a method-form projection: the first positional argument, else the one named "index".
const Expression* named_else_positional_index(std::span<const CallArg> args) {
  const Expression* index = positional_arg(args, 0);
  return index ? index : find_named_arg(args, "index");
}

// These names are passed as locals to the script-global checks, so that a name bound in the
// requested scope is not taken for a global.
NameSet scope_names(const RequestedScope& scope) {
  NameSet names;
  for (const auto& entry : scope) names.insert(entry.first);
  return names;
}

// Bundles the arguments of one evaluation for the methods below. It holds references to the
// engine, series and scope, so it must not outlive the call that builds it.
struct PivotRequest {
  Engine& engine;
  const RequestedSeries& context;
  const RequestedScope& scope;
  unsigned depth;

  std::size_t bars() const { return context.bars.size(); }

  Result<Column> operand(const Expression& e) const { return eval_pivot_operand(engine, e, context, scope, depth); }

  // Converts the argument's column in place. int truncates toward zero, so -2.7 becomes -2, float
  // keeps the number, and bool goes by to_bool. The caller passes only these three names.
  RequestedOutcome cast(const Call& call, std::string_view name) const {
    const Expression* argument = positional_arg(call.args, 0);
    if (!argument) return EngineError("requested cast requires argument");
    DURU_TRY_ASSIGN(std::optional<Column> values, eval_requested_expression(engine, *argument, context, scope, depth));
    if (!values) {
      // Outside a pivot-bearing program the empty result is passed on, which leaves the cast to
      // the evaluator's own rules.
      if (engine.pivot_bearing) return EngineError(kOperandRefusal);
      return values;
    }
    for (Value& entry : *values) {
      if (name == "bool") {
        DURU_TRY_ASSIGN(const bool b, to_bool(entry));
        entry = Value::boolean(b);
        continue;
      }
      DURU_TRY_ASSIGN(const double x, to_number(entry));
      // A NaN is stored as na, so int and float never put a NaN number into the column.
      if (std::isnan(x))
        entry = Value::na();
      else
        entry = Value::number(name == "int" ? std::trunc(x) : x);
    }
    return values;
  }

  // The open time of the anchor bar of `timeframe` that contains `time`, in the series' time zone.
  Result<std::int64_t> anchor_open(std::int64_t time, const std::string& timeframe) const {
    if (!parse_timeframe(timeframe)) return EngineError("unsupported requested anchor timeframe " + timeframe);
    // Stays empty when the series names no time zone.
    std::optional<std::string_view> zone;
    if (context.timezone) zone = *context.timezone;
    return bar_open_time(time, timeframe, zone);
  }

  // A bar counts as a change when its anchor period opens at another time than that of the bar
  // before. With daily bars and "M", the first bar of February gives true and the later ones of
  // that month false.
  RequestedOutcome timeframe_change(const Call& call) const {
    const Expression* argument = positional_arg(call.args, 0);
    if (!argument) argument = find_named_arg(call.args, "timeframe");
    if (!argument) return EngineError("requested timeframe.change requires timeframe");
    DURU_TRY_ASSIGN(Column timeframes, operand(*argument));
    Column out;
    out.reserve(bars());
    for (std::size_t j = 0; j < bars(); ++j) {
      // The timeframe is itself a column and may differ per bar; both opens of one comparison use
      // the timeframe of bar j.
      DURU_TRY_ASSIGN(const std::string timeframe, value_to_string(timeframes[j]));
      DURU_TRY_ASSIGN(const std::int64_t current, anchor_open(context.bars[j].open_time, timeframe));
      bool changed = false;
      // The first requested bar has no predecessor and therefore reports no change.
      if (j > 0) {
        DURU_TRY_ASSIGN(const std::int64_t previous, anchor_open(context.bars[j - 1].open_time, timeframe));
        changed = current != previous;
      }
      out.push_back(Value::boolean(changed));
    }
    return std::optional<Column>(std::move(out));
  }

  RequestedOutcome pivot_levels(const Call& call) const {
    DURU_TRY_ASSIGN(const std::vector<std::uint8_t> parameters, bind_pivot_point_levels_args(call.args));
    // Defaults for parameters the call omits: na, na and false on every bar.
    Column operands[3] = {Column(bars(), Value::na()), Column(bars(), Value::na()),
                          Column(bars(), Value::boolean(false))};
    for (std::size_t i = 0; i < parameters.size(); ++i) {
      DURU_TRY_ASSIGN(Column column, operand(*call.args[i].value));
      // parameters[i] is the slot that argument i was bound to, so named arguments reach the right
      // operand whatever their order.
      operands[parameters[i]] = std::move(column);
    }
    std::vector<PivotBar> prices;
    prices.reserve(bars());
    for (const RequestedBar& bar : context.bars) prices.push_back(PivotBar{bar.open, bar.high, bar.low, bar.close});
    DURU_TRY_ASSIGN(std::vector<Value> levels,
                    eval_requested_pivot_levels(prices, operands[0], operands[1], operands[2]));
    return std::optional<Column>(std::move(levels));
  }

  // Reads one bar's array. index must be non-null for Get and is not touched for the other
  // projections.
  Result<Value> project(Projection projection, const Value& receiver, const Value* index) const {
    if (!receiver.is(ValueKind::Array)) return EngineError("requested array projection expected an array");
    const ArrayStorage& array = receiver.array();
    // The array shows only a range of its storage, so k counts within that range and start is
    // added at the end: start 2 and k 1 read storage[3].
    const auto [start, length] = array_visible_range(array);
    const std::vector<Value>& storage = array_element_storage(array);
    std::size_t k = 0;
    switch (projection) {
      case Projection::Size:
        return Value::number(static_cast<double>(length));
      case Projection::Last:
        if (length == 0) return EngineError("requested array.last on empty array");
        k = length - 1;
        break;
      case Projection::First:
        if (length == 0) return EngineError("requested array projection on empty array");
        break;
      case Projection::Get: {
        DURU_TRY_ASSIGN(const double x, to_number(*index));
        if (std::isnan(x)) return EngineError("requested array.get index out of bounds");
        // Fractions are dropped, so 2.9 reads element 2. Saturating keeps a huge value such as
        // 1e30 representable, and the bounds check then refuses it.
        std::int64_t signed_index = saturating_to_i64(std::trunc(x));
        // Negative indexes count from the end: with length 3, -1 becomes 2, while -4 becomes -1
        // and is refused.
        if (signed_index < 0) signed_index += static_cast<std::int64_t>(length);
        if (signed_index < 0 || static_cast<std::uint64_t>(signed_index) >= length)
          return EngineError("requested array.get index out of bounds");
        k = static_cast<std::size_t>(signed_index);
        break;
      }
    }
    return snapshot_value(storage[start + k]);
  }

  // Accepts three spellings: array.get(a, i), a.get(i) with a plain name as receiver, and a method
  // on any other expression. Each is reduced to a projection, a receiver and an index before
  // anything is evaluated.
  RequestedOutcome projection(const Expression& e, const Call& call, const std::string& name) const {
    std::optional<Projection> projection;
    const Expression* receiver = nullptr;
    const Expression* index = nullptr;
    // Declared at this level because receiver may point to it until the arrays have been
    // evaluated.
    Expression named_receiver;
    if (name == "array.get" || name == "array.size" || name == "array.last" || name == "array.first") {
      // Skips the six characters of "array.".
      projection = projection_named(std::string_view(name).substr(6));
      receiver = positional_arg(call.args, 0);
      index = positional_arg_after(call.args, receiver ? std::optional<std::size_t>(0) : std::nullopt);
      if (!receiver) receiver = find_named_arg(call.args, "id");
      if (!index) index = find_named_arg(call.args, "index");
    } else if (const Path* path = call.callee->get_if<Path>()) {
      // A script function with the method's name takes precedence, and longer paths are not read
      // as a receiver with a method.
      if (path->segments.size() != 2 || engine.user_function_table.contains(path->segments[1]))
        return not_handled();
      projection = projection_named(path->segments[1]);
      // The path holds only text, so its first segment is wrapped as an identifier that the
      // evaluator can resolve.
      named_receiver.node = Identifier{path->segments[0]};
      named_receiver.id = e.id;
      receiver = &named_receiver;
      index = named_else_positional_index(call.args);
    } else if (const Member* member = call.callee->get_if<Member>()) {
      projection = projection_named(member->name);
      receiver = member->object.get();
      index = named_else_positional_index(call.args);
    }
    if (!projection || !receiver) return not_handled();

    DURU_TRY_ASSIGN(std::optional<Column> arrays, eval_requested_expression(engine, *receiver, context, scope, depth));
    if (!arrays) return EngineError(kOperandRefusal);
    Column indexes;
    // Only Get evaluates an index; one passed to another projection is ignored.
    if (*projection == Projection::Get) {
      if (!index) return EngineError("requested array.get requires index");
      DURU_TRY_ASSIGN(indexes, operand(*index));
    }
    Column out;
    out.reserve(bars());
    for (std::size_t j = 0; j < bars(); ++j) {
      DURU_TRY_ASSIGN(Value element,
                      project(*projection, (*arrays)[j], *projection == Projection::Get ? &indexes[j] : nullptr));
      out.push_back(std::move(element));
    }
    return std::optional<Column>(std::move(out));
  }

  // Dispatches by the callee's name. A script function of the same name comes first and is left to
  // the evaluator.
  RequestedOutcome call(const Expression& e, const Call& call) const {
    // A callee without a textual name gives "", which matches none of the names below and reaches
    // projection(), where the member form is recognised.
    const std::string name = expression_name_text(*call.callee).value_or("");
    if (engine.user_function_table.contains(name)) return not_handled();
    // A nested request is refused only when it refers to script globals; otherwise the evaluator's
    // own rules answer it.
    if (name == "security" || name == "request.security" || name == "request.security_lower_tf") {
      if (expr_references_script_globals(engine, e, scope_names(scope), true))
        return EngineError("nested request in pivot-bearing requested expression is unsupported; chart fallback is "
                           "forbidden");
      return not_handled();
    }
    if (name == "timeframe.change") return timeframe_change(call);
    if (name == "ta.pivot_point_levels") return pivot_levels(call);
    return projection(e, call, name);
  }
};

}  // namespace

RequestedOutcome eval_pivot_request_expression(Engine& engine, const Expression& expression,
                                               const RequestedSeries& context, const RequestedScope& scope,
                                               unsigned depth) {
  const PivotRequest pivot{engine, context, scope, depth};
  // bar_index is the position within the requested series, starting at 0, and not the chart's bar
  // number. A requested local or chart frame local of that name takes precedence.
  if (const Identifier* id = expression.get_if<Identifier>();
      id && id->name == "bar_index" && !scope.contains(id->name) && !is_chart_frame_local(engine, id->name)) {
    Column out;
    out.reserve(pivot.bars());
    for (std::size_t j = 0; j < pivot.bars(); ++j) out.push_back(Value::number(static_cast<double>(j)));
    return std::optional<Column>(std::move(out));
  }
  const Call* call = expression.get_if<Call>();
  // Handled before the pivot-bearing test below, because casts have a requested form in every
  // program.
  if (call) {
    const std::optional<std::string> name = expression_name_text(*call->callee);
    if (name && (*name == "int" || *name == "bool" || *name == "float") &&
        !engine.user_function_table.contains(*name))
      return pivot.cast(*call, *name);
  }
  // Everything after this point applies to pivot-bearing programs only; moving a rule across this
  // line changes which scripts it affects.
  if (!engine.pivot_bearing) return not_handled();

  if (expression.is<Identifier>() || expression.is<Path>()) {
    const std::optional<std::string> name = expression_name_text(expression);
    if (name && *name == "barstate.isfirst") {
      Column out(pivot.bars(), Value::boolean(false));
      // The series may have no bars, in which case there is no first element to set.
      if (!out.empty()) out[0] = Value::boolean(true);
      return std::optional<Column>(std::move(out));
    }
  }
  // The constant does not depend on the bar, so it is resolved once and repeated.
  if (const Path* path = expression.get_if<Path>(); path && path->segments.size() == 2 && path->segments[0] == "dayofweek")
    return std::optional<Column>(Column(pivot.bars(), resolve_dotted_name(engine, path->segments)));
  if (!call) return not_handled();
  return pivot.call(expression, *call);
}

Result<Column> eval_pivot_operand(Engine& engine, const Expression& expression, const RequestedSeries& context,
                                  const RequestedScope& scope, unsigned depth) {
  DURU_TRY_ASSIGN(std::optional<Column> column, eval_requested_expression(engine, expression, context, scope, depth));
  if (!column) return EngineError(kOperandRefusal);
  return std::move(*column);
}

Status check_conditional_pivot_branches(Engine& engine, const Expression& then_value, const Expression& else_value,
                                        const RequestedScope& scope) {
  if (!engine.pivot_bearing) return {};
  // Only the two branches are examined here; the condition is not passed in.
  const NameSet locals = scope_names(scope);
  if (expr_references_script_globals(engine, then_value, locals, false) ||
      expr_references_script_globals(engine, else_value, locals, false))
    return EngineError("conditional requested pivot calls are unsupported; eager branch evaluation is forbidden");
  return {};
}

Status check_pivot_program_expression(Engine& engine, const Expression& expression) {
  if (!engine.pivot_bearing) return {};
  // A reference into the engine's requested state, so an expression that has passed is remembered
  // and its tree is not walked again on later calls.
  std::set<ExprId>& clean = requested_state(engine).chart_evaluable_pivot_expressions;
  if (clean.contains(expression.id)) return {};
  // The set of locals is empty, since no requested scope exists for an expression evaluated on the
  // chart.
  if (expr_references_script_globals(engine, expression, {}, true))
    return EngineError("unsupported requested-context expression in pivot-bearing program; chart fallback is "
                       "forbidden");
  // Reached only after the check has passed; a refused expression is not recorded and fails again
  // each time.
  clean.insert(expression.id);
  return {};
}

}  // namespace duru
