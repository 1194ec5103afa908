// syminfo.type / syminfo.timezone renaming and the chart-timezone dependency.
#include "analysis/syminfo_timezone_rewrite.hpp"

#include <variant>

#include "syntax/chain_operands.hpp"

namespace duru {

namespace {

// Timezone dependency is answered by reusing the instrument-type analysis on a renamed tree:
// `syminfo.timezone` takes the name `syminfo.type`, and the real `syminfo.type` moves to a
// placeholder so that it no longer counts. TreeRewrite applies this renaming in place to every
// path it reaches. analyze_chart_timezone builds the analysis from a renamed copy of the program,
// and depends_on_chart_timezone renames each uncached query the same way, so both sides speak the
// same names.
struct TreeRewrite {
  void expression(Expression& e) {
    // A chain's nodes hold no path: only its operands are walked, along the chain in a loop.
    if (chain_link(e)) {
      // Returning false keeps the walk going, so every operand is rewritten.
      any_chain_operand(e, [this](Expression& operand) {
        expression(operand);
        return false;
      });
      return;
    }
    rewrite_syminfo_type_timezone(e);
    std::visit([this](auto& node) { children(node); }, e.node);
  }
  void statements(std::vector<Statement>& list) {
    for (Statement& s : list) std::visit([this](auto& node) { statement(node); }, s.node);
  }

  // This catch-all accepts any expression node without its own overload, so a new node kind with
  // children would be skipped silently. The `statement` overloads have no such fallback, and a new
  // statement kind fails to compile until it gets one.
  template <class Leaf>
  void children(Leaf&) {}
  void children(TupleLiteral& n) {
    for (Expression& element : n.elements) expression(element);
  }
  void children(Block& n) { statements(n.statements); }
  void children(Call& n) {
    expression(*n.callee);
    for (CallArg& arg : n.args) expression(*arg.value);
  }
  void children(Member& n) { expression(*n.object); }
  void children(Index& n) {
    expression(*n.base);
    expression(*n.offset);
  }
  void children(Unary& n) { expression(*n.operand); }

  void statement(Assign& s) { expression(s.value); }
  void statement(TupleAssign& s) { expression(s.value); }
  void statement(If& s) {
    expression(s.condition);
    statements(s.then_body);
    statements(s.else_body);
  }
  void statement(For& s) {
    expression(s.from);
    expression(s.to);
    expression(s.step);
    statements(s.body);
  }
  void statement(ForIn& s) {
    expression(s.iterable);
    statements(s.body);
  }
  void statement(While& s) {
    expression(s.condition);
    statements(s.body);
  }
  void statement(Break&) {}
  void statement(Continue&) {}
  void statement(EnumDecl& s) {
    for (EnumMember& member : s.members) expression(member.value);
  }
  void statement(TypeDecl& s) {
    for (TypeField& field : s.fields)
      if (field.default_value) expression(*field.default_value);
  }
  void statement(FunctionDecl& s) {
    for (Parameter& p : s.parameters)
      if (p.default_value) expression(*p.default_value);
    statements(s.body);
  }
  void statement(ExprStmt& s) { expression(s.expression); }
};

}  // namespace

// Only the second segment changes, and later ones stay. The renaming must run once per tree: a
// first pass turns `syminfo.timezone` into `syminfo.type`, and a second would turn that into the
// placeholder and lose the dependency.
void rewrite_syminfo_type_timezone(Expression& expression) {
  auto* path = expression.get_if<Path>();
  if (!path || path->segments.size() < 2 || path->segments[0] != "syminfo") return;
  std::string& second = path->segments[1];
  if (second == "type")
    second = "__not_timezone";
  else if (second == "timezone")
    second = "type";
}

void rewrite_syminfo_timezone_tree(Expression& expression) { TreeRewrite{}.expression(expression); }
void rewrite_syminfo_timezone_tree(std::vector<Statement>& statements) { TreeRewrite{}.statements(statements); }

DependencyAnalysis analyze_chart_timezone(const Program& program) {
  Program copy;
  // The renaming edits in place, so it works on a separate Program. Only the declaration arguments
  // and statements are carried over; the other fields keep their defaults.
  copy.declaration_args = program.declaration_args;
  copy.statements = program.statements;
  for (CallArg& arg : copy.declaration_args) rewrite_syminfo_timezone_tree(*arg.value);
  rewrite_syminfo_timezone_tree(copy.statements);
  return analyze_chart_instrument_type(copy);
}

bool depends_on_chart_timezone(std::optional<DependencyAnalysis>& analysis, const Expression& expression) {
  // Without an analysis the answer is false, that is, no dependency.
  if (!analysis) return false;
  // The copy keeps the expression's id, so the analysis's own memo answers every later query.
  if (auto cached = analysis->node_cache.find(expression.id); cached != analysis->node_cache.end())
    return cached->second;
  // On a cache miss the query needs the same renaming as the analysed program. Left as it was,
  // `syminfo.type` would be taken for the timezone and `syminfo.timezone` would not be recognised.
  Expression copy = expression;
  rewrite_syminfo_timezone_tree(copy);
  return depends_on_marked_dependency(*analysis, copy);
}

}  // namespace duru
