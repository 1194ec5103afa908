// Objects of user types (and matrices): a type name and a field table shared by every copy of the value.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "values/rc_object.hpp"
#include "values/value.hpp"

namespace duru {

// Field name to value, in insertion order; a field written through one copy of an object is seen through all.
struct FieldTable : RcObject {
  std::vector<std::pair<std::string, Value>> entries;

  const Value* find(std::string_view name) const;
  Value* find(std::string_view name);
  void set(std::string_view name, Value value);
};

struct ObjectData : RcObject {
  std::string type_name;
  Rc<FieldTable> fields;
  bool exposure_listed = false;  // in the engine's list of exposed objects (exposed_objects.hpp)
};

// An Object value of the type holding the given (shared) field table.
Value new_object_value(std::string type_name, Rc<FieldTable> fields);

}  // namespace duru
