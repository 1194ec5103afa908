// Snapshots of requested values.
#include "requests/value_snapshot.hpp"

#include <vector>

#include "values/array_value.hpp"

namespace duru {

Result<Value> snapshot_value(const Value& value) {
  // A tuple is rebuilt because an array may sit inside it; a failed item abandons the whole
  // snapshot.
  if (value.is(ValueKind::Tuple)) {
    std::vector<Value> items;
    items.reserve(value.tuple_items().size());
    for (const Value& item : value.tuple_items()) {
      DURU_TRY_ASSIGN(Value copy, snapshot_value(item));
      items.push_back(std::move(copy));
    }
    return Value::tuple(std::move(items));
  }
  if (value.is(ValueKind::Array)) {
    const ArrayStorage& array = value.array();
    const std::vector<Value>& storage = array_element_storage(array);
    const auto [start, length] = array_visible_range(array);
    std::vector<Value> items;
    items.reserve(length);
    // Only the visible part is copied: a slice with start 2 and length 3 takes storage items 2 to
    // 4, which become items 0 to 2 of the new array.
    for (std::size_t i = start; i < start + length; ++i) {
      DURU_TRY_ASSIGN(Value copy, snapshot_value(storage[i]));
      items.push_back(std::move(copy));
    }
    return make_array_value(std::move(items));
  }
  return value;
}

// Looks through tuples only; an array inside a map or an object is not reported.
bool holds_array(const Value& value) {
  if (value.is(ValueKind::Array)) return true;
  if (!value.is(ValueKind::Tuple)) return false;
  for (const Value& item : value.tuple_items())
    if (holds_array(item)) return true;
  return false;
}

}  // namespace duru
