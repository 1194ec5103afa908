// The static request pass.
#include "requests/planning/static_request_pass.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "analysis/analysis_nesting.hpp"
#include "analysis/call_binding.hpp"
#include "builtins/core/builtin_call.hpp"
#include "collections/array_access.hpp"
#include "interpreter/operators.hpp"
#include "requests/footprint_requests.hpp"
#include "requests/planning_predicates.hpp"
#include "requests/request_arguments.hpp"
#include "support/name_set.hpp"
#include "values/array_value.hpp"
#include "values/coercions.hpp"

namespace duru {
namespace {

// A value known without running the script; nothing when unknown.
using StaticValue = std::optional<Value>;
using StaticScope = NameMap<StaticValue>;

// A call walks the body on a copy of this scope, not on the caller's, so names first assigned
// below the declaration are unknown inside it. The decl pointer refers into the program, which
// must outlive the planner.
struct StaticFunction {
  const FunctionDecl* decl = nullptr;
  StaticScope scope;  // the scope as it was where the declaration was walked
};

// Arrays and tuples are not scalars, while na is one: an array.from list holding na can still be
// known.
bool is_scalar(const Value& v) {
  return v.is_number() || v.is_bool() || v.is_string() || v.is_na();
}

// A value that does not convert to bool counts as undecided, the same as an unknown one, so
// callers need only one fallback.
std::optional<bool> decided(const StaticValue& v) {
  if (!v) return std::nullopt;
  Result<bool> b = to_bool(*v);
  if (!b) return std::nullopt;
  return *b;
}

std::optional<double> number_of(const StaticValue& v) {
  if (!v) return std::nullopt;
  Result<double> d = to_number(*v);
  if (!d) return std::nullopt;
  return *d;
}

// The larger (or smaller) of two numbers, a NaN on one side giving the other.
double fold_ignoring_nan(double kept, double next, bool max) {
  // When both are NaN the result is NaN, since the first test hands back the other NaN.
  if (std::isnan(kept)) return next;
  if (std::isnan(next)) return kept;
  return max ? std::fmax(kept, next) : std::fmin(kept, next);
}

// Rebinds to unknown every name that a := in the list (and in the branches and loop bodies inside it) may
// have changed, when the scope already holds it.
void forget_reassigned(const std::vector<Statement>& statements, StaticScope& scope) {
  for (const Statement& stmt : statements) {
    switch (stmt.kind()) {
      case StmtKind::Assign: {
        const Assign& a = stmt.as<Assign>();
        // A plain = inside a branch or loop makes a name local to that body, so only := can reach
        // the outer scope. Assigning a field leaves the name's own binding in place.
        if (!a.reassign || a.target.is_field_path()) break;
        if (auto it = scope.find(a.target.segments.front()); it != scope.end()) it->second.reset();
        break;
      }
      case StmtKind::If:
        forget_reassigned(stmt.as<If>().then_body, scope);
        forget_reassigned(stmt.as<If>().else_body, scope);
        break;
      case StmtKind::For: forget_reassigned(stmt.as<For>().body, scope); break;
      case StmtKind::ForIn: forget_reassigned(stmt.as<ForIn>().body, scope); break;
      case StmtKind::While: forget_reassigned(stmt.as<While>().body, scope); break;
      default: break;
    }
  }
}

// Walks the program once in source order, carrying a scope of known values, and records the
// request calls whose arguments it can evaluate. statement and eval call each other; an unknown
// value is an empty optional and spreads through whatever uses it. Branches and loop bodies run on
// copies of the scope, after which forget_reassigned clears the names they may have changed. Calls
// to user functions are inlined by walking their bodies. Whatever cannot be followed sets
// result_.unresolved, which lets the caller decide on a chronological replay.
class StaticPlanner {
 public:
  StaticPlanner(const Program& program, std::string_view chart_symbol, std::string_view chart_timeframe,
                const DivisionAnalysis& division, std::uint64_t work_budget)
      : work_budget_(work_budget),
        chart_symbol_(chart_symbol),
        chart_timeframe_(chart_timeframe),
        division_(division),
        reassigned_(collect_reassigned_names(program)),
        arrays_(program_uses_static_calls(program)) {}

  // The result is moved out, so a planner serves for one run.
  StaticPassResult run(const Program& program) {
    StaticScope scope;
    walk(program.statements, scope);
    return std::move(result_);
  }

