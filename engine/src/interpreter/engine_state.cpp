// Slot numbering, declaration type caches and the variable lookups of the run state.
#include "interpreter/engine_state.hpp"

#include "values/array_value.hpp"
#include "values/map_value.hpp"
#include "values/object_value.hpp"

namespace duru {

namespace {

// Finds the storage that belongs to a call site, a declaration or a variable name while script
// functions run. A node is paired with the innermost frame's id to give a slot, and a call's slot
// serves as the frame id of the function it runs, so nested calls from different sites keep
// separate state. Variable lookups start from that frame's local names, then turn to current
// variables, callers' saved scopes and values kept in the store. Code at top level has no frame
// and uses node ids as slots directly.
std::uint64_t call_site_key(std::uint32_t frame_id, ExprId node) {
  return (static_cast<std::uint64_t>(frame_id) << 32) | node;
}

}  // namespace

const std::string* DeclarationTypeCache::find_in_call(std::uint32_t frame_id, ExprId node) const {
  auto it = in_calls_.find(call_site_key(frame_id, node));
  return it == in_calls_.end() ? nullptr : &it->second;
}

void DeclarationTypeCache::add(bool in_call, std::uint32_t frame_id, ExprId node, const std::string& type) {
  if (in_call) {
    // The first type added for a site wins. Rehashing an unordered_map does not move its elements,
    // so pointers returned by find_in_call stay valid as it grows.
    in_calls_.try_emplace(call_site_key(frame_id, node), type);
    return;
  }
  if (node >= top_level_.size()) top_level_.resize(static_cast<std::size_t>(node) + 1);
  // Each text has its own allocation, so resizing the vector moves only the owning pointers and
  // leaves addresses given out by find intact.
  if (!top_level_[node]) top_level_[node] = std::make_unique<const std::string>(type);
}

Result<Value> call_builtin_handler(Engine& engine, HandlerId id, const BuiltinCall& call) {
  // Looked up in the engine's current table on each call, so a table set by the caller takes
  // effect here.
  BuiltinHandler handler = engine.builtin_handlers->get(id);
  if (!handler) return EngineError("unsupported function call: " + std::string(call.name));
  return handler(engine, call);
}

void add_name_flag(std::vector<std::uint8_t>& set, NameId n) {
  // Growing fills the gap with zeros, so names between the old end and n read as unmarked.
  if (n >= set.size()) set.resize(static_cast<std::size_t>(n) + 1);
  set[n] = 1;
}

IntegerDivisionTable::IntegerDivisionTable(const DivisionAnalysis& analysis) {
  units_.resize(analysis.units.size());
  for (std::size_t u = 0; u < analysis.units.size(); ++u) {
    const auto& ids = analysis.units[u];
    if (ids.empty()) continue;
    // The flags reach just to the unit's largest id: ids 3 and 9 give ten flags. contains answers
    // false for ids past the end and for units left empty.
    units_[u].assign(static_cast<std::size_t>(*ids.rbegin()) + 1, false);
    for (ExprId id : ids) units_[u][id] = true;
  }
}

// Needs an active frame; slot_for_node handles the top level before coming here.
std::uint32_t slot_for_node_in_frame(Engine& e, ExprId node) {
  std::uint32_t frame = e.frames.back().frame_id;
  // The low six bits of the node pick the cache entry, so nodes 5 and 69 share entry 5. Frame and
  // node must both match before its slot is used.
  SlotCacheEntry& entry = e.slot_cache[node & 63u];
  if (entry.valid && entry.frame_id == frame && entry.node == node) return entry.slot;
  // The counter starts at the program's next_expr_id, so slots allocated here cannot collide with
  // the node ids that serve as slots at top level.
  auto [it, inserted] = e.slot_table.try_emplace(SlotKey{frame, node}, e.slot_counter);
  if (inserted) ++e.slot_counter;
  entry = SlotCacheEntry{true, frame, node, it->second};
  return it->second;
}

std::uint32_t existing_slot_for_node(const Engine& e, ExprId node) {
  if (e.frames.empty() || e.slot_table.empty()) return node;
  auto it = e.slot_table.find(SlotKey{e.frames.back().frame_id, node});
  return it == e.slot_table.end() ? node : it->second;
}

ScopeRecord& scope_record(Engine& e, std::uint32_t slot) {
  auto& records = e.calls.scope_records;
  if (slot >= records.size()) records.resize(static_cast<std::size_t>(slot) + 1);
  // Records are held by pointer, so a running frame's scope pointer survives a resize caused by a
  // deeper call.
  if (!records[slot]) {
    records[slot] = std::make_unique<ScopeRecord>();
    records[slot]->prefix = "__user_call_" + std::to_string(slot) + "_";
  }
  return *records[slot];
}

NameId lookup_local(const Engine& e, NameId name) {
  if (e.frames.empty()) return kNoName;
  return e.frames.back().local_names().find(name);
}

bool is_user_variable(const Engine& e, NameId name) {
  if (name == kNoName) return false;
  if (lookup_local(e, name) != kNoName) return true;
  if (e.store.variables.contains(name)) return true;
  for (auto it = e.saved_scopes.rbegin(); it != e.saved_scopes.rend(); ++it)
    if (it->contains(name)) return true;
  return e.store.lookup_scoped_value(name) != nullptr;
}

std::optional<Value> resolve_variable_path(Engine& e, NameId root, const std::string_view* fields,
                                           std::size_t field_count) {
  if (root == kNoName) return std::nullopt;
  const Value* found = nullptr;
  // A local of the innermost frame is sought only under its scoped name. Callers' scopes are
  // searched, innermost first, only when the name is not such a local.
  NameId scoped = lookup_local(e, root);
  if (scoped != kNoName) {
    found = e.store.variables.find(scoped);
    if (!found) found = e.store.lookup_scoped_value(scoped);
  } else {
    found = e.store.variables.find(root);
    for (auto it = e.saved_scopes.rbegin(); !found && it != e.saved_scopes.rend(); ++it)
      found = it->find(root);
    if (!found) found = e.store.lookup_scoped_value(root);
  }
  if (!found) return std::nullopt;
  if (field_count == 0) return *found;
  // Walk the fields without copying the intermediate objects.
  const Value* cur = found;
  // Stands in for a missing field and must outlive the loop, since cur may point at it. If
  // segments remain, the next pass finds a non-object and returns nothing; after the last segment
  // it is the result.
  Value na = Value::na();
  for (std::size_t i = 0; i < field_count; ++i) {
    if (!cur->is(ValueKind::Object)) return std::nullopt;
    ObjectData& object = cur->object();
    const Value* field = object.fields ? object.fields->find(fields[i]) : nullptr;
    // Only the last segment is noted, since that value is the one handed to the caller.
    if (field && i + 1 == field_count) e.exposed_objects.note_array_field(object, *field);
    cur = field ? field : &na;
  }
  return *cur;
}

const Value* kept_value_of(const Engine& e, NameId name, bool& from_saved_scope) {
  from_saved_scope = false;
  if (name == kNoName) return nullptr;
  // Only scoped names can be found in saved scopes, and there the innermost caller's entry takes
  // precedence over the store's.
  if (e.names.is_scoped(name)) {
    for (auto it = e.saved_scopes.rbegin(); it != e.saved_scopes.rend(); ++it) {
      if (const Value* v = it->find(name)) {
        from_saved_scope = true;
        return v;
      }
    }
  }
  return e.store.lookup_scoped_value(name);
}

Value kept_value_copy(const Value& kept, bool share) {
  if (!share && kept.is(ValueKind::Array)) return snapshot_array_value(kept);
  if (!share && kept.is(ValueKind::Map)) return copy_map_value(kept);
  return kept;
}

bool is_bar_kept_cell(const Engine& e, NameId name, const Value* kept) {
  // Compares addresses, not contents: an equal value held in another cell does not count.
  return kept && kept == e.store.kept_containers.find(name);
}

std::optional<Value> scoped_value_snapshot(const Engine& e, NameId name, bool share) {
  bool from_saved_scope;
  const Value* v = kept_value_of(e, name, from_saved_scope);
  if (!v) return std::nullopt;
  // Must come before the copy rules below, which apply only to values kept in the store.
  if (from_saved_scope) return *v;
  return kept_value_copy(*v, share || is_bar_kept_cell(e, name, v));
}

}  // namespace duru
