// The list of objects whose array fields may have gained a holder.
#include "interpreter/exposed_objects.hpp"

namespace duru {

void ExposedObjects::note_array_fields(ObjectData& object) {
  if (!object.fields) return;
  for (const auto& field : object.fields->entries)
    if (field.second.is(ValueKind::Array)) {
      note(object);
      return;
    }
}

void ExposedObjects::drop_unheld() {
  // Letting go of one object may leave another (one of its fields) held by the list alone.
  for (std::size_t before = objects_.size() + 1; objects_.size() < before;) {
    before = objects_.size();
    keep_if([](const ObjectData& object) { return object.refs > 1; });
  }
}

}  // namespace duru