 private:
  // The value of the last statement is the value of the list, which is how function bodies, blocks
  // and if branches yield theirs. An empty list gives unknown.
  StaticValue walk(const std::vector<Statement>& statements, StaticScope& scope) {
    StaticValue last;
    for (const Statement& stmt : statements) last = statement(stmt, scope);
    return last;
  }

  // Assignments made in the copy are lost on return, so names of the outer scope keep their old
  // values until the caller forgets them.
  StaticValue walk_copy(const std::vector<Statement>& statements, const StaticScope& scope) {
    StaticScope copy = copy_of(scope);
    return walk(statements, copy);
  }

  // Every node visited and every scope entry copied costs one unit of the work budget; once it is spent the
  // pass stops following anything (inlined calls that fan out would otherwise take exponential time).
  bool spend(std::uint64_t units) {
    if (work_budget_ < units) {
      // Zeroing the rest makes the stop final: with 3 units left, a refused copy of 5 entries also
      // refuses the next single node, instead of letting the walk go on in small steps.
      work_budget_ = 0;
      return false;
    }
    work_budget_ -= units;
    return true;
  }

  // Once the budget is gone the walk continues on an empty scope, in which every name is unknown,
  // and the pass is marked unresolved.
  StaticScope copy_of(const StaticScope& scope) {
    if (!spend(scope.size())) {
      cut();
      return StaticScope();
    }
    return scope;
  }

  StaticValue statement(const Statement& stmt, StaticScope& scope) {
    WalkLevel level(depth_);
    if (depth_ > kMaxAnalysisNesting || !spend(1)) return cut();
    switch (stmt.kind()) {
      case StmtKind::Assign: {
        const Assign& a = stmt.as<Assign>();
        StaticValue v = eval(a.value, scope);
        // Unknown results are stored as well, so they replace an earlier known value. Without
        // this, tf = "D" followed by tf := something unknown would still read as "D".
        if (!a.target.is_field_path()) scope[a.target.segments.front()] = v;
        return v;
      }
      case StmtKind::TupleAssign: {
        const TupleAssign& t = stmt.as<TupleAssign>();
        StaticValue v = eval(t.value, scope);
        // If the value is not a known tuple, or has fewer items than there are names, the names
        // left over become unknown instead of keeping older values. Skipped positions have no name
        // and bind nothing.
        const std::vector<Value>* items = v && v->is(ValueKind::Tuple) ? &v->tuple_items() : nullptr;
        for (std::size_t i = 0; i < t.names.size(); ++i) {
          if (!t.names[i]) continue;
          scope[*t.names[i]] = items && items->size() > i ? StaticValue((*items)[i]) : StaticValue();
        }
        return v;
      }
      case StmtKind::If: {
        const If& i = stmt.as<If>();
        const std::optional<bool> cond = decided(eval(i.condition, scope));
        StaticValue v;
        // A decided condition walks just the branch taken and yields its value. Otherwise both
        // branches are walked for the request calls they hold, and the value stays unknown.
        if (cond) {
          v = walk_copy(*cond ? i.then_body : i.else_body, scope);
        } else {
          walk_copy(i.then_body, scope);
          walk_copy(i.else_body, scope);
        }
        // This happens even when the condition was decided, because the branch wrote only to its
        // copy. After tf = "D" and a taken branch with tf := "60", tf is unknown, not "D".
        forget_reassigned(i.then_body, scope);
        forget_reassigned(i.else_body, scope);
        return v;
      }
      case StmtKind::For: {
        const For& f = stmt.as<For>();
        eval(f.from, scope);
        eval(f.to, scope);
        eval(f.step, scope);
        StaticScope body = copy_of(scope);
        // The body is walked once for the whole loop, so the counter has to stay unknown: no
        // single value would hold for every iteration.
        body[f.variable] = std::nullopt;
        walk(f.body, body);
        forget_reassigned(f.body, scope);
        return std::nullopt;
      }
      case StmtKind::ForIn: for_in(stmt.as<ForIn>(), scope); return std::nullopt;
      case StmtKind::While: {
        const While& w = stmt.as<While>();
        // Only a condition known to be false skips the body; an undecided one might let it run, so
        // its requests are still looked for.
        if (decided(eval(w.condition, scope)) != std::optional<bool>(false)) walk_copy(w.body, scope);
        forget_reassigned(w.body, scope);
        return std::nullopt;
      }
      case StmtKind::FunctionDecl: {
        const FunctionDecl& f = stmt.as<FunctionDecl>();
        // Overloads gather under one name, and call inlines a function only when its list has
        // exactly one entry. The scope is copied at this point to fix what the body can see.
        if (!f.is_method) functions_[f.name].push_back(StaticFunction{&f, scope});
        return std::nullopt;
      }
      case StmtKind::ExprStmt: return eval(stmt.as<ExprStmt>().expression, scope);
      case StmtKind::Break:
      case StmtKind::Continue:
      case StmtKind::EnumDecl:
      case StmtKind::TypeDecl: return std::nullopt;
    }
    return std::nullopt;
  }

