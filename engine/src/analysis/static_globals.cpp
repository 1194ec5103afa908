// The fixpoint of static top-level names.
#include "analysis/static_globals.hpp"

#include <vector>

#include "analysis/static_expression.hpp"

namespace duru {

NameSet collect_static_globals(const Program& program) {
  // The assignments still able to add a name; one that adds its name leaves the list, so each pass is shorter
  // and the passes end after at most as many rounds as there are assignments.
  std::vector<const Assign*> pending;
  for (const Statement& stmt : program.statements) {
    if (const auto* a = stmt.get_if<Assign>(); a && !a->target.is_field_path()) pending.push_back(a);
  }
  NameSet names;
  for (bool added = true; added;) {
    added = false;
    std::vector<const Assign*> remaining;
    for (const Assign* a : pending) {
      const std::string& name = a->target.segments.front();
      if (names.count(name) != 0) continue;
      if (is_static_expression(a->value, names)) {
        names.insert(name);
        added = true;
      } else {
        remaining.push_back(a);
      }
    }
    pending = std::move(remaining);
  }
  return names;
}

}  // namespace duru
