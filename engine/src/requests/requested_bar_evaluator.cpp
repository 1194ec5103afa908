// The per-bar requested evaluator.
#include "requests/requested_bar_evaluator.hpp"

#include <cmath>
#include <string>

#include "analysis/syminfo_timezone_rewrite.hpp"
#include "builtins/core/builtin_call.hpp"
#include "builtins/math/rounding.hpp"
#include "builtins/ta/series_kernels.hpp"
#include "builtins/time/time_builtins.hpp"
#include "interpreter/builtin_names.hpp"
#include "interpreter/chain_nodes.hpp"
#include "interpreter/operators.hpp"
#include "support/saturating_cast.hpp"
#include "syntax/chain_operands.hpp"
#include "values/color_components.hpp"
#include "values/coercions.hpp"

namespace duru {

namespace {

using BarResult = Result<std::optional<Value>>;

// Evaluates a requested expression at a single bar by walking its tree, for expressions that refer
// to their own series. AtBar carries the fixed inputs, and its methods call one another as they
// descend. Each step ends in a value, an empty optional meaning the expression is not handled, or
// an error, and the last two are passed up unchanged. Names are read from the self reference,
// scope columns, calendar fields or chart constants. Separately, mentions_identifier searches a
// tree for a name without evaluating it.
BarResult bar_value(Value v) { return std::optional<Value>(std::move(v)); }
BarResult bar_not_handled() { return std::optional<Value>(); }

// Holds references only, so it must not outlive the engine, columns and scope it was built from.
struct AtBar {
  Engine& engine;
  const SelfReference& self;
  const RequestedSeries& context;
  const RequestedScope& scope;
  unsigned depth;

