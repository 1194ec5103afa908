// The requested-context expression evaluator.
#include "requests/requested_evaluator.hpp"

#include <cmath>
#include <string>

#include "analysis/syminfo_timezone_rewrite.hpp"
#include "builtins/color/color_builtins.hpp"
#include "builtins/ta/series_kernels.hpp"
#include "builtins/time/time_builtins.hpp"
#include "interpreter/chain_nodes.hpp"
#include "interpreter/operators.hpp"
#include "interpreter/overload_selection.hpp"
#include "interpreter/typed_call_binding.hpp"
#include "requests/requested_budget.hpp"
#include "requests/pivot_dependencies.hpp"
#include "requests/pivot_requests.hpp"
#include "requests/requested_builtins.hpp"
#include "requests/requested_constants.hpp"
#include "requests/requested_source_inputs.hpp"
#include "requests/requested_scalar_state.hpp"
#include "requests/requested_state.hpp"
#include "requests/requested_statements.hpp"
#include "requests/requested_user_calls.hpp"

namespace duru {

namespace {

// Evaluates an expression tree by whole columns. `eval_requested_expression` charges the budget,
// tries the pivot form and the built-in price series, then switches on the node kind; an
// Evaluation, made for that one node, does the rest and evaluates operands through the same
// function. It borrows the engine, context and scope, so it must not outlive the call. An
// operand's empty outcome or error ends the node that needs it. Names are looked up in a fixed
// order, with the requested scope first and chart constants last.
struct Evaluation {
  Engine& engine;
  const RequestedSeries& context;
  const RequestedScope& scope;
  unsigned depth;

  std::size_t bars() const { return context.bars.size(); }
  // With no bars this is an empty column, which is still a handled outcome and not the same as
  // nothing.
  RequestedOutcome repeated(const Value& value) const { return std::optional<Column>(Column(bars(), value)); }
  // Depth is passed on unchanged, so the limit counts steps such as entering a user function, not
  // the nesting of operators.
  RequestedOutcome eval(const Expression& e) const {
    return eval_requested_expression(engine, e, context, scope, depth);
  }
  bool chart_symbol() const { return context.key.symbol == engine.chart.symbol; }
  bool is_frame_local(std::string_view name) const { return is_chart_frame_local(engine, name); }

