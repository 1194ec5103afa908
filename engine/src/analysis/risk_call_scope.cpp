// The local-scope walk of the intraday filled-orders risk rule.
#include "analysis/risk_call_scope.hpp"

#include "analysis/program_walkers.hpp"

namespace duru {
namespace {

// Two mutually recursive walks, one over statements and one over expressions, pass down a single
// flag saying whether the current position is local, and stop at the first refusal. The Program
// overload applies the version gate and starts with the flag off. Entering a body or a block turns
// the flag on, and nothing deeper turns it off again.
constexpr const char* kRiskCall = "strategy.risk.max_intraday_filled_orders";

}  // namespace

Status expr_risk_call_scope(const Expression& expr, bool in_local) {
  if (const auto* call = expr.get_if<Call>()) {
    // An empty optional compares unequal to the name, so a callee without name text is not refused
    // here and its subexpressions are still walked.
    if (in_local && expression_name_text(*call->callee) == kRiskCall) {
      return EngineError(
          "Duru scope error: Cannot use strategy.risk.max_intraday_filled_orders in local scope");
    }
  }
  // A block is local even as the value of a top-level assignment, so the flag becomes true
  // whatever the caller passed.
  if (const auto* block = expr.get_if<Block>()) return check_risk_call_scope(block->statements, true);
  Status found;
  any_flat_subexpression(expr, [&](const Expression& sub) {
    found = expr_risk_call_scope(sub, in_local);
    // Returning true ends the walk at the first failure; otherwise a later sibling's success would
    // overwrite the error in `found`.
    return !found.ok();
  });
  return found;
}

Status check_risk_call_scope(const std::vector<Statement>& statements, bool in_local) {
  for (const Statement& stmt : statements) {
    // There is no default case, so a statement kind without its own case would pass unchecked.
    switch (stmt.kind()) {
      case StmtKind::Assign:
        DURU_TRY(expr_risk_call_scope(stmt.as<Assign>().value, in_local));
        break;
      case StmtKind::TupleAssign:
        DURU_TRY(expr_risk_call_scope(stmt.as<TupleAssign>().value, in_local));
        break;
      case StmtKind::If: {
        const If& i = stmt.as<If>();
        // The condition belongs to the surrounding scope and keeps the flag; only the two branches
        // are local. At top level a risk call in the condition passes, while the same call in
        // either branch is refused.
        DURU_TRY(expr_risk_call_scope(i.condition, in_local));
        DURU_TRY(check_risk_call_scope(i.then_body, true));
        DURU_TRY(check_risk_call_scope(i.else_body, true));
        break;
      }
      case StmtKind::For: {
        const For& f = stmt.as<For>();
        DURU_TRY(expr_risk_call_scope(f.from, in_local));
        DURU_TRY(expr_risk_call_scope(f.to, in_local));
        DURU_TRY(expr_risk_call_scope(f.step, in_local));
        DURU_TRY(check_risk_call_scope(f.body, true));
        break;
      }
      case StmtKind::ForIn:
        DURU_TRY(expr_risk_call_scope(stmt.as<ForIn>().iterable, in_local));
        DURU_TRY(check_risk_call_scope(stmt.as<ForIn>().body, true));
        break;
      case StmtKind::While:
        DURU_TRY(expr_risk_call_scope(stmt.as<While>().condition, in_local));
        DURU_TRY(check_risk_call_scope(stmt.as<While>().body, true));
        break;
      case StmtKind::EnumDecl:
        for (const EnumMember& m : stmt.as<EnumDecl>().members)
          DURU_TRY(expr_risk_call_scope(m.value, in_local));
        break;
      case StmtKind::TypeDecl:
        // Field defaults count as local even when the type is declared at top level, unlike enum
        // member values, which keep the surrounding flag.
        for (const TypeField& f : stmt.as<TypeDecl>().fields) {
          if (f.default_value) DURU_TRY(expr_risk_call_scope(*f.default_value, true));
        }
        break;
      case StmtKind::FunctionDecl: {
        const FunctionDecl& f = stmt.as<FunctionDecl>();
        // Parameter defaults are treated like the function body, so a risk call there is refused
        // too.
        for (const Parameter& p : f.parameters) {
          if (p.default_value) DURU_TRY(expr_risk_call_scope(*p.default_value, true));
        }
        DURU_TRY(check_risk_call_scope(f.body, true));
        break;
      }
      case StmtKind::ExprStmt:
        DURU_TRY(expr_risk_call_scope(stmt.as<ExprStmt>().expression, in_local));
        break;
      case StmtKind::Break:
      case StmtKind::Continue:
        break;
    }
  }
  return {};
}

Status check_risk_call_scope(const Program& program) {
  // The presence test must come first, since dereferencing an empty version is undefined.
  if (!program.version || *program.version < 5) return {};
  return check_risk_call_scope(program.statements, false);
}

}  // namespace duru