  void for_in(const ForIn& f, StaticScope& scope) {
    const StaticValue iterable = eval(f.iterable, scope);
    // Taken after the iterable was evaluated, so a request left unresolved in the iterable itself
    // survives the reset further down.
    const bool unresolved_before = result_.unresolved;
    {
      StaticScope body = copy_of(scope);
      body[f.item] = std::nullopt;
      if (f.index) body[*f.index] = std::nullopt;
      walk(f.body, body);
    }
    std::vector<Value> unrolled;
    // A known array value is unrolled directly. Otherwise a literal array.from call still works if
    // its arguments are all known scalars, which also serves programs for which arrays_ is false.
    if (arrays_ && iterable && iterable->is(ValueKind::Array)) {
      for (const Value& v : array_elements_ref(iterable->array())) unrolled.push_back(v);
    } else if (const Call* call = f.iterable.get_if<Call>();
               call && expression_name_text(*call->callee) == std::optional<std::string>("array.from")) {
      std::optional<std::vector<Value>> scalars = static_scalars(call->args, scope);
      if (scalars) unrolled = std::move(*scalars);
    }
    // With nothing to unroll, the walk with the unknown item stands, along with whatever it left
    // unresolved.
    if (!unrolled.empty()) {
      // The first walk saw the item unknown; the unrolled walks decide what stays unresolved.
      result_.unresolved = unresolved_before;
      for (std::size_t k = 0; k < unrolled.size(); ++k) {
        // The unroll budget is shared by all loops of the run, nested and inlined ones included.
        // Elements left over when it runs out were not walked with their values, so the pass must
        // count as unresolved.
        if (unroll_budget_ == 0) {
          result_.unresolved = true;
          break;
        }
        --unroll_budget_;
        StaticScope body = copy_of(scope);
        body[f.item] = unrolled[k];
        // The index counts from 0, so a loop over "D" and "W" walks its body with 0 and "D", then
        // with 1 and "W", and a request on the item yields two keys.
        if (f.index) body[*f.index] = Value::number(static_cast<double>(k));
        walk(f.body, body);
      }
    }
    forget_reassigned(f.body, scope);
  }

  // The loop does not stop at the first unknown argument, because evaluating the later ones may
  // record request calls inside them. The list is given whole or not at all, since a partial one
  // would shift the indices.
  std::optional<std::vector<Value>> static_scalars(const std::vector<CallArg>& args, StaticScope& scope) {
    std::vector<Value> values;
    bool all = true;
    for (const CallArg& arg : args) {
      StaticValue v = eval(*arg.value, scope);
      if (v && is_scalar(*v))
        values.push_back(std::move(*v));
      else
        all = false;
    }
    if (!all) return std::nullopt;
    return values;
  }

