// Requested scalar state.
#include "requests/requested_scalar_state.hpp"

#include <cmath>
#include <string>
#include <vector>

#include "builtins/math/rounding.hpp"
#include "builtins/time/timestamp.hpp"
#include "interpreter/builtin_names.hpp"
#include "interpreter/chain_nodes.hpp"
#include "interpreter/operators.hpp"
#include "requests/request_predicates.hpp"
#include "requests/requested_bar_evaluator.hpp"
#include "requests/requested_budget.hpp"
#include "requests/requested_statements.hpp"
#include "requests/requested_user_calls.hpp"
#include "values/coercions.hpp"

namespace duru {

namespace {

using BarValue = Result<std::optional<Value>>;

// A BarValue has three outcomes: an error, an empty optional for code this evaluator does not
// handle, and a value. na counts as a value, so a missing number is never taken for unhandled
// code.
BarValue bar_value(Value v) { return std::optional<Value>(std::move(v)); }
BarValue bar_not_handled() { return std::optional<Value>(); }

// The step is counted before the test, so step 100,000 still goes on and step 100,001 is the first
// to be refused.
bool walk_exhausted(PersistentStateWalk& walk) { return ++walk.steps > kPersistentWalkStepLimit; }

// One call's body run bar by bar: the declared scalars and the requested environment that holds their
// columns and the hoisted ones.
struct ScalarRun {
  Engine& engine;
  const RequestedSeries& context;
  // A reference, so the const methods below can still add hoisted columns and write the scalars'
  // entries through it.
  RequestedScope& scope;
  unsigned depth;
  // Maps each scalar the body declares to whether it is a var, that is, whether its value is
  // carried from bar to bar.
  const NameMap<bool>& declared;

  bool mentions_declared(const Expression& e) const {
    for (const auto& [name, is_var] : declared)
      if (mentions_identifier(e, name)) return true;
    return false;
  }

  // `in_branch`: the code runs only on the bars an if, a conditional or a Duru 6 and/or selects.
  Result<bool> validate_statements(std::vector<Statement>& statements, bool in_branch) const;
  // True means eval can run the expression at a single bar. It may rewrite `e`, so it must be
  // given the private copy of the body and not the function's own.
  Result<bool> validate_expression(Expression& e, bool in_branch) const;
  Result<bool> hoist(Expression& e, bool in_branch) const;

