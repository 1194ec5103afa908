// The closed-trades loop analysis.
#include "strategy/closed_trades_loop_analysis.hpp"

#include <cmath>
#include <set>
#include <string>

#include "analysis/closed_trade_calls.hpp"
#include "syntax/chain_operands.hpp"

namespace duru {

namespace {

// Decides from the syntax tree whether a for loop can be replayed, and which names it takes in and
// gives out. LoopCheck walks the bounds and then the body, collecting names and noting reads of
// the closed trades; a construct it does not accept ends the analysis with no result. Only a loop
// that passes is tested for continuing over new trades, by the form of its bounds and by
// IncrementalCheck on its body.
bool is_closed_trade_count(const Expression& x) {
  if (!x.is<Path>()) return false;
  const auto& s = x.as<Path>().segments;
  return s.size() == 2 && s[0] == "strategy" && s[1] == "closedtrades";
}

// None for a callee that is not a plain or dotted name, which both checks treat as a refusal.
std::optional<std::string> callee_name(const Call& call) {
  if (!call.callee->is<Identifier>() && !call.callee->is<Path>()) return std::nullopt;
  return expression_name_text(*call.callee);
}

// Only a literal matches; an expression that works out to the same value does not.
bool number_near(const Expression& x, double v) {
  return x.is<NumberLiteral>() && std::fabs(x.as<NumberLiteral>().value - v) <= 1e-12;
}

// The names read, written and declared by the loop, and whether the closed trades are read.
class LoopCheck {
 public:
  std::set<std::string> reads, writes;
  bool reads_trades = false;

  bool expression(const Expression& x, const std::set<std::string>& locals) {
    switch (x.kind()) {
      case ExprKind::NumberLiteral:
      case ExprKind::StringLiteral:
      case ExprKind::BoolLiteral:
      case ExprKind::NaLiteral:
        return true;
      case ExprKind::TupleLiteral:
        for (const Expression& e : x.as<TupleLiteral>().elements)
          if (!expression(e, locals)) return false;
        return true;
      case ExprKind::Identifier: {
        const std::string& name = x.as<Identifier>().name;
        // A name the loop has already set on this path is not an input.
        if (!locals.contains(name)) reads.insert(name);
        return true;
      }
      case ExprKind::Path:
        // The closed-trade count is the one dotted name accepted, since the value of another could
        // change while the closed trades stay the same.
        if (!is_closed_trade_count(x)) return false;
        reads_trades = true;
        return true;
      case ExprKind::Call: {
        const Call& call = x.as<Call>();
        std::optional<std::string> name = callee_name(call);
        if (!name || !is_reusable_call(*name)) return false;
        if (is_closed_trade_accessor(*name)) reads_trades = true;
        for (const CallArg& a : call.args)
          if (!expression(*a.value, locals)) return false;
        return true;
      }
      case ExprKind::Unary:
        return expression(*x.as<Unary>().operand, locals);
      case ExprKind::Conditional:
      case ExprKind::Binary:
        // The two negations turn "some operand is refused" into "every operand is accepted".
        return !any_chain_operand(x, [&](const Expression& operand) { return !expression(operand, locals); });
      default:
        return false;
    }
  }

  // The locals are passed by value, so a name assigned inside an if branch is local to that branch
  // only. If x is set in a branch and read after the if, it counts as an input as well as an
  // output, because the branch may not have run.
  bool statements(const std::vector<Statement>& list, std::set<std::string> locals) {
    for (const Statement& s : list) {
      if (const auto* a = s.get_if<Assign>()) {
        // The value is checked before the target becomes local: in sum := sum + 1 the name sum is
        // both read from outside and written.
        if (a->target.is_field_path() || a->is_var || !expression(a->value, locals)) return false;
        locals.insert(a->target.segments[0]);
        writes.insert(a->target.segments[0]);
      } else if (const auto* i = s.get_if<If>()) {
        if (!expression(i->condition, locals) || !statements(i->then_body, locals) ||
            !statements(i->else_body, locals))
          return false;
      } else if (const auto* e = s.get_if<ExprStmt>()) {
        if (!expression(e->expression, locals)) return false;
      } else {
        return false;
      }
    }
    return true;
  }
};

// The incremental test: the closed trades are reached only through the loop variable.
class IncrementalCheck {
 public:
  explicit IncrementalCheck(const std::string& variable) : variable_(variable) {}

