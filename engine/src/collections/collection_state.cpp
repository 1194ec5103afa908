// Saving collections at the start of a recalculated bar and putting them back before a rerun.
#include "collections/collection_state.hpp"

#include <optional>
#include <queue>
#include <string_view>
#include <unordered_set>

namespace duru {

namespace {

template <class T>
Rc<T> retain(T* p) {
  ++p->refs;
  return Rc<T>::adopt(p);
}

const ArrayStorage* root_storage(const ArrayStorage& array) {
  const ArrayStorage* a = &array;
  while (a->slice && a->slice->parent) a = a->slice->parent.get();
  return a;
}

// Values that hold no storage are not walked.
bool holds_storage(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Tuple:
    case ValueKind::Array:
    case ValueKind::Map:
    case ValueKind::Object:
      return true;
    default:
      return false;
  }
}

}  // namespace

void CollectionState::capture(const Value& value, bool varip) {
  // An explicit work list: values nested to any depth, or referring to each other, use no stack.
  std::vector<std::pair<Value, bool>> pending{{value, varip}};
  while (!pending.empty()) {
    auto [v, flag] = std::move(pending.back());
    pending.pop_back();
    visit(v, flag, pending);
  }
}

void CollectionState::visit(const Value& value, bool varip, std::vector<std::pair<Value, bool>>& next) {
  switch (value.kind()) {
    case ValueKind::Tuple:
      for (const Value& item : value.tuple_items())
        if (holds_storage(item)) next.emplace_back(item, varip);
      return;
    case ValueKind::Array: {
      ArrayStorage& a = value.array();
      if (varip) varip_arrays_.insert(&a);
      if (a.slice && !slice_lengths_.contains(&a))
        slice_lengths_.emplace(&a, SliceRecord{retain(&a), a.slice->len, root_storage(a)});
      if (!visited_.emplace(&a, false, varip).second) return;
      if (!array_states_.contains(&a)) array_states_.emplace(&a, ArrayRecord{retain(&a), a.items});
      for (const Value& item : a.items)
        if (holds_storage(item)) next.emplace_back(item, varip);
      // A view holds no elements of its own: the arrays it was cut from hold them.
      if (a.slice && a.slice->parent) next.emplace_back(Value::adopt_array(retain(a.slice->parent.get()).release()), varip);
      return;
    }
    case ValueKind::Map: {
      MapStorage& m = value.map();
      if (varip) varip_maps_.insert(&m);
      if (!visited_.emplace(&m, false, varip).second) return;
      if (!map_states_.contains(&m)) map_states_.emplace(&m, MapRecord{retain(&m), m.data});
      for (const auto& pair : m.data->pairs)
        if (holds_storage(pair.second)) next.emplace_back(pair.second, varip);
      return;
    }
    case ValueKind::Object: {
      ObjectData& o = value.object();
      if (!visited_.emplace(&o, true, varip).second) return;
      std::vector<std::pair<std::string, Value>> fields;
      if (o.fields) fields = o.fields->entries;
      std::set<std::string, std::less<>> varip_names;
      auto type = engine_.user_type_table.find(o.type_name);
      if (type != engine_.user_type_table.end()) {
        for (const TypeField& f : type->second->fields)
          if (f.is_varip) varip_names.insert(f.name);
      } else if (varip) {
        for (const auto& field : fields) varip_names.insert(field.first);
      }
      for (const auto& [name, v] : fields) next.emplace_back(v, varip_names.contains(name));
      auto drop_varip = [&](std::vector<std::pair<std::string, Value>>& list,
                            const std::set<std::string, std::less<>>& names) {
        std::erase_if(list, [&](const auto& field) { return names.contains(field.first); });
      };
      auto found = object_states_.find(&o);
      if (found != object_states_.end()) {
        found->second.varip_fields.insert(varip_names.begin(), varip_names.end());
        drop_varip(found->second.fields, found->second.varip_fields);
      } else {
        drop_varip(fields, varip_names);
        object_states_.emplace(&o, ObjectRecord{retain(&o), std::move(fields), std::move(varip_names)});
      }
      return;
    }
    default:
      return;
  }
}