  StaticValue eval(const Expression& expr, StaticScope& scope) {
    WalkLevel level(depth_);
    if (depth_ > kMaxAnalysisNesting || !spend(1)) return cut();
    switch (expr.kind()) {
      case ExprKind::NumberLiteral: return Value::number(expr.as<NumberLiteral>().value);
      case ExprKind::StringLiteral: return Value::string(expr.as<StringLiteral>().value);
      case ExprKind::BoolLiteral: return Value::boolean(expr.as<BoolLiteral>().value);
      case ExprKind::NaLiteral: return Value::na();
      // Every element is evaluated even after one proved unknown, so that requests in later
      // elements are found. One unknown element makes the whole tuple unknown.
      case ExprKind::TupleLiteral: {
        std::vector<Value> items;
        bool known = true;
        for (const Expression& e : expr.as<TupleLiteral>().elements) {
          StaticValue v = eval(e, scope);
          if (v)
            items.push_back(std::move(*v));
          else
            known = false;
        }
        if (!known) return std::nullopt;
        return Value::tuple(std::move(items));
      }
      case ExprKind::Block: return walk_copy(expr.as<Block>().statements, scope);
      case ExprKind::Identifier: {
        const std::string& name = expr.as<Identifier>().name;
        auto it = scope.find(name);
        if (it == scope.end() || !it->second) return std::nullopt;
        // reassigned_ is collected from the whole program before the walk starts, so an array
        // under such a name is unknown even ahead of the reassignment. Scalars are still returned,
        // as the scope tracks them in order.
        if (it->second->is(ValueKind::Array) && reassigned_.count(name) != 0) return std::nullopt;
        return it->second;
      }
      case ExprKind::Path: {
        const std::optional<std::string> name = expression_name_text(expr);
        // These two are the only built-in paths with a value here, and both come from the chart
        // the planner was given.
        if (name == "syminfo.tickerid") return Value::string(chart_symbol_);
        if (name == "timeframe.period") return Value::string(chart_timeframe_);
        return std::nullopt;
      }
      case ExprKind::Unary: {
        const Unary& u = expr.as<Unary>();
        const StaticValue v = eval(*u.operand, scope);
        if (u.op == UnaryOp::Not) {
          const std::optional<bool> b = decided(v);
          if (!b) return std::nullopt;
          return Value::boolean(!*b);
        }
        const std::optional<double> x = number_of(v);
        if (!x) return std::nullopt;
        // NaN becomes na rather than a negated NaN number.
        return std::isnan(*x) ? Value::na() : Value::number(-*x);
      }
      case ExprKind::Conditional: {
        const Conditional& c = expr.as<Conditional>();
        // With a known condition only the chosen arm is evaluated, so requests in the other arm
        // are not recorded. Otherwise each arm gets its own copy, so neither sees bindings made by
        // the other.
        if (const std::optional<bool> cond = decided(eval(*c.condition, scope)))
          return eval(*cond ? *c.then_value : *c.else_value, scope);
        StaticScope then_scope = copy_of(scope), else_scope = copy_of(scope);
        eval(*c.then_value, then_scope);
        eval(*c.else_value, else_scope);
        return std::nullopt;
      }
      case ExprKind::Binary: return binary(expr, scope);
      case ExprKind::Call: return call(expr, scope);
      case ExprKind::Member:
      case ExprKind::Index: return std::nullopt;
    }
    return std::nullopt;
  }

  StaticValue binary(const Expression& expr, StaticScope& scope) {
    const Binary& b = expr.as<Binary>();
    // Both sides are evaluated before either is tested, so a request on the right is seen even if
    // the left is unknown.
    StaticValue left = eval(*b.left, scope);
    StaticValue right = eval(*b.right, scope);
    if (!left || !right) return std::nullopt;
    // Whether a division is an integer one depends on the node and on the current unit, so this
    // must come before the general operator. 7 / 2 then gives 3 and -7 / 2 gives -3, because trunc
    // rounds towards zero.
    if (b.op == BinaryOp::Div && is_integer_division(division_, unit_, expr.id)) {
      const std::optional<double> l = number_of(left), r = number_of(right);
      if (!l || !r) return std::nullopt;
      return Value::number(std::trunc(*l / *r));
    }
    Result<Value> v = binary_op_values(b.op, std::move(*left), std::move(*right));
    if (!v) return std::nullopt;
    return std::move(*v);
  }

  StaticValue call(const Expression& expr, StaticScope& scope) {
    const Call& c = expr.as<Call>();
    const std::optional<std::string> name = expression_name_text(*c.callee);
    if (!name) return std::nullopt;
    // This has to precede the prefix test below, which would otherwise match input.source and
    // evaluate its default.
    if (*name == "input.source") return std::nullopt;
    // An input is taken at its default value; without a default it is unknown.
    if (*name == "input" || name->starts_with("input.")) {
      const Expression* defval = find_arg_defval(c.args);
      if (!defval) return std::nullopt;
      return eval(*defval, scope);
    }
    // The call is recorded, but its own result is data that planning does not have, so a value
    // built from it is unknown.
    if (*name == "security" || *name == "request.security") {
      record_request(c.args, RequestForm::Security, scope);
      return std::nullopt;
    }
    if (*name == "request.security_lower_tf") {
      record_request(c.args, RequestForm::LowerTf, scope);
      return std::nullopt;
    }
    if (*name == "ticker.heikinashi") return heikinashi(c.args, scope);
    // With several overloads the right body is not known here, and the depth limit bounds nested
    // inlining. Such calls drop to the path below, which still evaluates the arguments and so
    // finds requests in them.
    if (auto it = functions_.find(*name);
        it != functions_.end() && it->second.size() == 1 && call_depth_ < kStaticInlineDepth)
      return user_call(expr.id, *name, c.args, it->second.front(), scope);
    std::vector<StaticValue> args;
    args.reserve(c.args.size());
    for (const CallArg& arg : c.args) args.push_back(eval(*arg.value, scope));
    return builtin(*name, args);
  }