  BarValue exec(const std::vector<Statement>& statements, std::size_t n) const;
  BarValue eval(const Expression& e, std::size_t n) const;
  BarValue eval_call(const Call& call, std::size_t n) const;
  // An empty result passes on as not handled, while a failed conversion passes on as an error.
  Result<std::optional<double>> number(const Expression& e, std::size_t n) const {
    DURU_TRY_ASSIGN(std::optional<Value> v, eval(e, n));
    if (!v) return std::optional<double>();
    DURU_TRY_ASSIGN(double d, to_number(*v));
    return std::optional<double>(d);
  }
  // Whether a value selects the then-side: na selects the else-side; otherwise to_bool, whose error passes up.
  Result<bool> chooses_then(const Value& condition) const {
    if (condition.is_na()) return false;
    return to_bool(condition);
  }
};

// Stops at the first statement it refuses. Columns hoisted up to then stay in the scope, and the
// caller gives up on the whole body.
Result<bool> ScalarRun::validate_statements(std::vector<Statement>& statements, bool in_branch) const {
  for (Statement& s : statements) {
    // Starts as false, so a statement that is none of the three kinds below is refused.
    bool valid = false;
    if (Assign* a = s.get_if<Assign>()) {
      DURU_TRY_ASSIGN(valid, validate_expression(a->value, in_branch));
    } else if (If* i = s.get_if<If>()) {
      // The condition runs wherever the if itself does and keeps the outer `in_branch`; both
      // bodies run on selected bars and get true.
      DURU_TRY_ASSIGN(valid, validate_expression(i->condition, in_branch));
      if (valid) {
        DURU_TRY_ASSIGN(valid, validate_statements(i->then_body, true));
      }
      if (valid) {
        DURU_TRY_ASSIGN(valid, validate_statements(i->else_body, true));
      }
    } else if (ExprStmt* x = s.get_if<ExprStmt>()) {
      DURU_TRY_ASSIGN(valid, validate_expression(x->expression, in_branch));
    }
    if (!valid) return false;
  }
  return true;
}

// An expression free of the declared scalars: one column for all bars, entered in the environment and read
// per bar through a name of its own. In an if branch the chart computes it only on the bars the branch runs,
// so a column over every bar is right only when no bar's value depends on earlier bars.
Result<bool> ScalarRun::hoist(Expression& e, bool in_branch) const {
  // A name that already has a column is read per bar as it stands and needs no second one.
  if (const Identifier* id = e.get_if<Identifier>(); id && scope.contains(id->name)) return true;
  // Take a running count of bars in a branch that runs on bars 2 and 5. The chart counts 1 and 2
  // there, but a column over every bar would hold 3 and 6.
  if (in_branch && reaches_bar_state(engine, e)) return false;
  DURU_TRY_ASSIGN(std::optional<Column> column, eval_requested_expression(engine, e, context, scope, depth));
  if (!column) return false;
  // One non-scalar value at any bar refuses the expression, because the per-bar loop stores
  // scalars only.
  for (const Value& v : *column)
    if (!is_scalar_value(v)) return false;
  // The node's id gives each hoisted expression its own column. Evaluating the same node again in
  // this scope replaces that column instead of adding another.
  std::string name = "$requested_scalar_" + std::to_string(e.id);
  scope.insert_or_assign(name, std::move(*column));
  // This destroys the old subtree, so pointers into it are dead from here on. `e.id` is left as it
  // was.
  e.node = Identifier{std::move(name)};
  return true;
}

// Sorts each node into one of three groups: literals stay, nodes that need per-bar work are
// descended into, and the rest is hoisted. With a declared `x`, `x[1] + ta.sma(close, 3)` keeps
// the sum and `x[1]` for the loop and turns the average into a column.
Result<bool> ScalarRun::validate_expression(Expression& e, bool in_branch) const {
  switch (e.kind()) {
    case ExprKind::NumberLiteral:
    case ExprKind::StringLiteral:
    case ExprKind::BoolLiteral:
    case ExprKind::NaLiteral:
      return true;
    default: break;
  }
  const Call* call = e.get_if<Call>();
  // Left in place, since eval computes this call itself.
  if (call && is_literal_timestamp_call(*call)) return true;
  // Operators and conditionals are descended into even without a declared scalar, so that each
  // operand is hoisted on its own and the branch rules below reach the operands that run on
  // selected bars.
  const bool by_form = mentions_declared(e) || e.is<Unary>() || e.is<Conditional>() || e.is<Binary>() ||
                       (call && is_na_or_round_call(*call));
  if (!by_form) return hoist(e, in_branch);
  switch (e.kind()) {
    case ExprKind::Identifier: {
      const std::string& name = e.as<Identifier>().name;
      return declared.contains(name) || scope.contains(name);
    }
    case ExprKind::Call: {
      // Any other call here mentions a declared scalar. Its arguments are known only as the loop
      // advances, so no column can be computed ahead.
      if (!is_na_or_round_call(*call)) return false;
      for (CallArg& arg : e.as<Call>().args) {
        DURU_TRY_ASSIGN(bool valid, validate_expression(*arg.value, in_branch));
        if (!valid) return false;
      }
      return true;
    }
    case ExprKind::Index: {
      // History is allowed on a declared scalar by a literal whole offset from 0 up: `x[0]` and
      // `x[1]` pass, while `x[1.5]` and `x[k]` are refused.
      const Index& index = e.as<Index>();
      const Identifier* base = index.base->get_if<Identifier>();
      const NumberLiteral* offset = index.offset->get_if<NumberLiteral>();
      return base && declared.contains(base->name) && offset && offset->value >= 0 &&
             offset->value == std::trunc(offset->value);
    }
    case ExprKind::Unary: return validate_expression(*e.as<Unary>().operand, in_branch);
    case ExprKind::Conditional: {
      // Only the selected branch runs at a bar. The cases of a switch are followed in a loop.
      Expression* x = &e;
      // The first condition runs wherever the expression does. Later conditions and the final else
      // run only when the earlier tests fail, so `branch` turns true after the first case.
      bool branch = in_branch;
      while (Conditional* c = x->get_if<Conditional>()) {
        DURU_TRY_ASSIGN(bool valid, validate_expression(*c->condition, branch));
        if (!valid) return false;
        DURU_TRY_ASSIGN(valid, validate_expression(*c->then_value, true));
        if (!valid) return false;
        x = c->else_value.get();
        branch = true;
      }
      return validate_expression(*x, branch);
    }
    case ExprKind::Binary: {
      // An operator chain, in a loop from its first operand up. From Duru 6 the right side of and/or runs only
      // where the left does not decide.
      std::vector<Binary*> links;  // outermost first
      for (Expression* x = &e; x->is<Binary>(); x = x->as<Binary>().left.get()) links.push_back(&x->as<Binary>());
      // For `a + b + c` the links are the outer sum, then `a + b`. The last link's left operand is
      // `a`, and the loop then takes `b` and `c`. Hoisting may replace an operand's node but not a
      // link's, so the pointers stay good.
      DURU_TRY_ASSIGN(bool valid, validate_expression(*links.back()->left, in_branch));
      for (std::size_t i = links.size(); i-- > 0;) {
        if (!valid) return false;
        Binary& b = *links[i];
        const bool short_circuit = engine.program.version && *engine.program.version > 5 &&
                                   (b.op == BinaryOp::And || b.op == BinaryOp::Or);
        DURU_TRY_ASSIGN(valid, validate_expression(*b.right, in_branch || short_circuit));
      }
      return valid;
    }
    default: return false;
  }
}

// The block's value is that of its last statement, where an assignment yields what its column
// holds at `n`. An empty block, such as a missing else, yields na.
BarValue ScalarRun::exec(const std::vector<Statement>& statements, std::size_t n) const {
  Value last = Value::na();
  for (const Statement& s : statements) {
    if (const Assign* a = s.get_if<Assign>()) {
      auto column = scope.find(a->target.segments.front());
      // Every declared scalar gets its column before the first bar, so a missing one is an engine
      // error and not a case for the caller's rules.
      if (column == scope.end() || a->target.is_field_path())
        return EngineError("requested scalar state lost its variable " + a->target.segments.front());
      // A var's initialiser runs on bar 0 only. On later bars the entry already holds the value
      // carried from the bar before, and running it again would reset the state.
      if (n == 0 || !a->is_var) {
        DURU_TRY_ASSIGN(std::optional<Value> v, eval(a->value, n));
        if (!v || !is_scalar_value(*v)) return bar_not_handled();
        column->second[n] = std::move(*v);
      }
      last = column->second[n];
    } else if (const If* i = s.get_if<If>()) {
      DURU_TRY_ASSIGN(std::optional<Value> condition, eval(i->condition, n));
      if (!condition) return condition;
      DURU_TRY_ASSIGN(const bool then_side, chooses_then(*condition));
      // Only the chosen side runs. A scalar assigned on the other side keeps what the bar began
      // with: the carried value for a var, na for the rest.
      DURU_TRY_ASSIGN(std::optional<Value> v, exec(then_side ? i->then_body : i->else_body, n));
      if (!v) return v;
      last = std::move(*v);
    } else if (const ExprStmt* x = s.get_if<ExprStmt>()) {
      DURU_TRY_ASSIGN(std::optional<Value> v, eval(x->expression, n));
      if (!v) return v;
      last = std::move(*v);
    } else {
      return bar_not_handled();
    }
  }
  return bar_value(std::move(last));
}

// Expects a call that is_na_or_round_call has accepted. The first argument is read without a count
// check, and arguments are taken by position.
BarValue ScalarRun::eval_call(const Call& call, std::size_t n) const {
  const std::string name = callee_name_text(*call.callee).value_or("");
  const Expression& first = *call.args[0].value;
  const Expression* second = call.args.size() > 1 ? call.args[1].value.get() : nullptr;
  const unsigned version = engine.program.effective_version();
  if (name == "na") {
    DURU_TRY_ASSIGN(std::optional<Value> v, eval(first, n));
    if (!v) return v;
    // A number that is NaN counts as missing just as na does.
    bool missing = v->is_na() || (v->is_number() && std::isnan(v->as_number()));
    // A string is missing only when it has no characters, and only in versions 5 and 6.
    if (v->is_string()) missing = (version == 5 || version == 6) && v->as_text().empty();
    return bar_value(Value::boolean(missing));
  }
  if (name == "nz") {
    DURU_TRY_ASSIGN(std::optional<Value> v, eval(first, n));
    if (!v) return v;
    // The replacement is 0 unless a second argument is given. That argument is evaluated before
    // the test, so one that is not handled stops the run even on bars where the first value is
    // present.
    std::optional<Value> replacement = Value::number(0);
    if (second) {
      DURU_TRY_ASSIGN(replacement, eval(*second, n));
    }
    if (!replacement) return replacement;
    if (v->is_na() || (v->is_number() && std::isnan(v->as_number()))) return replacement;
    return v;
  }
  const bool is_abs = name == "abs" || name == "math.abs";
  if (is_abs || name == "log" || name == "math.log") {
    DURU_TRY_ASSIGN(std::optional<double> x, number(first, n));
    if (!x) return bar_not_handled();
    // The logarithm of -1 is NaN and becomes na; that of 0 is negative infinity, which is not NaN
    // and stays a number.
    const double r = is_abs ? std::fabs(*x) : std::log(*x);
    return bar_value(std::isnan(r) ? Value::na() : Value::number(r));
  }
  // Plain `round` is taken up to version 4 or when the program states no version; `math.round` is
  // taken in any version.
  const bool old_round = name == "round" && (!engine.program.version || *engine.program.version <= 4);
  if (old_round || name == "math.round") {
    DURU_TRY_ASSIGN(std::optional<double> x, number(first, n));
    if (!x) return bar_not_handled();
    double precision = 0;
    if (second) {
      DURU_TRY_ASSIGN(std::optional<double> p, number(*second, n));
      if (!p) return bar_not_handled();
      precision = *p;
    }
    DURU_TRY_ASSIGN(Value rounded, round_to_precision(*x, precision));
    return bar_value(std::move(rounded));
  }
  if (name == "math.round_to_mintick") {
    DURU_TRY_ASSIGN(std::optional<double> x, number(first, n));
    if (!x) return bar_not_handled();
    // The requested series' own tick size goes first, and the chart's is used when the series has
    // none.
    return bar_value(round_to_step(*x, context.min_tick ? *context.min_tick : syminfo_mintick(engine)));
  }
  return bar_not_handled();
}

// Computes operators, conditionals and the special calls itself, because their operands may need
// the scalars' current entries. Everything else goes to the general per-bar evaluator at the end.
BarValue ScalarRun::eval(const Expression& e, std::size_t n) const {
  switch (e.kind()) {
    case ExprKind::Unary: {
      const Unary& u = e.as<Unary>();
      DURU_TRY_ASSIGN(std::optional<Value> v, eval(*u.operand, n));
      if (!v) return v;
      if (u.op == UnaryOp::Not) {
        DURU_TRY_ASSIGN(const bool b, to_bool(*v));
        return bar_value(Value::boolean(!b));
      }
      DURU_TRY_ASSIGN(const double d, to_number(*v));
      // NaN is turned into na, so later tests see one form of a missing result.
      return bar_value(std::isnan(d) ? Value::na() : Value::number(-d));
    }
    case ExprKind::Conditional: {
      // The cases of a switch, followed in a loop.
      const Expression* chosen = &e;
      // Conditions are tested in order until one holds, and only the chosen value is evaluated. A
      // condition that is na moves on to the else side.
      while (const auto* c = chosen->get_if<Conditional>()) {
        DURU_TRY_ASSIGN(std::optional<Value> condition, eval(*c->condition, n));
        if (!condition) return condition;
        DURU_TRY_ASSIGN(const bool then_side, chooses_then(*condition));
        chosen = then_side ? c->then_value.get() : c->else_value.get();
      }
      return eval(*chosen, n);
    }
    case ExprKind::Binary: {
      // An operator chain, folded in a loop from its first operand up.
      ChainNodes links;  // outermost first
      for (const Expression* x = &e; x->is<Binary>(); x = x->as<Binary>().left.get()) links.push(x);
      // `10 - 4 - 3` starts with 10, becomes 6 at the inner link and 3 at the outer one.
      DURU_TRY_ASSIGN(std::optional<Value> left, eval(*links[links.size() - 1].as<Binary>().left, n));
      for (std::size_t i = links.size(); i-- > 0;) {
        if (!left) return left;
        const Expression& link = links[i];
        const Binary& b = link.as<Binary>();
        // Duru 6 decides and/or by the left operand alone where it can.
        if (engine.program.version && *engine.program.version > 5 && !left->is_na() &&
            (b.op == BinaryOp::And || b.op == BinaryOp::Or)) {
          // `false and f` gives false and `true or f` gives true without evaluating `f`; `true and
          // f` goes on to the right side. If to_bool fails here, its error is not reported and the
          // operator is evaluated in the ordinary way below.
          const Result<bool> truth = to_bool(*left);
          if (truth && *truth == (b.op == BinaryOp::Or)) {
            left = Value::boolean(*truth);
            continue;
          }
        }
        DURU_TRY_ASSIGN(std::optional<Value> right, eval(*b.right, n));
        if (!right) return right;
        DURU_TRY_ASSIGN(Value result, eval_comparison(engine, link.id, b.op, *b.left, *b.right, std::move(*left),
                                                      std::move(*right)));
        left = std::move(result);
      }
      return bar_value(std::move(*left));
    }
    case ExprKind::Call: {
      const Call& call = e.as<Call>();
      if (is_literal_timestamp_call(call)) {
        BuiltinCall timestamp(call.args, 0, e.id);
        timestamp.name = "timestamp";
        timestamp.arg_count = call.args.size();
        DURU_TRY_ASSIGN(Value instant, builtin_timestamp(engine, timestamp));
        return bar_value(std::move(instant));
      }
      if (is_na_or_round_call(call)) return eval_call(call, n);
      break;
    }
    default: break;
  }
  // Names and history reads end up here. The declared scalars are ordinary columns of the scope by
  // now, so no self-reference is passed and `x[1]` reads the entry finished on the bar before.
  static const Column kNone;
  const SelfReference none{"", n, kNone, kNone};
  return eval_requested_at_bar(engine, e, n, none, context, scope, depth);
}

bool visit_persistent(Engine& engine, const Expression& e, unsigned depth, PersistentStateWalk& walk) {
  return expr_reaches_persistent_state(engine, e, depth, walk);
}

}  // namespace

// The order matters: the shape is checked, expressions are hoisted, the budget is charged, the
// scalars' columns are created, and then the bars run from first to last, each building on the one
// before.
RequestedOutcome eval_requested_scalar_state(Engine& engine, const FunctionDecl& function,
                                             const RequestedSeries& context, RequestedScope& scope, unsigned depth) {
  // The names already bound, the parameters among them, which the shape check needs beside the
  // body.
  NameSet present;
  for (const auto& [name, column] : scope) present.insert(name);
  NameMap<bool> declared;
  if (!is_simple_scalar_block(function.body, false, declared, present)) return not_handled();
  for (const Statement& s : function.body)
    if (const Assign* a = s.get_if<Assign>(); a && !a->target.is_field_path())
      record_requested_local_type(engine, a->target.segments.front(), a->declared_type, a->value);

  const ScalarRun run{engine, context, scope, depth, declared};
  // Hoisting rewrites nodes, so it works on a copy and leaves the declaration intact for other
  // calls.
  std::vector<Statement> body = function.body;
  DURU_TRY_ASSIGN(const bool valid, run.validate_statements(body, false));
  if (!valid) return not_handled();
  const std::size_t bars = context.bars.size();
  // Charged before the columns are allocated: one per scalar and one for the result. Two scalars
  // over 1,000 bars cost 3,000 values.
  DURU_TRY(charge_requested_values(engine, (declared.size() + 1) * bars));
  // Holds addresses of columns while further names are inserted and the bars run, so the scope
  // must not move its columns in that time.
  std::vector<Column*> carried;
  for (const auto& [name, is_var] : declared) {
    Column& column = scope.insert_or_assign(name, Column(bars, Value::na())).first->second;
    if (is_var) carried.push_back(&column);
  }
  Column result;
  result.reserve(bars);
  for (std::size_t n = 0; n < bars; ++n) {
    // The carry comes before the body. If `x` ended bar 3 at 5, bar 4 starts with 5, `x := x + 1`
    // makes it 6, and `x[1]` still reads 5. Scalars that are not var start each bar as na.
    if (n > 0)
      for (Column* column : carried) (*column)[n] = (*column)[n - 1];
    DURU_TRY_ASSIGN(std::optional<Value> value, run.exec(body, n));
    // One bar without a scalar value drops the results of all bars, so the caller never gets a
    // partly filled column.
    if (!value || !is_scalar_value(*value)) return not_handled();
    result.push_back(std::move(*value));
  }
  return std::optional<Column>(std::move(result));
}

// Starts a walk with its own step count; callers already inside a walk pass theirs on so that the
// steps add up.
bool expr_reaches_persistent_state(Engine& engine, const Expression& expression, unsigned depth) {
  PersistentStateWalk walk;
  return expr_reaches_persistent_state(engine, expression, depth, walk);
}

// Searches the expression's children and the functions it calls, and stops at the first yes. Yes
// is the cautious answer, so it also stands for a walk that was cut short.
bool expr_reaches_persistent_state(Engine& engine, const Expression& e, unsigned depth, PersistentStateWalk& walk) {
  if (depth > kRequestedDepthLimit || walk_exhausted(walk)) return true;
  const unsigned next = depth + 1;
  switch (e.kind()) {
    case ExprKind::TupleLiteral:
      for (const Expression& element : e.as<TupleLiteral>().elements)
        if (visit_persistent(engine, element, next, walk)) return true;
      return false;
    case ExprKind::Block:
      for (const Statement& s : e.as<Block>().statements)
        if (requested_visit_statement(engine, next, s, walk)) return true;
      return false;
    case ExprKind::Member: return visit_persistent(engine, *e.as<Member>().object, next, walk);
    case ExprKind::Index:
      return visit_persistent(engine, *e.as<Index>().base, next, walk) ||
             visit_persistent(engine, *e.as<Index>().offset, next, walk);
    case ExprKind::Unary: return visit_persistent(engine, *e.as<Unary>().operand, next, walk);
    case ExprKind::Conditional: {
      const Conditional& c = e.as<Conditional>();
      return visit_persistent(engine, *c.condition, next, walk) || visit_persistent(engine, *c.then_value, next, walk) ||
             visit_persistent(engine, *c.else_value, next, walk);
    }
    case ExprKind::Binary:
      return visit_persistent(engine, *e.as<Binary>().left, next, walk) ||
             visit_persistent(engine, *e.as<Binary>().right, next, walk);
    case ExprKind::Call: {
      const Call& call = e.as<Call>();
      // Arguments are searched before the callee, so state inside an argument of a builtin is
      // found too.
      for (const CallArg& arg : call.args)
        if (visit_persistent(engine, *arg.value, next, walk)) return true;
      const std::optional<std::string> name = expression_name_text(*call.callee);
      if (!name) return false;
      const std::vector<const FunctionDecl*>* definitions = find_requested_global(engine, *name);
      // The program defines no function of this name, so only its arguments could have reached
      // state.
      if (!definitions) return false;
      // All definitions under the name are passed on; no overload is chosen here.
      return requested_visit_arguments(engine, depth, *definitions, call.args, walk);
    }
    default: return false;
  }
}

// An example is `var x = na`, then `x := c ? close : x[1]`, then `x`. With `x := x + 1` in the
// middle it fails, since that reads the value of the current bar.
bool matches_scalar_latch_shape(const std::vector<Statement>& statements) {
  if (statements.size() != 3) return false;
  const Assign* declaration = statements[0].get_if<Assign>();
  if (!declaration || !declaration->is_var || declaration->is_varip || declaration->target.is_field_path() ||
      !(declaration->value.is<NumberLiteral>() || declaration->value.is<NaLiteral>()))
    return false;
  const std::string& x = declaration->target.segments.front();
  const Assign* update = statements[1].get_if<Assign>();
  // The second statement must be a plain `:=` to the same name, and its value must read that name,
  // but only at past bars.
  if (!update || !update->reassign || update->is_var || update->target.is_field_path() ||
      update->target.segments.front() != x || !mentions_identifier(update->value, x) ||
      !reads_only_past_values(update->value, x))
    return false;
  const ExprStmt* result = statements[2].get_if<ExprStmt>();
  const Identifier* read = result ? result->expression.get_if<Identifier>() : nullptr;
  return read && read->name == x;
}

}  // namespace duru
