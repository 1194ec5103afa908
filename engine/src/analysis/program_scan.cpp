// Building the program scan: declaration tables, unique declarations, the mutation flag and two name
// closures.
#include "analysis/program_scan.hpp"

#include <optional>

#include "analysis/program_walkers.hpp"
#include "analysis/tree_predicates.hpp"

namespace duru {
namespace {

// The names declared exactly once, at the top level, without var, varip or ":=" (into the scan's unique
// declarations), and those declared once with var or varip that nothing ever writes again (returned): the
// latter hold their first value for the whole run and count as unique once the value proves static.
NameSet collect_unique_declarations(const Program& program, const DeclarationCounts& counts, ProgramScan& scan) {
  auto declared_once = [&](const std::string& name) {
    auto found = counts.find(name);
    return found != counts.end() && found->second == 1;
  };
  NameSet kept_vars;
  std::optional<NameSet> reassigned;
  for (const Statement& stmt : program.statements) {
    if (const auto* a = stmt.get_if<Assign>()) {
      if (a->target.is_field_path() || a->reassign) continue;
      const std::string& name = a->target.segments.front();
      if (!declared_once(name)) continue;
      if (a->is_var || a->is_varip) {
        if (!reassigned) reassigned = reassigned_names(program.statements);
        if (reassigned->count(name) != 0) continue;
        kept_vars.insert(name);
      }
      scan.unique_declarations.insert_or_assign(name, UniqueDeclaration{std::nullopt, a->value});
    } else if (const auto* t = stmt.get_if<TupleAssign>()) {
      if (t->is_var || t->is_varip) continue;
      for (std::size_t i = 0; i < t->names.size(); ++i) {
        if (t->names[i] && declared_once(*t->names[i])) {
          scan.unique_declarations.insert_or_assign(*t->names[i], UniqueDeclaration{i, t->value});
        }
      }
    }
  }
  return kept_vars;
}

// Repeats passes until one adds nothing; a name collected in a pass joins the set only after the pass, so the
// order in which one pass meets the names does not matter.
template <class Table, class Step>
void close_name_set(const Table& table, NameSet& set, const Step& step) {
  for (;;) {
    std::vector<const std::string*> collected;
    for (const auto& [name, entry] : table) {
      if (step(name, entry)) collected.push_back(&name);
    }
    if (collected.empty()) return;
    for (const std::string* name : collected) set.insert(*name);
  }
}

}  // namespace

ProgramScan scan_program(const Program& program) {
  ProgramScan scan;
  DeclarationCounts counts;
  collect_declaration_tables(program.statements, scan, counts);
  const NameSet kept_vars = collect_unique_declarations(program, counts, scan);

  for (const Statement& stmt : program.statements) {
    if (stmt_calls_collection_mutator(stmt)) {
      scan.mutates_collections = true;
      break;
    }
  }

  close_name_set(scan.unique_declarations, scan.static_names,
                 [&](const std::string& name, const UniqueDeclaration& declaration) {
                   return declares_static_value(scan.static_names, name, declaration);
                 });
  // A var or varip name whose one value is not static changes with the bar it was declared on: not unique.
  for (const std::string& name : kept_vars)
    if (scan.static_names.count(name) == 0) scan.unique_declarations.erase(name);
  close_name_set(scan.assigned_values, scan.source_input_names,
                 [&](const std::string& name, const std::vector<Expression>& values) {
                   return declares_source_input(scan.functions, scan.source_input_names, program, name,
                                                values);
                 });
  return scan;
}

}  // namespace duru