  BarResult eval(const Expression& e, std::size_t bar) const;
  BarResult identifier(const Expression& e, std::size_t bar) const;
  BarResult call(const Call& call, std::size_t bar) const;
  // The number of a call argument, through to_number.
  Result<std::optional<double>> number(const Expression& e, std::size_t bar) const {
    DURU_TRY_ASSIGN(std::optional<Value> v, eval(e, bar));
    if (!v) return std::optional<double>();
    DURU_TRY_ASSIGN(double d, to_number(*v));
    return std::optional<double>(d);
  }
  // The requested series' own tick comes first; the engine's is used only when the series carries
  // none.
  double min_tick() const { return context.min_tick ? *context.min_tick : syminfo_mintick(engine); }
};

BarResult AtBar::identifier(const Expression& e, std::size_t bar) const {
  const std::string& name = e.as<Identifier>().name;
  if (name == self.name) {
    // Bars before the current one come from this pass, the current one and later from the previous
    // pass. With current_bar 5, x[1] reads computed[4] and plain x reads previous[5]. A position
    // past the end of the column is na.
    const Column& column = bar < self.current_bar ? self.computed : self.previous;
    return bar_value(bar < column.size() ? column[bar] : Value::na());
  }
  // Scope columns are looked up before calendar names and constants, so a scope name hides them.
  if (auto found = scope.find(name); found != scope.end())
    return bar_value(bar < found->second.size() ? found->second[bar] : Value::na());
  const NameId id = engine.names.find(name);
  // A name bound as a local on the engine side is given up here, so that it is not mistaken for a
  // calendar field or global of the same name.
  if (id != kNoName && lookup_local(engine, id) != kNoName) return bar_not_handled();
  if (is_requested_calendar_name(name)) {
    // A calendar field is derived from the bar's open time, so a bar outside the series can only
    // be na.
    if (bar >= context.bars.size()) return bar_value(Value::na());
    std::optional<std::string_view> zone;
    if (context.timezone) zone = *context.timezone;
    DURU_TRY_ASSIGN(Value field, time_component_of(context.bars[bar].open_time, zone, name));
    return bar_value(std::move(field));
  }
  if (is_constant_global(engine, name)) {
    // A chart constant read through the chart timezone is the chart symbol's alone.
    if (context.key.symbol != engine.chart.symbol && depends_on_chart_timezone(engine.timezone_analysis, e))
      return EngineError("unsupported requested timezone dependency in recursive chart constant " + name +
                         "; chart timezone was not substituted for " + context.key.symbol);
    // The bar plays no part in this lookup, since the name was found to be a constant.
    return bar_value(eval_identifier(engine, name));
  }
  return bar_not_handled();
}

BarResult AtBar::call(const Call& c, std::size_t bar) const {
  const std::optional<std::string> name = callee_name_text(*c.callee);
  if (!name) return bar_not_handled();
  // The argument of na, nz, abs and log is taken by position only; written by name, it leaves the
  // call unhandled.
  const Expression* first = positional_arg(c.args, 0);
  if (*name == "na") {
    if (!first) return bar_not_handled();
    DURU_TRY_ASSIGN(std::optional<Value> v, eval(*first, bar));
    if (!v) return v;
    return bar_value(Value::boolean(v->is_na()));
  }
  if (*name == "nz") {
    if (!first) return bar_not_handled();
    DURU_TRY_ASSIGN(std::optional<Value> v, eval(*first, bar));
    // One test returns both the unhandled case and a present value. The replacement is evaluated
    // only when the value is na, so an unsupported replacement does no harm on other bars.
    if (!v || !v->is_na()) return v;
    if (const Expression* replacement = positional_arg(c.args, 1)) return eval(*replacement, bar);
    return bar_value(Value::number(0));
  }
  const bool is_abs = *name == "abs" || *name == "math.abs";
  if (is_abs || *name == "log" || *name == "math.log") {
    if (!first) return bar_not_handled();
    DURU_TRY_ASSIGN(std::optional<double> x, number(*first, bar));
    if (!x) return bar_not_handled();
    const double r = is_abs ? std::fabs(*x) : std::log(*x);
    // The logarithm of -1 is NaN, which is returned as na instead of a number.
    return bar_value(std::isnan(r) ? Value::na() : Value::number(r));
  }
  // The bare name counts as the builtin only up to version 4 or when no version is given; later
  // programs reach it as math.round.
  const bool old_round = *name == "round" && (!engine.program.version || *engine.program.version <= 4);
  if (old_round || *name == "math.round" || *name == "math.round_to_mintick") {
    const Expression* argument = find_arg_number(nullptr, c.args);
    if (!argument) argument = first;
    if (!argument) return bar_not_handled();
    if (*name == "math.round_to_mintick") {
      DURU_TRY_ASSIGN(std::optional<double> x, number(*argument, bar));
      if (!x) return bar_not_handled();
      return bar_value(round_to_step(*x, min_tick()));
    }
    double precision = 0;
    const Expression* written = find_arg_precision(nullptr, c.args);
    if (!written) written = positional_arg(c.args, 1);
    // The precision is evaluated before the number, so if both fail the precision's error is the
    // one reported. Without one, the precision stays 0.
    if (written) {
      DURU_TRY_ASSIGN(std::optional<double> p, number(*written, bar));
      if (!p) return bar_not_handled();
      precision = *p;
    }
    DURU_TRY_ASSIGN(std::optional<double> x, number(*argument, bar));
    if (!x) return bar_not_handled();
    DURU_TRY_ASSIGN(Value rounded, round_to_precision(*x, precision));
    return bar_value(std::move(rounded));
  }
  return bar_not_handled();
}

BarResult AtBar::eval(const Expression& e, std::size_t bar) const {
  if (depth > kRequestedDepthLimit) return bar_not_handled();
  switch (e.kind()) {
    case ExprKind::NumberLiteral: return bar_value(Value::number(e.as<NumberLiteral>().value));
    case ExprKind::BoolLiteral: return bar_value(Value::boolean(e.as<BoolLiteral>().value));
    case ExprKind::NaLiteral: return bar_value(Value::na());
    case ExprKind::StringLiteral: {
      const std::string& text = e.as<StringLiteral>().value;
      // Colour literals share the string node with ordinary text, and only the recorded node id
      // tells them apart.
      if (!engine.program.color_literal_ids.contains(e.id)) return bar_value(Value::string(text));
      DURU_TRY_ASSIGN(ColorValue color, parse_color_literal(text));
      return bar_value(Value::color(color));
    }
    case ExprKind::TupleLiteral: {
      std::vector<Value> items;
      for (const Expression& element : e.as<TupleLiteral>().elements) {
        DURU_TRY_ASSIGN(std::optional<Value> v, eval(element, bar));
        // A single unhandled element makes the whole tuple unhandled.
        if (!v) return v;
        items.push_back(std::move(*v));
      }
      return bar_value(Value::tuple(std::move(items)));
    }
    case ExprKind::Identifier: return identifier(e, bar);
    case ExprKind::Call: return call(e.as<Call>(), bar);
    case ExprKind::Index: {
      const Index& index = e.as<Index>();
      DURU_TRY_ASSIGN(std::optional<double> offset, number(*index.offset, bar));
      if (!offset) return bar_not_handled();
      // Allows for rounding noise in a computed offset: 2 plus 1e-13 counts as 2, while 1.5, NaN
      // and infinity are not handled.
      if (!std::isfinite(*offset) || std::fabs(*offset - std::round(*offset)) > 1e-12) return bar_not_handled();
      const std::uint64_t count = saturating_to_u64(std::round(*offset));
      // Must come before the unsigned subtraction, which would wrap. At bar 3 an offset of 5 is
      // na, and an offset of 2 evaluates the base at bar 1.
      if (bar < count) return bar_value(Value::na());
      // The whole base expression is moved back, so (a + b)[1] adds both operands at the earlier
      // bar, while the offset itself was read at the current one.
      return eval(*index.base, bar - static_cast<std::size_t>(count));
    }
    case ExprKind::Unary: {
      const Unary& unary = e.as<Unary>();
      DURU_TRY_ASSIGN(std::optional<Value> v, eval(*unary.operand, bar));
      if (!v) return v;
      DURU_TRY_ASSIGN(Value applied, apply_unary_op(unary.op, *v));
      return bar_value(std::move(applied));
    }
    case ExprKind::Conditional: {
      // The cases of a switch, followed in a loop.
      const Expression* chosen = &e;
      while (const auto* c = chosen->get_if<Conditional>()) {
        DURU_TRY_ASSIGN(std::optional<Value> condition, eval(*c->condition, bar));
        if (!condition) return condition;
        bool then_branch = false;
        // An na condition takes the else branch without going through to_bool. Only the chosen
        // branch is evaluated, so unsupported code in the other one does not matter.
        if (!condition->is_na()) {
          DURU_TRY_ASSIGN(then_branch, to_bool(*condition));
        }
        chosen = then_branch ? c->then_value.get() : c->else_value.get();
      }
      return eval(*chosen, bar);
    }
    case ExprKind::Binary: {
      // An operator chain, folded in a loop from its first operand up.
      ChainNodes links;  // outermost first
      // For a - b - c the list holds the outer subtraction and then a - b. Folding starts from a
      // and walks the list backwards, applying b and then c. The loop avoids one level of
      // recursion per operator.
      for (const Expression* x = &e; x->is<Binary>(); x = x->as<Binary>().left.get()) links.push(x);
      DURU_TRY_ASSIGN(std::optional<Value> left, eval(*links[links.size() - 1].as<Binary>().left, bar));
      if (!left) return left;
      for (std::size_t i = links.size(); i-- > 0;) {
        const Expression& link = links[i];
        const Binary& b = link.as<Binary>();
        // The right operand is evaluated whatever the left value is, so an unhandled right side
        // makes the chain unhandled even where the left would decide the result.
        DURU_TRY_ASSIGN(std::optional<Value> right, eval(*b.right, bar));
        if (!right) return right;
        DURU_TRY_ASSIGN(Value result, eval_comparison(engine, link.id, b.op, *b.left, *b.right, std::move(*left),
                                                      std::move(*right)));
        // The old left value was moved into the operator, so it must be refilled before the next
        // link uses it.
        left = std::move(result);
      }
      return bar_value(std::move(*left));
    }
    case ExprKind::Block:
    case ExprKind::Path:
    case ExprKind::Member:
      return bar_not_handled();
  }
  return bar_not_handled();
}

// Each statement offers at most one expression to search: an assigned value, an if condition or a
// bare expression. The first match ends the search.
bool mentions_in_statements(const std::vector<Statement>& statements, std::string_view name) {
  for (const Statement& s : statements) {
    const Expression* tested = nullptr;
    if (const Assign* a = s.get_if<Assign>()) tested = &a->value;
    if (const TupleAssign* t = s.get_if<TupleAssign>()) tested = &t->value;
    if (const If* i = s.get_if<If>()) tested = &i->condition;
    if (const ExprStmt* x = s.get_if<ExprStmt>()) tested = &x->expression;
    if (tested && mentions_identifier(*tested, name)) return true;
  }
  return false;
}

}  // namespace

Result<std::optional<Value>> eval_requested_at_bar(Engine& engine, const Expression& expression, std::size_t bar,
                                                   const SelfReference& self, const RequestedSeries& context,
                                                   const RequestedScope& scope, unsigned depth) {
  return AtBar{engine, self, context, scope, depth}.eval(expression, bar);
}

// Compares written names only and ignores scoping, so a match shows that the name occurs, not
// which variable it refers to.
bool mentions_identifier(const Expression& e, std::string_view name) {
  switch (e.kind()) {
    case ExprKind::Identifier: return e.as<Identifier>().name == name;
    case ExprKind::Block: return mentions_in_statements(e.as<Block>().statements, name);
    case ExprKind::TupleLiteral:
      for (const Expression& element : e.as<TupleLiteral>().elements)
        if (mentions_identifier(element, name)) return true;
      return false;
    case ExprKind::Call:
      // The callee is searched as well as the arguments, so a function called by that name counts
      // as a mention.
      if (mentions_identifier(*e.as<Call>().callee, name)) return true;
      for (const CallArg& arg : e.as<Call>().args)
        if (mentions_identifier(*arg.value, name)) return true;
      return false;
    // Only the object is searched: a.b mentions a, but not b.
    case ExprKind::Member: return mentions_identifier(*e.as<Member>().object, name);
    case ExprKind::Index:
      return mentions_identifier(*e.as<Index>().base, name) || mentions_identifier(*e.as<Index>().offset, name);
    case ExprKind::Unary: return mentions_identifier(*e.as<Unary>().operand, name);
    case ExprKind::Conditional:
    case ExprKind::Binary:
      // Long operator and conditional chains go through the shared chain walker, with this
      // function called on each operand it visits.
      return any_chain_operand(e, [&](const Expression& operand) { return mentions_identifier(operand, name); });
    default: return false;
  }
}

}  // namespace duru
