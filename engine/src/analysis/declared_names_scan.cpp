// Finding the declared names that input overrides must leave alone, through every nested statement list.
#include "analysis/declared_names_scan.hpp"

#include "analysis/program_walkers.hpp"

namespace duru {
namespace {

// A literal whose id is in `color_literal_ids` is a colour stored as a StringLiteral, so the node
// type alone cannot tell it from quoted text.
bool is_quoted_string(const Expression& value, const std::set<ExprId>& color_literal_ids) {
  return value.is<StringLiteral>() && color_literal_ids.count(value.id) == 0;
}

// Judges one assignment by its own form; duplicates are caught by `note_declared_name`. `x = 5`
// gives false; `x := 5`, `varip x = 5` and `var x = 5` give true; `var s = "a"` gives false.
bool assignment_is_non_constant(const Assign& a, const std::set<ExprId>& color_literal_ids) {
  if (a.reassign || a.is_varip) return true;
  if (a.is_var) {
    // A persistent string that starts as a quoted literal keeps that literal's value for input overrides.
    const bool string_typed = !a.declared_type || *a.declared_type == "string";
    // The exemption does not return false here. It falls through to the qualifier test below, so a
    // quoted var string declared simple is still non-constant.
    if (!(is_quoted_string(a.value, color_literal_ids) && string_typed)) return true;
  }
  return a.qualifier && (*a.qualifier == "simple" || *a.qualifier == "series" || *a.qualifier == "input");
}

}  // namespace

// `insert` reports false for a name already present, so the second sighting marks it. Scopes are
// not told apart: a parameter `len` in two different functions counts as two declarations, and the
// name becomes non-constant.
void note_declared_name(const std::string& name, NameSet& seen_names, NameSet& non_constant_names) {
  if (!seen_names.insert(name).second) non_constant_names.insert(name);
}

void declared_names_walk_expression(const Expression& expr, NameSet& seen_names, NameSet& non_constant_names,
                                    const std::set<ExprId>& color_literal_ids) {
  // A block holds statements, which can declare names, so it goes back to the statement scan; the
  // two functions call each other until no nested list is left.
  if (const auto* block = expr.get_if<Block>()) {
    scan_declared_names(block->statements, seen_names, non_constant_names, color_literal_ids);
    return;
  }
  any_flat_subexpression(expr, [&](const Expression& sub) {
    declared_names_walk_expression(sub, seen_names, non_constant_names, color_literal_ids);
    // False lets the visit go on to the next sub-expression instead of ending at this one.
    return false;
  });
}

void scan_declared_names(const std::vector<Statement>& statements, NameSet& seen_names,
                         NameSet& non_constant_names, const std::set<ExprId>& color_literal_ids) {
  auto walk = [&](const Expression& e) {
    declared_names_walk_expression(e, seen_names, non_constant_names, color_literal_ids);
  };
  auto scan = [&](const std::vector<Statement>& body) {
    scan_declared_names(body, seen_names, non_constant_names, color_literal_ids);
  };
  auto note = [&](const std::string& name) { note_declared_name(name, seen_names, non_constant_names); };

  for (const Statement& stmt : statements) {
    switch (stmt.kind()) {
      case StmtKind::Assign: {
        const Assign& a = stmt.as<Assign>();
        // An assignment to a field declares no name, but its value may still hold a block with
        // declarations.
        if (!a.target.is_field_path()) {
          const std::string& name = a.target.segments.front();
          // Reassignments are noted too, so `x = 1` followed by `x := 2` marks `x` both as seen
          // twice and as reassigned.
          note(name);
          if (assignment_is_non_constant(a, color_literal_ids)) non_constant_names.insert(name);
        }
        walk(a.value);
        break;
      }
      case StmtKind::TupleAssign: {
        const TupleAssign& t = stmt.as<TupleAssign>();
        for (const auto& name : t.names) {
          // A tuple position without a name declares nothing.
          if (name) note(*name);
        }
        walk(t.value);
        break;
      }
      case StmtKind::If: {
        const If& i = stmt.as<If>();
        walk(i.condition);
        scan(i.then_body);
        scan(i.else_body);
        break;
      }
      case StmtKind::For: {
        const For& f = stmt.as<For>();
        note(f.variable);
        walk(f.from);
        walk(f.to);
        walk(f.step);
        scan(f.body);
        break;
      }
      case StmtKind::ForIn: {
        const ForIn& f = stmt.as<ForIn>();
        if (f.index) note(*f.index);
        note(f.item);
        walk(f.iterable);
        scan(f.body);
        break;
      }
      case StmtKind::While: {
        const While& w = stmt.as<While>();
        walk(w.condition);
        scan(w.body);
        break;
      }
      case StmtKind::EnumDecl: {
        const EnumDecl& e = stmt.as<EnumDecl>();
        note(e.name);
        for (const EnumMember& m : e.members) walk(m.value);
        break;
      }
      case StmtKind::TypeDecl: {
        const TypeDecl& t = stmt.as<TypeDecl>();
        note(t.name);
        for (const TypeField& f : t.fields) {
          if (f.default_value) walk(*f.default_value);
        }
        break;
      }
      case StmtKind::FunctionDecl: {
        const FunctionDecl& f = stmt.as<FunctionDecl>();
        // Overloads share a name, so the second one makes it non-constant.
        note(f.name);
        for (const Parameter& p : f.parameters) {
          note(p.name);
          if (p.default_value) walk(*p.default_value);
        }
        scan(f.body);
        break;
      }
      case StmtKind::ExprStmt:
        walk(stmt.as<ExprStmt>().expression);
        break;
      case StmtKind::Break:
      case StmtKind::Continue:
        break;
    }
  }
}

}  // namespace duru
