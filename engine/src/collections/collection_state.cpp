// Saving collections at the start of a recalculated bar and putting them back before a rerun.
#include "collections/collection_state.hpp"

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
      for (const Value& item : value.tuple_items()) next.emplace_back(item, varip);
      return;
    case ValueKind::Array: {
      ArrayStorage& a = value.array();
      if (varip) varip_arrays_.insert(&a);
      if (a.slice && !slice_lengths_.contains(&a))
        slice_lengths_.emplace(&a, SliceRecord{retain(&a), a.slice->len, root_storage(a)});
      if (!visited_.emplace(&a, false, varip).second) return;
      if (!array_states_.contains(&a)) array_states_.emplace(&a, ArrayRecord{retain(&a), a.items});
      for (const Value& item : a.items) next.emplace_back(item, varip);
      // A view holds no elements of its own: the arrays it was cut from hold them.
      if (a.slice && a.slice->parent) next.emplace_back(Value::adopt_array(retain(a.slice->parent.get()).release()), varip);
      return;
    }
    case ValueKind::Map: {
      MapStorage& m = value.map();
      if (varip) varip_maps_.insert(&m);
      if (!visited_.emplace(&m, false, varip).second) return;
      if (!map_states_.contains(&m)) map_states_.emplace(&m, MapRecord{retain(&m), m.data});
      for (const auto& pair : m.data->pairs) next.emplace_back(pair.second, varip);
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

void snapshot_object_arrays(Engine& e) {
  std::set<std::pair<const void*, bool>> walked;
  std::set<const void*> lists;
  std::vector<Value> pending;
  for (const VariableScope* kept : {&e.store.kept_containers, &e.store.kept_values})
    kept->for_each_name([&](NameId n) {
      if (const Value* v = kept->find(n)) pending.push_back(*v);
    });
  while (!pending.empty()) {
    Value value = std::move(pending.back());
    pending.pop_back();
    switch (value.kind()) {
      case ValueKind::Tuple:
        for (const Value& item : value.tuple_items()) pending.push_back(item);
        break;
      case ValueKind::Array: {
        const ArrayStorage& a = value.array();
        const bool new_cell = walked.emplace(&a, false).second;
        const bool new_list = lists.insert(a.items.list_identity()).second;
        if (!new_cell || !new_list) break;
        for (const Value& item : a.items) pending.push_back(item);
        break;
      }
      case ValueKind::Map:
        if (!walked.emplace(&value.map(), false).second) break;
        for (const auto& pair : value.map().pairs()) pending.push_back(pair.second);
        break;
      case ValueKind::Object: {
        ObjectData& o = value.object();
        if (!walked.emplace(&o, true).second || !o.fields) break;
        const std::vector<std::pair<std::string, Value>> fields = o.fields->entries;
        auto type = e.user_type_table.find(o.type_name);
        if (type != e.user_type_table.end())
          for (const TypeField& declared : type->second->fields) {
            if (declared.is_varip) continue;
            Value* field = o.fields->find(declared.name);
            if (field && field->is(ValueKind::Array)) *field = snapshot_array_value(*field);
          }
        for (const auto& field : fields) pending.push_back(field.second);
        break;
      }
      default:
        break;
    }
  }
}

std::unique_ptr<CollectionCapture> make_collection_state(const Engine& engine) {
  return std::make_unique<CollectionState>(engine);
}

}  // namespace duru