void CollectionState::restore() {
  for (auto& [id, record] : map_states_)
    if (!varip_maps_.contains(id)) record.cell->data = record.data;
  for (auto& [id, record] : array_states_)
    if (!varip_arrays_.contains(id)) record.cell->items = record.items;
  for (auto& [id, record] : slice_lengths_)
    if (!varip_arrays_.contains(record.root) && record.view->slice) record.view->slice->len = record.len;
  for (auto& [id, record] : object_states_) {
    if (!record.object->fields) continue;
    for (const auto& [name, v] : record.fields) record.object->fields->set(name, v);
  }
}

namespace {

// Whether a field declared with this type may hold an array: any type but a scalar, a drawing handle or one
// of the script's own types (whose objects hold fields of their own, not elements).
bool may_hold_array(const Engine& e, const std::optional<std::string>& type) {
  static constexpr std::string_view kNoArray[] = {"int",  "float", "bool", "string",   "color",
                                                  "line", "label", "box",  "linefill", "table"};
  if (!type) return true;
  for (std::string_view name : kNoArray)
    if (*type == name) return false;
  return !e.user_type_table.contains(*type);
}

// The script's types whose objects may lead to an array field that gets a cell of its own: those with a
// non-varip field that may hold an array, and those with a field of such a type or of a type that may hold
// one.
std::set<std::string_view> types_leading_to_array_fields(const Engine& e) {
  std::set<std::string_view> leading;
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [name, declaration] : e.user_type_table) {
      if (leading.contains(name)) continue;
      for (const TypeField& field : declaration->fields) {
        const bool own_array = !field.is_varip && may_hold_array(e, field.field_type);
        const bool leads = may_hold_array(e, field.field_type) || leading.contains(*field.field_type);
        if (own_array || leads) {
          leading.insert(name);
          grew = true;
          break;
        }
      }
    }
  }
  return leading;
}

}  // namespace