  bool expression(const Expression& x) const {
    switch (x.kind()) {
      case ExprKind::NumberLiteral:
      case ExprKind::StringLiteral:
      case ExprKind::BoolLiteral:
      case ExprKind::NaLiteral:
      // Names need no test here, because LoopCheck has already recorded the outside ones as
      // inputs.
      case ExprKind::Identifier:
        return true;
      case ExprKind::TupleLiteral:
        for (const Expression& e : x.as<TupleLiteral>().elements)
          if (!expression(e)) return false;
        return true;
      case ExprKind::Path:
        // The count changes with each new closed trade, so iterations already run could come out
        // differently if the body used it.
        return !is_closed_trade_count(x);
      case ExprKind::Call: {
        const Call& call = x.as<Call>();
        std::optional<std::string> name = callee_name(call);
        if (!name || !is_reusable_call(*name)) return false;
        if (is_closed_trade_accessor(*name)) {
          if (call.args.empty()) return false;
          const Expression& first = *call.args[0].value;
          // The trade index must be the loop variable itself; i - 1 is refused, as is a call
          // without arguments.
          return first.is<Identifier>() && first.as<Identifier>().name == variable_;
        }
        for (const CallArg& a : call.args)
          if (!expression(*a.value)) return false;
        return true;
      }
      case ExprKind::Unary:
        return expression(*x.as<Unary>().operand);
      case ExprKind::Conditional:
      case ExprKind::Binary:
        return !any_chain_operand(x, [&](const Expression& operand) { return !expression(operand); });
      default:
        return false;
    }
  }

  bool statements(const std::vector<Statement>& list) const {
    for (const Statement& s : list) {
      if (const auto* a = s.get_if<Assign>()) {
        if (a->target.is_field_path() || a->is_var || !expression(a->value)) return false;
      } else if (const auto* i = s.get_if<If>()) {
        if (!expression(i->condition) || !statements(i->then_body) || !statements(i->else_body)) return false;
      } else if (const auto* e = s.get_if<ExprStmt>()) {
        if (!expression(e->expression)) return false;
      } else {
        return false;
      }
    }
    return true;
  }

 private:
  // A reference, so the string given to the constructor must outlive the check.
  const std::string& variable_;
};

// Accepts only bounds of the form 0 to strategy.closedtrades - 1 with step 1. Five closed trades
// give iterations 0 to 4, and two more only add 5 and 6 at the end.
bool has_incremental_shape(const For& loop) {
  if (!number_near(loop.from, 0) || !number_near(loop.step, 1) || !loop.to.is<Binary>()) return false;
  const Binary& to = loop.to.as<Binary>();
  return to.op == BinaryOp::Sub && is_closed_trade_count(*to.left) && number_near(*to.right, 1);
}

}  // namespace

std::optional<ClosedTradesLoopAnalysis> analyze_closed_trades_loop(const For& loop) {
  LoopCheck check;
  const std::set<std::string> none;
  // The bounds are checked with no locals, so a name in them that equals the loop variable counts
  // as an input.
  if (!check.expression(loop.from, none) || !check.expression(loop.to, none) || !check.expression(loop.step, none))
    return std::nullopt;
  std::set<std::string> locals{loop.variable};
  check.writes.insert(loop.variable);
  // Reading the count in a bound is enough to pass the second test.
  if (!check.statements(loop.body, locals) || !check.reads_trades) return std::nullopt;
  ClosedTradesLoopAnalysis out;
  // A std::set iterates in order, which gives the sorted lists.
  out.inputs.assign(check.reads.begin(), check.reads.end());
  out.outputs.assign(check.writes.begin(), check.writes.end());
  // A loop that fails this test is still returned, and can be replayed but not continued.
  out.incremental = has_incremental_shape(loop) && IncrementalCheck(loop.variable).statements(loop.body);
  return out;
}

}  // namespace duru
