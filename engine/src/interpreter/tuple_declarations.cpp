// Running tuple declarations.
#include "interpreter/tuple_declarations.hpp"

#include "interpreter/declarations.hpp"
#include "interpreter/tree_walk.hpp"
#include "interpreter/type_names.hpp"
#include "values/coercions.hpp"

namespace duru {

// The result stays parallel to the declared names, with kNoName holding the place of each skipped
// one, so index i still selects element i of the tuple.
std::vector<NameId> scoped_tuple_names(Engine& e, const TupleAssign& t) {
  std::vector<NameId> out;
  const std::vector<NameId>* plain = e.nodes.bound_names_of(t.value.id);
  out.reserve(t.names.size());
  for (std::size_t i = 0; i < t.names.size(); ++i) {
    if (!t.names[i]) {
      out.push_back(kNoName);
      continue;
    }
    // Ids already bound to the value's node save the interning; a name beyond that list is
    // interned here.
    NameId n = plain && i < plain->size() ? (*plain)[i] : e.names.intern(*t.names[i]);
    out.push_back(stored_name(e, n));
  }
  return out;
}

Status exec_tuple_assign(Engine& e, const TupleAssign& t) {
  std::vector<NameId> targets = scoped_tuple_names(e, t);
  // A var declaration first tries to finish without evaluating its right side, since evaluation
  // could have effects or give other values.
  if (t.is_var) {
    bool all_present = true;
    for (NameId n : targets) {
      if (n == kNoName) continue;
      if (t.is_varip) add_name_flag(e.varip_names, n);
      if (e.names.is_scoped(n)) add_name_flag(e.var_names, n);
      all_present = all_present && e.store.variables.contains(n);
    }
    // The flags above are set even on this early return. A list made only of skipped names also
    // ends here, its expression never evaluated.
    if (all_present) return {};
    std::vector<OptValue> kept(targets.size());
    bool all_kept = true;
    for (std::size_t i = 0; i < targets.size() && all_kept; ++i) {
      if (targets[i] == kNoName) continue;
      auto snapshot = scoped_value_snapshot(e, targets[i], t.is_varip);
      if (snapshot)
        kept[i] = std::move(*snapshot);
      else
        all_kept = false;
    }
    // Restoring is all or nothing at this point: one target without a snapshot sends the whole
    // declaration on to evaluation.
    if (all_kept) {
      for (std::size_t i = 0; i < targets.size(); ++i) {
        if (targets[i] != kNoName && !e.store.variables.contains(targets[i]))
          e.store.variables.set(targets[i], std::move(*kept[i]));
      }
      return {};
    }
  }

  std::optional<std::vector<TypeName>> element_types;
  if (TypeName type = e.services->infer_type_fresh(e, t.value)) element_types = tuple_element_types(*type);
  DURU_TRY_ASSIGN(Value value, eval_expression(e, t.value));
  DURU_TRY(ensure_not_void(value));
  const bool is_tuple = value.is(ValueKind::Tuple);
  const std::size_t element_count = is_tuple ? value.tuple_items().size() : 1;
  // A value that is not a tuple counts as one element: the first position gets it and later ones
  // get na.
  auto element = [&](std::size_t i) { return is_tuple ? value.tuple_items()[i] : value; };

  for (std::size_t i = 0; i < targets.size(); ++i) {
    NameId n = targets[i];
    if (n == kNoName) continue;
    if (element_types && i < element_types->size() && (*element_types)[i])
      set_variable_type(e, n, &*(*element_types)[i]);
    if (t.is_var) {
      // Reached when only some targets had a value or snapshot: those keep theirs, and only the
      // others take an element of the new tuple.
      if (e.store.variables.contains(n)) continue;
      if (auto snapshot = scoped_value_snapshot(e, n, t.is_varip)) {
        e.store.variables.set(n, std::move(*snapshot));
        continue;
      }
    }
    e.store.variables.set(n, i < element_count ? element(i) : Value::na());
  }
  return {};
}

}  // namespace duru
