// Sub-expression lists, the declaration tables of the program scan, and the steps of its two name closures.
#include "analysis/program_walkers.hpp"

#include "analysis/tree_predicates.hpp"
#include "analysis/source_input_call.hpp"
#include "analysis/static_expression.hpp"

namespace duru {

// Turns nested statements into per-name tables and answers single questions for the two name
// closures. collect_declaration_tables recurses through branches and loops, adding to the caller's
// scan and counts. The two declares_ predicates then judge one name against the sets built so far.
// They change nothing themselves, so a set grows only when the caller inserts a name that was
// accepted, and the answer for another name can change after that.
std::vector<const Expression*> collect_subexpressions(const Expression& expr) {
  std::vector<const Expression*> out;
  any_subexpression(expr, [&](const Expression& sub) {
    out.push_back(&sub);
    // Returning true would end the walk at this child.
    return false;
  });
  return out;
}

namespace {

// Updates the three tables together, so a name's count goes up once for each value appended to its
// list.
void count_declaration(const std::string& name, const Expression& value, ProgramScan& scan,
                       DeclarationCounts& counts) {
  ++counts[name];
  scan.declared_names.insert(name);
  scan.assigned_values[name].push_back(value);
}

}  // namespace

void collect_declaration_tables(const std::vector<Statement>& statements, ProgramScan& scan,
                                DeclarationCounts& counts) {
  for (const Statement& stmt : statements) {
    switch (stmt.kind()) {
      case StmtKind::Assign: {
        const Assign& a = stmt.as<Assign>();
        // A field path writes into an existing object and declares no name, so it is left out.
        if (!a.target.is_field_path()) count_declaration(a.target.segments.front(), a.value, scan, counts);
        break;
      }
      case StmtKind::TupleAssign: {
        const TupleAssign& t = stmt.as<TupleAssign>();
        // Each named element gets the whole tuple value: [a, _, b] = f() stores f() under both a
        // and b, and the empty place adds nothing.
        for (const auto& name : t.names) {
          if (name) count_declaration(*name, t.value, scan, counts);
        }
        break;
      }
      case StmtKind::If:
        // Both branches count towards the same name, so x = 1 here and x = 2 in the else branch
        // give x a count of 2.
        collect_declaration_tables(stmt.as<If>().then_body, scan, counts);
        collect_declaration_tables(stmt.as<If>().else_body, scan, counts);
        break;
      case StmtKind::For:
        collect_declaration_tables(stmt.as<For>().body, scan, counts);
        break;
      case StmtKind::ForIn:
        collect_declaration_tables(stmt.as<ForIn>().body, scan, counts);
        break;
      case StmtKind::While:
        collect_declaration_tables(stmt.as<While>().body, scan, counts);
        break;
      // The body is not entered, which keeps its local names out of the tables. Declarations that
      // share a name are appended, not replaced.
      case StmtKind::FunctionDecl: {
        const FunctionDecl& f = stmt.as<FunctionDecl>();
        scan.functions[f.name].push_back(f);
        break;
      }
      case StmtKind::Break:
      case StmtKind::Continue:
      case StmtKind::EnumDecl:
      case StmtKind::TypeDecl:
      case StmtKind::ExprStmt:
        break;
    }
  }
}

// A tuple element is refused because its stored value is the whole tuple, not the element's own
// value.
bool declares_static_value(const NameSet& static_names, std::string_view name,
                           const UniqueDeclaration& declaration) {
  return static_names.count(name) == 0 && !declaration.tuple_index &&
         is_static_expression(declaration.value, static_names) &&
         !expr_references_symbol_or_timeframe(declaration.value);
}

bool declares_source_input(const NameMap<std::vector<FunctionDecl>>& functions,
                           const NameSet& source_input_names, const Program& program, std::string_view name,
                           const std::vector<Expression>& values) {
  // A known name answers false, so true means the set can still grow.
  if (source_input_names.count(name) != 0) return false;
  const unsigned version = program.effective_version();
  for (const Expression& value : values) {
    if (const auto* call = value.get_if<Call>()) {
      if (is_source_input_call(*call, version)) {
        // A script's own function of that name is what the call runs, not the builtin input.
        const std::optional<std::string> callee = expression_name_text(*call->callee);
        if (!callee || functions.count(*callee) == 0) return true;
        // A shadowed call rules out only this value; a later one may still qualify.
        continue;
      }
    }
    // Only a bare name passes the mark on: with x in the set, y = x qualifies but y = x + 1 does
    // not.
    if (const auto* id = value.get_if<Identifier>()) {
      if (source_input_names.count(id->name) != 0) return true;
    }
  }
  return false;
}

}  // namespace duru
