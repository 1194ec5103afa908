// Construction, access and release of shared value payloads.
#include "engine/value.hpp"

#include "engine/array_value.hpp"
#include "engine/map_value.hpp"
#include "engine/object_value.hpp"

namespace duru {

// Creates, exposes and frees the heap payloads that Value refers to through ptr_, with tag_
// recording which type lies behind the pointer. The make and new functions allocate a payload and
// pass it to an adopt function, which pairs it with its kind; destroy_payload later uses the tag
// to pick the matching deletion. A payload type must therefore agree in its adopt function,
// accessor and destroy case. Array views and the field table's lookups are also resolved here.
const char* value_kind_name(ValueKind kind) {
  switch (kind) {
    case ValueKind::Void:
      return "Void";
    case ValueKind::Number:
      return "Number";
    case ValueKind::Bool:
      return "Bool";
    case ValueKind::String:
      return "String";
    case ValueKind::Tuple:
      return "Tuple";
    case ValueKind::Array:
      return "Array";
    case ValueKind::Map:
      return "Map";
    case ValueKind::Object:
      return "Object";
    case ValueKind::VisualHandle:
      return "VisualHandle";
    case ValueKind::DisplayOptions:
      return "DisplayOptions";
    case ValueKind::Color:
      return "Color";
    case ValueKind::Direction:
      return "Direction";
    case ValueKind::Na:
      return "Na";
  }
  return "?";
}

Value Value::tuple(std::vector<Value> items) {
  auto* t = new TupleData();
  t->items = std::move(items);
  return shared(ValueKind::Tuple, t);
}

// Takes over a pointer that must come from new, because destroy_payload ends it with delete.
Value Value::adopt_array(ArrayStorage* storage) {
  return shared(ValueKind::Array, storage);
}
Value Value::adopt_map(MapStorage* storage) {
  return shared(ValueKind::Map, storage);
}
Value Value::adopt_object(ObjectData* object) {
  return shared(ValueKind::Object, object);
}

// The cast is unchecked, so the caller must test the kind first. The method is const yet returns a
// mutable reference: constness covers the Value, not the payload it refers to.
ArrayStorage& Value::array() const {
  return *static_cast<ArrayStorage*>(ptr_);
}
MapStorage& Value::map() const {
  return *static_cast<MapStorage*>(ptr_);
}
ObjectData& Value::object() const {
  return *static_cast<ObjectData*>(ptr_);
}

void Value::destroy_payload() {
  switch (tag_) {
    case ValueKind::String:
    // Strings and visual handles both carry TextData, which is released through its own destroy
    // function instead of delete.
    case ValueKind::VisualHandle:
      TextData::destroy(static_cast<TextData*>(ptr_));
      break;
    case ValueKind::Tuple:
      delete static_cast<TupleData*>(ptr_);
      break;
    case ValueKind::Array:
      delete static_cast<ArrayStorage*>(ptr_);
      break;
    case ValueKind::Map:
      delete static_cast<MapStorage*>(ptr_);
      break;
    case ValueKind::Object:
      delete static_cast<ObjectData*>(ptr_);
      break;
    default:
      break;
  }
}

void fill_values(Value* first, std::size_t count, Value value) {
  // Without this return, count - 1 would wrap around for a count of 0.
  if (count == 0) return;
  // Copies go to all places but the last, which takes the original by move and saves one copy: for
  // count 3, two copies and one move.
  for (std::size_t i = 0; i + 1 < count; ++i) first[i] = value;
  first[count - 1] = std::move(value);
}

Value make_array_value(std::vector<Value> items) {
  auto* a = new ArrayStorage();
  a->items = std::move(items);
  return Value::adopt_array(a);
}

// Follows parents up to the array that owns the elements, since a view's own items are not what it
// shows. The reference lives only as long as that root array.
const std::vector<Value>& array_element_storage(const ArrayStorage& array) {
  const ArrayStorage* a = &array;
  while (a->slice && a->slice->parent) a = a->slice->parent.get();
  return a->items;
}

// For a root of 10 elements, a parent view {2, 5} and a view {3, 4} on it, the start becomes 5 and
// the length is cut to 2, because only 2 of the parent's 5 elements lie from 3 on.
std::pair<std::size_t, std::size_t> array_visible_range(const ArrayStorage& array) {
  std::size_t total = array_element_storage(array).size();
  if (!array.slice) return {0, total};
  // A view's window is relative to its parent's window.
  std::size_t start = array.slice->start;
  std::size_t len = array.slice->len;
  if (array.slice->parent) {
    auto [pstart, plen] = array_visible_range(*array.slice->parent);
    start += pstart;
    if (array.slice->start + len > plen) len = plen > array.slice->start ? plen - array.slice->start : 0;
  }
  // The root may hold fewer elements than the windows assume; the range is then cut, down to an
  // empty one at the end.
  if (start > total) start = total;
  if (start + len > total) len = total - start;
  return {start, len};
}

Value make_map_value(std::string key_type, std::string value_type) {
  auto* m = new MapStorage();
  m->key_type = std::move(key_type);
  m->value_type = std::move(value_type);
  return Value::adopt_map(m);
}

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

// An existing name keeps its place in the order and only its value changes; a new name goes to the
// end. Adding through set thus keeps names unique, and find returns the first match.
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
