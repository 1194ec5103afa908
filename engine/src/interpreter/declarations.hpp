// Declarations and assignments: the name a value is stored under, when a var or varip declaration keeps its
// earlier value instead of evaluating, the static type recorded for each declared variable, and writes to
// fields of objects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "interpreter/engine_state.hpp"
#include "interpreter/type_names.hpp"
#include "support/error.hpp"
#include "syntax/ast.hpp"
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

// Runs an assignment statement of any single-target form (=, typed, var, varip, :=, field path).
Status exec_assign_statement(Engine& engine, const Assign& statement);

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

// Records a site's cached type for its stored name. Inline for the usual case of a name that already holds
// it.
void record_cached_type_anew(Engine& engine, NameId stored, const std::string* cached);
inline void record_cached_type(Engine& engine, NameId stored, const std::string* cached) {
  if (stored < engine.variable_type_sources.size() && engine.variable_type_sources[stored] == cached) [[likely]]
    return;
  record_cached_type_anew(engine, stored, cached);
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