  // The Heikin-Ashi ticker of a known base ticker (the chart's when none or na is given), as the builtin
  // makes it.
  StaticValue heikinashi(const std::vector<CallArg>& args, StaticScope& scope) {
    const Expression* base = positional_arg(args, 0);
    if (!base) return Value::string(heikinashi_ticker(chart_symbol_));
    const StaticValue v = eval(*base, scope);
    if (!v) return std::nullopt;
    if (v->is_string()) return Value::string(heikinashi_ticker(v->as_text()));
    if (v->is_na()) return Value::string(heikinashi_ticker(chart_symbol_));
    return std::nullopt;
  }

  // Arguments are evaluated in the caller's scope and stored by parameter position, so named ones
  // may come in any order. Parameters with neither an argument nor a default stay unknown.
  StaticValue user_call(ExprId call_id, const std::string& name, const std::vector<CallArg>& args,
                        const StaticFunction& function, StaticScope& scope) {
    const FunctionDecl& decl = *function.decl;
    Result<ArgumentBinding> binding = bind_call_arguments(decl, args, false);
    if (!binding) return std::nullopt;
    std::vector<StaticValue> parameters(decl.parameters.size());
    std::vector<bool> given(decl.parameters.size(), false);
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::size_t p = binding->parameter_of(i);
      parameters[p] = eval(*args[i].value, scope);
      given[p] = true;
    }
    for (std::size_t p = 0; p < decl.parameters.size(); ++p)
      if (!given[p] && decl.parameters[p].default_value) parameters[p] = eval(*decl.parameters[p].default_value, scope);
    // A function already being inlined is not entered again, which ends direct and mutual
    // recursion. The arguments were evaluated before this test, so their requests are recorded.
    if (active_.count(name) != 0) return std::nullopt;
    StaticScope callee = copy_of(function.scope);
    // Written after the copy, so a parameter hides an outer name with the same text.
    for (std::size_t p = 0; p < decl.parameters.size(); ++p) callee[decl.parameters[p].name] = parameters[p];
    active_.insert(name);
    const std::size_t unit = unit_;
    // One body can have different integer divisions depending on the call that reaches it, so the
    // unit follows the call. The old unit must be restored afterwards, or the rest of the caller's
    // divisions would be judged by the callee's.
    unit_ = division_unit_for_call(division_, unit, call_id);
    ++call_depth_;
    StaticValue v = walk(decl.body, callee);
    --call_depth_;
    unit_ = unit;
    active_.erase(name);
    return v;
  }

  StaticValue builtin(const std::string& name, const std::vector<StaticValue>& args) {
    if (arrays_ && name == "array.from") {
      std::vector<Value> items;
      for (const StaticValue& v : args) {
        // One argument that is unknown or not a scalar makes the whole array unknown. With no
        // arguments the result is a known, empty array.
        if (!v || !is_scalar(*v)) return std::nullopt;
        items.push_back(*v);
      }
      return make_array_value(std::move(items));
    }
    // Everything below works from the first argument, so an unknown or absent one settles the
    // answer here.
    if (args.empty() || !args.front()) return std::nullopt;
    const Value& first = *args.front();
    if (arrays_ && first.is(ValueKind::Array)) {
      const std::span<const Value> elements = array_elements_ref(first.array());
      if (name == "array.get") {
        const std::optional<double> index = args.size() > 1 ? number_of(args[1]) : std::nullopt;
        // The checks also guard the cast to size_t, which is undefined for NaN, infinite and
        // negative values such as -1. In an array of 2 elements, index 1 gives the second, while 2
        // or 0.5 gives unknown.
        if (!index || !std::isfinite(*index) || *index != std::trunc(*index) || *index < 0) return std::nullopt;
        if (*index >= static_cast<double>(elements.size())) return std::nullopt;
        return elements[static_cast<std::size_t>(*index)];
      }
      if (name == "array.copy") return make_array_value(std::vector<Value>(elements.begin(), elements.end()));
      if (name == "array.size") return Value::number(static_cast<double>(elements.size()));
    }
    if (name == "bool") {
      const std::optional<bool> b = decided(first);
      if (!b) return std::nullopt;
      return Value::boolean(*b);
    }
    if (name == "math.min" || name == "math.max") {
      double folded = 0;
      for (std::size_t i = 0; i < args.size(); ++i) {
        const std::optional<double> x = number_of(args[i]);
        if (!x) return std::nullopt;
        // The first argument seeds the fold, since starting from 0 would give a wrong maximum for
        // negative numbers. With 3, NaN and 5, math.max keeps 3 and ends at 5.
        folded = i == 0 ? *x : fold_ignoring_nan(folded, *x, name == "math.max");
      }
      return Value::number(folded);
    }
    const bool numeric = name == "int" || name == "float" || name == "math.abs" || name == "math.ceil" ||
                         name == "math.floor";
    if (!numeric) return std::nullopt;
    const std::optional<double> x = number_of(first);
    if (!x) return std::nullopt;
    // int cuts towards zero while math.floor rounds down: for -2.5 they give -2 and -3.
    if (name == "int") return Value::number(std::trunc(*x));
    if (name == "float") return Value::number(*x);
    if (name == "math.abs") return Value::number(std::fabs(*x));
    if (name == "math.ceil") return Value::number(std::ceil(*x));
    return Value::number(std::floor(*x));
  }