  RequestedOutcome identifier(const Expression& e) const;
  // A chart-side value read through the chart timezone is the chart symbol's alone.
  bool chart_timezone_refused(const Expression& e) const {
    return !chart_symbol() && depends_on_chart_timezone(engine.timezone_analysis, e);
  }
  EngineError timezone_refusal(std::string_view what, const std::string& name) const {
    return EngineError("unsupported requested timezone dependency in " + std::string(what) + name +
                       "; chart timezone was not substituted for " + context.key.symbol);
  }
  RequestedOutcome path(const Expression& e) const;
  RequestedOutcome call(const Expression& e) const;
  RequestedOutcome history(const Index& index) const;
  RequestedOutcome tuple(const TupleLiteral& tuple) const;
  RequestedOutcome unary(const Unary& unary) const;
  RequestedOutcome conditional(const Conditional& conditional) const;
  RequestedOutcome binary(const Expression& e, const Binary& binary) const;
};

// The first lookup with an answer wins: the scope, then chart locals, source inputs, pivot
// dependencies, declared names, calendar names and constant globals. Moving a step changes which
// meaning of a shadowed name is used.
RequestedOutcome Evaluation::identifier(const Expression& e) const {
  const std::string& name = e.as<Identifier>().name;
  // Hands out a copy: operators overwrite and move from the columns they receive, while later
  // references to the name read the scope's column again.
  if (auto found = scope.find(name); found != scope.end()) return std::optional<Column>(found->second);
  // A chart local the request did not capture has no value on requested bars.
  if (is_frame_local(name)) {
    // This case is an error rather than not handled, so the message can say why the value was not
    // used for this symbol.
    if (chart_timezone_refused(e)) return timezone_refusal("shadowed chart parameter ", name);
    return not_handled();
  }
  // This lookup and the two after it work alike: an empty answer passes the name on, and an error
  // ends the evaluation.
  DURU_TRY_ASSIGN(std::optional<Column> input, eval_requested_source_input(engine, name, context, depth));
  if (input) return input;
  DURU_TRY_ASSIGN(std::optional<Column> pivot_global, eval_requested_pivot_dependency(engine, name, context, depth));
  if (pivot_global) return pivot_global;
  DURU_TRY_ASSIGN(std::optional<Column> declared, eval_requested_declared_name(engine, name, context, depth));
  if (declared) return declared;
  // Comes after the script's own names, so a declared `hour` that has a requested column is used
  // instead of the calendar field.
  if (is_requested_calendar_name(name)) {
    Column out;
    out.reserve(bars());
    // Stays empty when the context has no timezone; the chart's timezone is not put in its place
    // here.
    std::optional<std::string_view> zone;
    if (context.timezone) zone = *context.timezone;
    for (const RequestedBar& bar : context.bars) {
      DURU_TRY_ASSIGN(Value field, time_component_of(bar.open_time, zone, name));
      out.push_back(std::move(field));
    }
    return std::optional<Column>(std::move(out));
  }
  // One chart value may be repeated only because the name is known not to change from bar to bar.
  if (is_constant_global(engine, name)) {
    if (chart_timezone_refused(e)) return timezone_refusal("chart constant ", name);
    const Value value = eval_identifier(engine, name);
    // A constant global that is not a scalar is not repeated and falls through to not handled.
    if (is_scalar_value(value)) return repeated(value);
  }
  return not_handled();
}

// Compares the full dotted text with a fixed set of names and repeats one value over the bars; a
// name outside the set is not handled.
RequestedOutcome Evaluation::path(const Expression& e) const {
  const std::optional<std::string> text = expression_name_text(e);
  if (!text) return not_handled();
  const std::string& name = *text;
  const std::string& symbol = context.key.symbol;
  if (name == "syminfo.ticker") {
    // Takes the text after the last colon: "EX:ABC" gives "ABC", and a symbol without a colon is
    // returned whole.
    const std::size_t colon = symbol.rfind(':');
    return repeated(Value::string(colon == std::string::npos ? symbol : symbol.substr(colon + 1)));
  }
  if (name == "syminfo.tickerid") return repeated(Value::string(symbol));
  if (name == "timeframe.period") return repeated(Value::string(context.key.timeframe));
  if (name == "syminfo.mintick") return repeated(Value::number(context.min_tick ? *context.min_tick : syminfo_mintick(engine)));
  if (name == "syminfo.currency") {
    // There is no fallback to the chart's currency: without a supplied one the name is not
    // handled.
    if (!context.supplied || !context.currency) return not_handled();
    return repeated(Value::string(*context.currency));
  }
  if (name == "syminfo.timezone") {
    // The context's own timezone comes first; the chart's is used only when the request is for the
    // chart symbol.
    if (context.supplied && context.timezone) return repeated(Value::string(*context.timezone));
    if (chart_symbol() && engine.chart.timezone) return repeated(Value::string(engine.chart.timezone->text));
    return not_handled();
  }
  if (name == "syminfo.pointvalue" || name == "syminfo.mincontract") {
    // These values are known only for the chart symbol. A value bound in the engine's store takes
    // precedence over the built-in defaults below.
    if (!chart_symbol()) return not_handled();
    const Value* bound = engine.store.builtin_values.find(engine.names.find(name));
    if (bound) return repeated(*bound);
    return repeated(Value::number(name == "syminfo.pointvalue" ? 1.0 : 0.00001));
  }
  if (name == "strategy.account_currency") {
    // The explicit account currency wins over the chart's. With neither, this is an error and not
    // an empty outcome, since no currency can be assumed.
    if (engine.strategy.account_currency) return repeated(Value::string(*engine.strategy.account_currency));
    if (engine.chart.currency) return repeated(Value::string(engine.chart.currency->text));
    return EngineError("requested conversion requires explicit account or chart currency");
  }
  static constexpr std::string_view kCurrency = "currency.";
  if (name.size() >= 9 && name.starts_with(kCurrency)) {
    // The prefix is removed as often as it repeats, so both "currency.USD" and
    // "currency.currency.USD" give "USD".
    std::string_view code = name;
    while (code.starts_with(kCurrency)) code.remove_prefix(kCurrency.size());
    return repeated(Value::string(code));
  }
  return not_handled();
}

RequestedOutcome Evaluation::call(const Expression& e) const {
  // A callee that cannot be written as a name has nothing to look up.
  const std::optional<std::string> name = callee_name_text(*e.as<Call>().callee);
  if (!name) return not_handled();
  // A script's own function shadows a builtin of its name.
  if (engine.user_function_table.contains(*name)) {
    const Call& c = e.as<Call>();
    DURU_TRY_ASSIGN(const FunctionDecl* definition, resolve_user_function(engine, *name, c.args, std::nullopt));
    // Arguments that fit no overload are an error; the call does not fall back to a builtin of the
    // same name.
    if (!definition) return EngineError("no matching security overload of " + *name);
    // The added level lets a function that calls itself run into the depth limit instead of
    // recursing without end.
    return eval_requested_user_call(engine, *definition, e.id, c.args, context, scope, depth + 1);
  }
  return eval_requested_builtin(engine, *name, e, context, scope, depth);
}

RequestedOutcome Evaluation::history(const Index& index) const {
  // The offset must be one whole, non-negative number over the bars; an offset that varies leaves
  // the access not handled. It is read first, so the base is not computed in vain.
  DURU_TRY_ASSIGN(std::optional<std::uint64_t> offset,
                  requested_constant_integer(engine, *index.offset, context, scope, depth));
  if (!offset) return not_handled();
  DURU_TRY_ASSIGN(std::optional<Column> series, eval(*index.base));
  if (!series) return series;
  // With values 10, 11, 12 and offset 1 the result is na, 10, 11. The shift goes into a new
  // column, because writing in place from the front would overwrite entries still to be read.
  Column out(series->size(), Value::na());
  for (std::size_t i = 0; i < out.size(); ++i)
    if (i >= *offset) out[i] = (*series)[i - static_cast<std::size_t>(*offset)];
  return std::optional<Column>(std::move(out));
}

RequestedOutcome Evaluation::tuple(const TupleLiteral& tuple) const {
  std::vector<Column> elements;
  elements.reserve(tuple.elements.size());
  for (const Expression& element : tuple.elements) {
    DURU_TRY_ASSIGN(std::optional<Column> column, eval(element));
    // One element without a requested form makes the whole tuple not handled.
    if (!column) return column;
    elements.push_back(std::move(*column));
  }
  Column out;
  out.reserve(bars());
  // Turns the element columns into rows: elements 1, 2 and 8, 9 over two bars give the tuples (1,
  // 8) and (2, 9). Each element column must have an entry for each bar.
  for (std::size_t i = 0; i < bars(); ++i) {
    std::vector<Value> items;
    items.reserve(elements.size());
    for (const Column& column : elements) items.push_back(column[i]);
    out.push_back(Value::tuple(std::move(items)));
  }
  return std::optional<Column>(std::move(out));
}

RequestedOutcome Evaluation::unary(const Unary& unary) const {
  DURU_TRY_ASSIGN(std::optional<Column> operand, eval(*unary.operand));
  if (!operand) return operand;
  // Works in place, which is fine because the operand column belongs to this call. An error on one
  // bar ends the whole expression.
  for (Value& entry : *operand) {
    DURU_TRY_ASSIGN(Value applied, apply_unary_op(unary.op, entry));
    entry = std::move(applied);
  }
  return operand;
}

// Both branches are computed over all bars: a requested column has no per-bar short cut. The chart runs a
// branch only where the condition selects it, so a branch that keeps var state, or calls a builtin whose value
// depends on earlier bars, would see other bars here than on the chart: such branches are not handled.
RequestedOutcome Evaluation::conditional(const Conditional& conditional) const {
  // Runs before the state checks, so its error is reported even where the branches would otherwise
  // be not handled.
  DURU_TRY(check_conditional_pivot_branches(engine, *conditional.then_value, *conditional.else_value, scope));
  // The condition is not tested for state, since it runs on each bar on the chart as well.
  if (expr_reaches_persistent_state(engine, *conditional.then_value, 0) ||
      expr_reaches_persistent_state(engine, *conditional.else_value, 0) ||
      reaches_bar_state(engine, *conditional.then_value) || reaches_bar_state(engine, *conditional.else_value))
    return not_handled();
  DURU_TRY_ASSIGN(std::optional<Column> condition, eval(*conditional.condition));
  if (!condition) return condition;
  DURU_TRY_ASSIGN(std::optional<Column> first, eval(*conditional.then_value));
  if (!first) return first;
  DURU_TRY_ASSIGN(std::optional<Column> second, eval(*conditional.else_value));
  if (!second) return second;
  return std::optional<Column>(select_values_by_condition(*condition, *first, *second));
}

RequestedOutcome Evaluation::binary(const Expression& e, const Binary&) const {
  // An operator chain is followed in a loop: every link is checked, then the chain is folded from its first
  // operand up.
  ChainNodes links;  // outermost first
  // For a + b + c the links are the whole chain and then a + b. Walking down the left side in a
  // loop keeps a long chain from using a stack level per operator.
  for (const Expression* x = &e; x->is<Binary>(); x = x->as<Binary>().left.get()) {
    // From Duru 6 the right side of and/or runs only on some bars; var state there, or a builtin whose value
    // depends on earlier bars, has no column-wise form.
    const Binary& binary = x->as<Binary>();
    // Only the right side is tested, because the left side runs on each bar. A script without a
    // version skips the test, as versions up to 5 do.
    if (engine.program.version && *engine.program.version > 5 &&
        (binary.op == BinaryOp::And || binary.op == BinaryOp::Or) &&
        (expr_reaches_persistent_state(engine, *binary.right, 0) || reaches_bar_state(engine, *binary.right)))
      return not_handled();
    links.push(x);
  }
  // The last link is the innermost one, so its left side is the first operand of the chain, the a
  // of a + b + c.
  DURU_TRY_ASSIGN(std::optional<Column> left, eval(*links[links.size() - 1].as<Binary>().left));
  if (!left) return left;
  // Goes from the innermost link outwards, so a + b is finished before c is added. Testing before
  // the decrement lets the unsigned index stop after link 0.
  for (std::size_t k = links.size(); k-- > 0;) {
    const Expression& link = links[k];
    const Binary& binary = link.as<Binary>();
    DURU_TRY_ASSIGN(std::optional<Column> right, eval(*binary.right));
    if (!right) return right;
    for (std::size_t i = 0; i < left->size(); ++i) {
      // Both entries can be moved from: the left one is overwritten with the result next, and the
      // right column is dropped after this link. The link's own id is passed, not that of the
      // outermost node.
      DURU_TRY_ASSIGN(Value result, eval_comparison(engine, link.id, binary.op, *binary.left, *binary.right,
                                                    std::move((*left)[i]), std::move((*right)[i])));
      (*left)[i] = std::move(result);
    }
  }
  return left;
}

// The base of a history chain (close[1][2] -> close).
const Expression& history_base(const Expression& e) {
  // A pointer is used because a reference cannot be rebound during the walk. An expression that is
  // not a history access is returned unchanged.
  const Expression* base = &e;
  while (const Index* index = base->get_if<Index>()) base = index->base.get();
  return *base;
}

}  // namespace

bool is_constant_global(Engine& engine, std::string_view name) {
  // A static global that a var declaration or a reassignment also writes changes from bar to bar (var v = 0.0
  // then v := v + close): its chart value of one bar is no value of every requested bar. Only a name declared
  // once, plainly, with a static value is constant over the run.
  return engine.static_globals.count(name) && requested_program_scan(engine).static_names.count(name);
}

bool is_chart_frame_local(const Engine& engine, std::string_view name) {
  // A name the engine has never seen has no id and cannot be a local, so the lookup is skipped for
  // it.
  const NameId id = engine.names.find(name);
  return id != kNoName && lookup_local(engine, id) != kNoName;
}

// Matches bare names only. `Evaluation::identifier` uses this test to decide which names go to
// `time_component_of`, so a name added here must be one that function knows.
bool is_requested_calendar_name(std::string_view name) {
  return name == "year" || name == "month" || name == "dayofmonth" || name == "dayofweek" || name == "hour" ||
         name == "minute" || name == "second" || name == "weekofyear";
}

RequestedOutcome eval_requested_expression(Engine& engine, const Expression& expression,
                                           const RequestedSeries& context, const RequestedScope& scope,
                                           unsigned depth) {
  // Going past the limit is an empty outcome, not an error, and it is tested before the node is
  // charged.
  if (depth > kRequestedDepthLimit) return not_handled();
  // Every node builds one column.
  DURU_TRY(charge_requested_values(engine, context.bars.size()));
  // Each node is first offered to the pivot evaluation, whose answer, if there is one, replaces
  // everything below.
  DURU_TRY_ASSIGN(std::optional<Column> pivot, eval_pivot_request_expression(engine, expression, context, scope, depth));
  if (pivot) return pivot;
  const Evaluation ev{engine, context, scope, depth};
  // Built-in price series straight from the bars, unless a requested or chart local of that name shadows it.
  const Expression& base = history_base(expression);
  const Identifier* base_name = base.get_if<Identifier>();
  // The test looks at the name under the history accesses, so that with a parameter called
  // `close`, `close[1]` reads the parameter's column and not the bars.
  const bool shadowed = base_name && (scope.contains(base_name->name) || ev.is_frame_local(base_name->name));
  if (!shadowed)
    if (std::optional<BuiltinSeriesRef> series = builtin_series_ref(expression))
      return std::optional<Column>(collect_requested_values(context.bars, series->code, series->offset));

  switch (expression.kind()) {
    case ExprKind::NumberLiteral:
      return ev.repeated(Value::number(expression.as<NumberLiteral>().value));
    case ExprKind::StringLiteral: {
      // The literal is read once and the result repeated, so the work does not grow with the
      // number of bars.
      DURU_TRY_ASSIGN(Value literal,
                      eval_string_or_color_literal(engine, expression.id, expression.as<StringLiteral>().value));
      return ev.repeated(literal);
    }
    case ExprKind::BoolLiteral:
      return ev.repeated(Value::boolean(expression.as<BoolLiteral>().value));
    case ExprKind::NaLiteral:
      return ev.repeated(Value::na());
    case ExprKind::TupleLiteral:
      return ev.tuple(expression.as<TupleLiteral>());
    case ExprKind::Identifier:
      return ev.identifier(expression);
    case ExprKind::Path:
      return ev.path(expression);
    case ExprKind::Call:
      return ev.call(expression);
    case ExprKind::Index:
      return ev.history(expression.as<Index>());
    case ExprKind::Unary:
      return ev.unary(expression.as<Unary>());
    case ExprKind::Conditional:
      return ev.conditional(expression.as<Conditional>());
    case ExprKind::Binary:
      return ev.binary(expression, expression.as<Binary>());
    // Neither kind has a column form here, so an expression that evaluates one as an operand is
    // not handled either.
    case ExprKind::Block:
    case ExprKind::Member:
      return not_handled();
  }
  // Reached only by a kind that has no case above.
  return not_handled();
}

}  // namespace duru
