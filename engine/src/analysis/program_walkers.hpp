// Read-only walks over a parsed program: sub-expressions, declaration tables and the steps of the name
// closures.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "support/name_set.hpp"
#include "syntax/ast.hpp"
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