  // Any argument that is present but not known as the right type sets unresolved and records
  // nothing, so found never holds a half-resolved call. An empty symbol or timeframe string is
  // accepted and stands for the chart's.
  void record_request(const std::vector<CallArg>& args, RequestForm form, StaticScope& scope) {
    const Expression* symbol = find_request_symbol_arg(args);
    const Expression* timeframe = find_request_timeframe_arg(args);
    if (!symbol || !timeframe) return;
    const StaticValue s = eval(*symbol, scope);
    if (!s || !s->is_string()) {
      result_.unresolved = true;
      return;
    }
    const StaticValue t = eval(*timeframe, scope);
    if (!t || !t->is_string()) {
      result_.unresolved = true;
      return;
    }
    // A call that does not pass a count is recorded with the default and marked as not explicit,
    // so by itself it sets no limit for its key.
    std::uint64_t count = kDefaultCalcBarsCount;
    const Expression* count_arg = find_calc_bars_count_arg(args, form);
    if (count_arg) {
      const StaticValue c = eval(*count_arg, scope);
      const std::optional<std::uint64_t> planned =
          c && c->is_number() ? planned_count(c->as_number()) : std::optional<std::uint64_t>();
      if (!planned) {
        result_.unresolved = true;
        return;
      }
      count = *planned;
    }
    const Expression* expression = find_request_expression_arg(args, false);
    if (!expression) return;
    // The expression is not evaluated here; its id alone separates the counts of different request
    // expressions on the same dataset.
    result_.found.record(planned_request_key(s->as_text(), t->as_text(), chart_symbol_, chart_timeframe_),
                         expression->id, count, count_arg != nullptr);
  }

  // A walk too deep to follow: unknown, and what it might have requested stays unresolved.
  StaticValue cut() {
    result_.unresolved = true;
    return std::nullopt;
  }

  std::uint64_t work_budget_;
  // Both chart strings are views, so the caller's text must stay alive for the whole run.
  std::string_view chart_symbol_;
  std::string_view chart_timeframe_;
  const DivisionAnalysis& division_;
  NameSet reassigned_;
  bool arrays_;
  NameMap<std::vector<StaticFunction>> functions_;
  // Names of the functions being inlined at the moment, added and removed around each body walk.
  NameSet active_;
  // Starts at 0 for top-level code and changes only while user_call walks a body.
  std::size_t unit_ = 0;
  unsigned call_depth_ = 0;
  // Counts nested statements and expressions together, inlined bodies included, whereas
  // call_depth_ counts only the inlined calls.
  std::uint32_t depth_ = 0;
  std::uint64_t unroll_budget_ = kStaticUnrollBudget;
  StaticPassResult result_;
};

}  // namespace

// Each call builds its own planner, so budgets, functions and findings do not carry over between
// runs.
StaticPassResult run_static_request_pass(const Program& program, std::string_view chart_symbol,
                                         std::string_view chart_timeframe, const DivisionAnalysis& division,
                                         std::uint64_t work_budget) {
  return StaticPlanner(program, chart_symbol, chart_timeframe, division, work_budget).run(program);
}

}  // namespace duru
