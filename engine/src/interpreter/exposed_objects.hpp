// The objects whose array fields may have gained a holder since the bar-start walk last looked at them.
//
// At the start of every bar each non-varip array field of an object reachable from the kept values gets a
// cell of its own when anything else holds its cell (snapshot_object_arrays), so the other holder stops
// seeing the field's later changes. Looking at every kept object for that would cost, on every bar, what the
// script keeps rather than what it changed. But once a field's cell has no other holder, it can only gain
// one through the object: an array read from the field, an array stored into it, or an object made (new or
// copied) holding one. The interpreter notes the object here at each of those, so the walk need only look at
// the noted objects: when none of them holds a field's cell that something else holds too, the walk would
// change nothing and is skipped.
//
// A noted object with such a field is not necessarily reachable from the kept values (one read through a
// variable's history is not), and the walk must leave it alone then; whether it is reachable only the walk
// itself can tell. So the walk runs whenever one exists, and such an object stays listed until its field's
// cell has no other holder: it may become reachable on a later bar without being noted again.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "values/object_value.hpp"
#include "values/rc_object.hpp"
#include "values/value.hpp"

namespace duru {

class ExposedObjects {
 public:
  // Lists the object unless it already is; the list holds it until the walk looks at it.
  void note(ObjectData& object) {
    if (object.exposure_listed) return;
    object.exposure_listed = true;
    ++object.refs;
    objects_.push_back(Rc<ObjectData>::adopt(&object));
  }
  // Notes the object when the field value read from it or stored into it is an array.
  void note_array_field(ObjectData& object, const Value& field) {
    if (field.is(ValueKind::Array)) note(object);
  }
  // Notes the object when one of its fields holds an array.
  void note_array_fields(ObjectData& object);

  bool empty() const { return objects_.empty(); }
  std::size_t size() const { return objects_.size(); }

  // Lets go of the objects nothing but the list holds any more (nothing can reach them), until none is left.
  void drop_unheld();
  // Keeps the listed objects for which `keep(object)` is true and unlists the others.
  template <class Keep>
  void keep_if(Keep keep) {
    std::size_t kept = 0;
    for (Rc<ObjectData>& object : objects_) {
      if (keep(*object)) {
        if (&objects_[kept] != &object) objects_[kept] = std::move(object);
        ++kept;
      } else {
        object->exposure_listed = false;
        object.reset();  // may free what it holds, never a listed object (the list holds those)
      }
    }
    objects_.resize(kept);
  }
  void clear() {
    keep_if([](const ObjectData&) { return false; });
  }

  // The declared types whose objects the walk enters, worked out by the walk the first time it needs them
  // (the engine's types are fixed when it is built).
  std::optional<std::set<std::string, std::less<>>> walked_types;

 private:
  std::vector<Rc<ObjectData>> objects_;
};

}  // namespace duru
