// Read-only walks over a parsed program: sub-expressions, declaration tables and the steps of the name
// closures.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "support/name_set.hpp"
#include "syntax/ast.hpp"
#include "syntax/chain_operands.hpp"
#include "analysis/program_scan.hpp"

namespace duru {

// Calls `fn` on each direct sub-expression of `expr`, in order, until one call returns true; says whether one
// did. A block's statements are not sub-expressions.
template <class Fn>
bool any_subexpression(const Expression& expr, Fn&& fn) {
  switch (expr.kind()) {
    case ExprKind::TupleLiteral:
      for (const Expression& element : expr.as<TupleLiteral>().elements) {
        if (fn(element)) return true;
      }
      return false;
    case ExprKind::Call: {
      const Call& call = expr.as<Call>();
      if (fn(*call.callee)) return true;
      for (const CallArg& arg : call.args) {
        if (fn(*arg.value)) return true;
      }
      return false;
    }
    case ExprKind::Member:
      return fn(*expr.as<Member>().object);
    case ExprKind::Index:
      return fn(*expr.as<Index>().base) || fn(*expr.as<Index>().offset);
    case ExprKind::Unary:
      return fn(*expr.as<Unary>().operand);
    case ExprKind::Conditional: {
      const Conditional& c = expr.as<Conditional>();
      return fn(*c.condition) || fn(*c.then_value) || fn(*c.else_value);
    }
    case ExprKind::Binary:
      return fn(*expr.as<Binary>().left) || fn(*expr.as<Binary>().right);
    default:
      return false;
  }
}

// `any_subexpression` that takes a flat chain (see `chain_link`) as one node: for a binary or conditional node,
// the operands of the whole chain that starts there, in order, and never the chain's own nodes. For walks that
// do nothing at those nodes themselves, so that a chain of any length costs them no recursion.
template <class Fn>
bool any_flat_subexpression(const Expression& expr, Fn&& fn) {
  if (chain_link(expr)) return any_chain_operand(expr, fn);
  return any_subexpression(expr, fn);
}

// Calls `on_expr` on each expression directly inside `stmt` and `on_body` on each statement list directly
// inside it, in the walkers' one order (value; condition, then-branch, else-branch; loop bounds or iterable,
// then body; member values; field and parameter defaults present, then body; expression), until one call
// returns true; says whether one did. Names, type texts and flags are the caller's to read.
template <class ExprFn, class BodyFn>
bool any_statement_part(const Statement& stmt, ExprFn&& on_expr, BodyFn&& on_body) {
  switch (stmt.kind()) {
    case StmtKind::Assign:
      return on_expr(stmt.as<Assign>().value);
    case StmtKind::TupleAssign:
      return on_expr(stmt.as<TupleAssign>().value);
    case StmtKind::If: {
      const If& i = stmt.as<If>();
      return on_expr(i.condition) || on_body(i.then_body) || on_body(i.else_body);
    }
    case StmtKind::For: {
      const For& f = stmt.as<For>();
      return on_expr(f.from) || on_expr(f.to) || on_expr(f.step) || on_body(f.body);
    }
    case StmtKind::ForIn:
      return on_expr(stmt.as<ForIn>().iterable) || on_body(stmt.as<ForIn>().body);
    case StmtKind::While:
      return on_expr(stmt.as<While>().condition) || on_body(stmt.as<While>().body);
    case StmtKind::EnumDecl:
      for (const EnumMember& m : stmt.as<EnumDecl>().members) {
        if (on_expr(m.value)) return true;
      }
      return false;
    case StmtKind::TypeDecl:
      for (const TypeField& f : stmt.as<TypeDecl>().fields) {
        if (f.default_value && on_expr(*f.default_value)) return true;
      }
      return false;
    case StmtKind::FunctionDecl: {
      const FunctionDecl& f = stmt.as<FunctionDecl>();
      for (const Parameter& p : f.parameters) {
        if (p.default_value && on_expr(*p.default_value)) return true;
      }
      return on_body(f.body);
    }
    case StmtKind::ExprStmt:
      return on_expr(stmt.as<ExprStmt>().expression);
    case StmtKind::Break:
    case StmtKind::Continue:
      return false;
  }
  return false;
}

// The direct sub-expressions of `expr`, in the order `any_subexpression` visits them.
std::vector<const Expression*> collect_subexpressions(const Expression& expr);

// Declaration counts per name; scratch data of the program scan.
using DeclarationCounts = NameMap<std::uint32_t>;

// Adds the statements' declarations (outside function bodies and block expressions) to the scan's
// declared names, assigned values and functions, and counts them.
void collect_declaration_tables(const std::vector<Statement>& statements, ProgramScan& scan,
                                DeclarationCounts& counts);

// One step of the static-name closure: a plain declaration, not yet in `static_names`, whose value is built
// from names of the set and does not depend on the symbol or the timeframe.
bool declares_static_value(const NameSet& static_names, std::string_view name,
                           const UniqueDeclaration& declaration);

// One step of the source-input closure: a name, not yet in `source_input_names`, that is assigned a
// source-input call (not shadowed by a user function of the callee's name) or a member of the set.
bool declares_source_input(const NameMap<std::vector<FunctionDecl>>& functions,
                           const NameSet& source_input_names, const Program& program, std::string_view name,
                           const std::vector<Expression>& values);

}  // namespace duru
