// Object field tables and object construction.
#include "values/object_value.hpp"

namespace duru {

// Reads and writes fields by a linear scan in insertion order; set replaces a found field in place
// and appends otherwise, which keeps names unique. A pointer from find may dangle once set appends
// a field.
const Value* FieldTable::find(std::string_view name) const {
  for (const auto& [k, v] : entries)
    if (k == name) return &v;
  return nullptr;
}

Value* FieldTable::find(std::string_view name) {
  for (auto& [k, v] : entries)
    if (k == name) return &v;
  return nullptr;
}

void FieldTable::set(std::string_view name, Value value) {
  if (Value* v = find(name)) {
    *v = std::move(value);
    return;
  }
  entries.emplace_back(std::string(name), std::move(value));
}

Value new_object_value(std::string type_name, Rc<FieldTable> fields) {
  auto* o = new ObjectData();
  o->type_name = std::move(type_name);
  o->fields = std::move(fields);
  return Value::adopt_object(o);
}

}  // namespace duru
