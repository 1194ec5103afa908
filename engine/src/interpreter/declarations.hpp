// Declarations and assignments: the name a value is stored under, when a var or varip declaration keeps its
// earlier value instead of evaluating, the static type recorded for each declared variable, and writes to
// fields of objects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "interpreter/engine_state.hpp"
#include "interpreter/tree_walk.hpp"
#include "interpreter/type_names.hpp"
#include "support/error.hpp"
#include "syntax/ast.hpp"
#include "values/coercions.hpp"
#include "values/value.hpp"

namespace duru {

// The type a declaration gives its variable and the declaration site it was found for.
struct DeclarationTypeInfo {
  TypeName found;                       // found in this execution
  const std::string* cached = nullptr;  // taken from the declaration-site table
  const std::string* type() const { return cached ? cached : found ? &*found : nullptr; }
  bool in_call = false;
  std::uint32_t frame_id = 0;
  ExprId node = 0;
};

// An assignment's value that failed, passed on out of line: the assignments that succeed, nearly all of
// them, then carry no error building.
[[gnu::cold, gnu::noinline]] Status failed_assignment_value(Result<Value>&& value);

// exec_assign_statement for a caller that runs statements while no call is active, which is where
// assignments settle (see SettledAssignments): a settled one runs in the caller's frame, the rest go to
// exec_assign_statement. Inline for the script's own statement list, which every top-level assignment of the
// script passes on every bar. `top_level_route` is what top_level_call_route gives.
[[gnu::always_inline]] inline Status exec_top_level_assign_statement(Engine& engine, const Assign& statement,
                                                                     bool top_level_route);

// Sets the name's entry in variable_types from a declaration site's text, unless it was last set from
// that same text.
void record_cached_type_anew(Engine& engine, NameId stored, const std::string* cached);
inline void record_cached_type(Engine& engine, NameId stored, const std::string* cached) {
  if (stored < engine.variable_type_sources.size() && engine.variable_type_sources[stored] == cached) [[likely]]
    return;
  record_cached_type_anew(engine, stored, cached);
}

// Records a settled site's type for its name (none for a reassignment) and notes it recorded.
[[gnu::cold]] void record_settled_type(Engine& engine, ExprId node, NameId stored, const std::string* type);

// A settled assignment's value evaluated (every caller runs while no script function is active) and stored:
// the void check, the site's type recorded unless it still is, and the value moved from the result straight
// into the entry. The record is read before the evaluation, which may settle other sites and so move the
// records. A site with a fixed answer stores a copy of it in place of the evaluation, which would give that
// same value and do nothing else. `top_level_route` is what top_level_call_route gives.
[[gnu::always_inline]] inline Status exec_settled_assignment(Engine& engine, const Assign& statement,
                                                             const SettledAssignments::Site& site,
                                                             bool top_level_route) {
  const NameId stored = site.stored;
  const std::string* type = site.type;
  const std::uint64_t type_writes_seen = site.type_writes_seen;
  if (const Value* fixed = site.fixed; fixed && top_level_route) {
    if (type_writes_seen != engine.variable_type_writes) [[unlikely]]
      record_settled_type(engine, statement.value.id, stored, type);
    engine.store.variables.set_copy(stored, *fixed);
    return {};
  }
  Result<Value> v = eval_top_level_expression(engine, statement.value, top_level_route);
  if (!v) [[unlikely]]
    return failed_assignment_value(std::move(v));
  if (Status usable = ensure_not_void(*v); !usable) [[unlikely]]
    return usable;
  if (type_writes_seen != engine.variable_type_writes) [[unlikely]]
    record_settled_type(engine, statement.value.id, stored, type);
  engine.store.variables.set(stored, std::move(*v));
  return {};
}

inline Status exec_top_level_assign_statement(Engine& engine, const Assign& statement, bool top_level_route) {
  if (const SettledAssignments::Site* site = engine.settled_assignments.find(statement.value.id)) [[likely]]
    return exec_settled_assignment(engine, statement, *site, top_level_route);
  return exec_assign_statement(engine, statement);
}

// The value an assignment leaves, read after it ran: a field path through resolve_variable_path (na when it
// leads nowhere), a plain name as the identifier reads.
Value assigned_value(Engine& engine, const Assign& statement);

// Writes a value to a plain name or a field path of an object.
Status assign_target(Engine& engine, const AssignTarget& target, Value value);

// Sets the field at the end of `names` (at least one) below `object`, which must be an object; an array
// stored notes its object among the engine's exposed objects.
Status assign_object_field_path(Engine& engine, const Value& object, const std::string* names, std::size_t count,
                                Value value);

// The scoped name of a local of the innermost call frame, made and remembered on first use; kNoName when no
// call is active.
NameId scoped_local_name(Engine& engine, NameId plain);

// Where a write of the plain name goes: its scoped name inside a call, the name itself at top level.
inline NameId stored_name(Engine& engine, NameId plain) {
  if (engine.frames.empty()) return plain;
  return scoped_local_name(engine, plain);
}

// Records a declaration's type for its stored name (and its site, when found in this execution).
void record_declared_type_anew(Engine& engine, NameId stored, const DeclarationTypeInfo& info);
inline void record_declared_type(Engine& engine, NameId stored, const DeclarationTypeInfo* info) {
  if (!info) return;
  if (info->cached) return record_cached_type(engine, stored, info->cached);
  record_declared_type_anew(engine, stored, *info);
}

// Sets the stored name's entry in variable_types: a known type adds or replaces, unknown (null) removes.
void set_variable_type(Engine& engine, NameId stored, const std::string* type);

}  // namespace duru
