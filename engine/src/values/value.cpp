// Construction, access and release of shared value payloads.
#include "values/value.hpp"

#include "values/array_value.hpp"
#include "values/map_value.hpp"
#include "values/object_value.hpp"

namespace duru {

// Names the value kinds and builds, reads and frees the payloads behind a Value. The tag is the
// only record of what ptr_ points to: the builders pair each payload with its tag, and the
// accessors and destroy_payload cast back on the strength of that pair.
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

Value Value::adopt_array(ArrayStorage* storage) {
  return shared(ValueKind::Array, storage);
}
Value Value::adopt_map(MapStorage* storage) {
  return shared(ValueKind::Map, storage);
}
Value Value::adopt_object(ObjectData* object) {
  return shared(ValueKind::Object, object);
}

// The cast is unchecked, so the caller must know the kind first. A const Value still gives a
// changeable payload, as the payload is shared.
ArrayStorage& Value::array() const {
  return *static_cast<ArrayStorage*>(ptr_);
}
MapStorage& Value::map() const {
  return *static_cast<MapStorage*>(ptr_);
}
ObjectData& Value::object() const {
  return *static_cast<ObjectData*>(ptr_);
}

// Frees without consulting the count, so it is for the last reference only. RcObject has no
// virtual destructor, so each kind with a payload needs a case with its exact type.
void Value::destroy_payload() {
  switch (tag_) {
    case ValueKind::String:
    case ValueKind::VisualHandle:
      // Texts are one raw block with the bytes behind the header, so they go back through the
      // matching destroy, not a plain delete.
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
  if (count == 0) return;
  // Copies into all places but the last, which takes the value by move: a count of 3 costs two
  // copies. The places must already hold constructed Values, since they are assigned.
  for (std::size_t i = 0; i + 1 < count; ++i) first[i] = value;
  first[count - 1] = std::move(value);
}

}  // namespace duru
