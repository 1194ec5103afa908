// The closed-trades test of a parameterless function body.
#include "analysis/cacheable_function_body.hpp"

#include <string>

#include "analysis/closed_trade_calls.hpp"
#include "syntax/chain_operands.hpp"

namespace duru {

namespace {

// Walks a function body statement by statement and gives up at the first construct it does not
// accept, such as an if, a while, a var or a field assignment. One known-name set and one flag,
// both owned by the caller, are threaded through the whole walk. Names join the set in written
// order, so a read passes only after its assignment. A refused body leaves behind whatever was
// added before the refusal.
class BodyCheck {
 public:
  BodyCheck(NameSet& known, bool& flag) : known_(known), flag_(flag) {}

  bool statements(const std::vector<Statement>& list) {
    for (const Statement& s : list)
      if (!statement(s)) return false;
    return true;
  }

 private:
  bool statement(const Statement& s) {
    if (const auto* a = s.get_if<Assign>()) {
      // The value is checked before the target becomes known, so x = x + 1 is refused unless x was
      // known already.
      if (a->target.is_field_path() || a->is_var || !expression(a->value)) return false;
      known_.insert(a->target.segments[0]);
      return true;
    }
    if (const auto* f = s.get_if<For>()) {
      // The bounds are checked before the loop variable is known, so they cannot read it.
      if (!expression(f->from) || !expression(f->to) || !expression(f->step)) return false;
      known_.insert(f->variable);
      return statements(f->body);
    }
    if (const auto* e = s.get_if<ExprStmt>()) return expression(e->expression);
    return false;
  }

  bool expression(const Expression& x) {
    switch (x.kind()) {
      case ExprKind::NumberLiteral:
      case ExprKind::StringLiteral:
      case ExprKind::BoolLiteral:
      case ExprKind::NaLiteral:
        return true;
      case ExprKind::TupleLiteral:
        for (const Expression& element : x.as<TupleLiteral>().elements)
          if (!expression(element)) return false;
        return true;
      case ExprKind::Identifier:
        return known_.contains(x.as<Identifier>().name);
      case ExprKind::Path: {
        const auto& segments = x.as<Path>().segments;
        // Only the bare two-segment path is accepted here; a longer one passes only as the callee
        // of a listed call.
        if (segments.size() != 2 || segments[0] != "strategy" || segments[1] != "closedtrades") return false;
        flag_ = true;
        return true;
      }
      case ExprKind::Call: {
        const Call& call = x.as<Call>();
        if (!call.callee->is<Identifier>() && !call.callee->is<Path>()) return false;
        std::string name = *expression_name_text(*call.callee);
        if (!is_reusable_call(name)) return false;
        if (is_closed_trade_accessor(name)) flag_ = true;
        for (const CallArg& a : call.args)
          if (!expression(*a.value)) return false;
        return true;
      }
      case ExprKind::Unary:
        return expression(*x.as<Unary>().operand);
      case ExprKind::Conditional:
      case ExprKind::Binary:
        // The predicate is inverted: the search looks for an operand that fails, and finding none
        // means the chain passes.
        return !any_chain_operand(x, [&](const Expression& operand) { return !expression(operand); });
      default:
        return false;
    }
  }

  NameSet& known_;
  bool& flag_;
};

}  // namespace

bool is_cacheable_function_body(const std::vector<Statement>& statements, NameSet& known,
                                bool& reads_closed_trades) {
  BodyCheck check(known, reads_closed_trades);
  // The statements must run first because they set the flag. A body of pure arithmetic passes the
  // walk but is still refused if the flag is false.
  return check.statements(statements) && reads_closed_trades;
}

}  // namespace duru