namespace {

// Whether the walk would give one of the object's fields a cell of its own: a non-varip field of its
// declared type holding an array that something else holds too. (A non-view array that views were cut from
// keeps its cell, so that its views stay attached: it is no such field.)
bool has_field_to_part(const Engine& e, const ObjectData& o) {
  if (!o.fields) return false;
  auto type = e.user_type_table.find(o.type_name);
  if (type == e.user_type_table.end()) return false;
  for (const TypeField& declaration : type->second->fields) {
    if (declaration.is_varip) continue;
    const Value* field = o.fields->find(declaration.name);
    if (!field || !field->is(ValueKind::Array)) continue;
    const ArrayStorage& a = field->array();
    if (a.refs > 1 && (a.slice || !a.has_slice_views)) return true;
  }
  return false;
}

// Whether two of the objects' non-varip array fields that the walk would look at hold one cell.
bool fields_share_a_cell(const Engine& e, const std::unordered_set<const ObjectData*>& objects) {
  std::unordered_set<const ArrayStorage*> cells;
  for (const ObjectData* o : objects) {
    auto type = e.user_type_table.find(o->type_name);
    if (!o->fields || type == e.user_type_table.end()) continue;
    for (const TypeField& declaration : type->second->fields) {
      if (declaration.is_varip) continue;
      const Value* field = o->fields->find(declaration.name);
      if (field && field->is(ValueKind::Array) && field->array().refs > 1 && !cells.insert(&field->array()).second)
        return true;
    }
  }
  return false;
}

// Walks the values reachable from the kept values (each storage once) and gives each non-varip array field
// of an object of a walked type a snapshot of its array when something else holds its cell. Every target the
// walk goes through is taken out of `targets`, and the walk stops when none is left: no other object has a
// field to part (see exposed_objects.hpp), so going on would change nothing.
//
// When no two of the targets' fields hold one cell, the order the walk reaches them in makes no difference:
// parting one field changes the count of its own cell only (and of the root of a view chain, which never
// parts), so each target decides alone. Then (`any_order`) the walk goes through objects and tuples first and
// opens arrays and maps smallest first, so that an object a variable holds, directly or through other objects
// or a short list, is found without looking at each element of a large kept array. Otherwise it goes depth
// first in the order of the kept values, where the last of the reached fields sharing a cell keeps it.
void part_reachable_array_fields(Engine& e, const std::set<std::string, std::less<>>& walked_types,
                                 std::unordered_set<const ObjectData*>& targets, bool any_order) {
  std::unordered_set<const void*> walked;  // storage cells and objects
  std::unordered_set<const void*> lists;
  std::vector<Value> pending;
  // Arrays and maps waiting to be opened by `any_order`, smallest first.
  auto larger = [](const std::pair<std::size_t, Value>& a, const std::pair<std::size_t, Value>& b) {
    return a.first > b.first;
  };
  std::priority_queue<std::pair<std::size_t, Value>, std::vector<std::pair<std::size_t, Value>>, decltype(larger)>
      deferred(larger);
  auto add = [&](const Value& v) {
    if (!holds_storage(v)) return;
    if (any_order && v.is(ValueKind::Array))
      deferred.emplace(v.array().items.size(), v);
    else if (any_order && v.is(ValueKind::Map))
      deferred.emplace(v.map().pairs().size(), v);
    else
      pending.push_back(v);
  };
  for (const VariableScope* kept : {&e.store.kept_containers, &e.store.kept_values})
    kept->for_each_name([&](NameId n) {
      if (const Value* v = kept->find(n)) add(*v);
    });
  while (!pending.empty() || !deferred.empty()) {
    Value value;
    if (!pending.empty()) {
      value = std::move(pending.back());
      pending.pop_back();
    } else {
      value = deferred.top().second;
      deferred.pop();
    }
    switch (value.kind()) {
      case ValueKind::Tuple:
        for (const Value& item : value.tuple_items()) add(item);
        break;
      case ValueKind::Array: {
        const ArrayStorage& a = value.array();
        const bool new_cell = walked.insert(&a).second;
        const bool new_list = lists.insert(a.items.list_identity()).second;
        if (!new_cell || !new_list) break;
        for (const Value& item : a.items) add(item);
        break;
      }
      case ValueKind::Map:
        if (!walked.insert(&value.map()).second) break;
        for (const auto& pair : value.map().pairs()) add(pair.second);
        break;
      case ValueKind::Object: {
        ObjectData& o = value.object();
        auto type = e.user_type_table.find(o.type_name);
        const bool declared = type != e.user_type_table.end();
        if (declared && !walked_types.contains(type->first)) break;
        if (!walked.insert(&o).second || !o.fields) break;
        if (declared)
          for (const TypeField& field_declaration : type->second->fields) {
            if (field_declaration.is_varip) continue;
            Value* field = o.fields->find(field_declaration.name);
            // A cell that only this field holds has no other holder to part from.
            if (field && field->is(ValueKind::Array) && field->array().refs > 1)
              *field = snapshot_array_value(*field);
          }
        if (targets.erase(&o) != 0 && targets.empty()) return;
        for (const auto& field : o.fields->entries) add(field.second);
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace

void snapshot_object_arrays(Engine& e) {
  ExposedObjects& exposed = e.exposed_objects;
  if (exposed.empty()) return;
  if (!exposed.walked_types) {
    exposed.walked_types.emplace();
    for (std::string_view name : types_leading_to_array_fields(e)) exposed.walked_types->emplace(name);
  }
  // Without a type that leads to an array field, no object has one to part.
  if (exposed.walked_types->empty()) {
    exposed.clear();
    return;
  }
  std::unordered_set<const ObjectData*> targets;
  exposed.keep_if([&](const ObjectData& o) {
    if (!has_field_to_part(e, o)) return false;
    targets.insert(&o);
    return true;
  });
  if (targets.empty()) return;
  part_reachable_array_fields(e, *exposed.walked_types, targets, !fields_share_a_cell(e, targets));
  // What the walk could not reach keeps a field to part and stays listed.
  exposed.keep_if([&](const ObjectData& o) { return has_field_to_part(e, o); });
}

std::unique_ptr<CollectionCapture> make_collection_state(const Engine& engine) {
  return std::make_unique<CollectionState>(engine);
}

}  // namespace duru
