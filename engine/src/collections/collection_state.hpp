// The collections a recalculated bar saves at its start and puts back before each rerun of the script.
//
// Arrays, maps and objects are storage changed in place and reachable along many paths (variables, array
// elements, map values, object fields, each other). `CollectionState` records, once per storage, what each
// looked like when the bar began: the element list of an array, the pair data of a map, the window length
// of a slice view, the fields of an object. Recording copies nothing but object fields: element lists and
// pair data are shared, and every change of an array or a map first copies a shared list (copy-on-write),
// so the recorded ones keep the bar-start contents. Storage reached along any varip path keeps what the runs
// wrote, and so do the fields that a user type declares varip.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "interpreter/collection_capture.hpp"
#include "interpreter/engine_state.hpp"
#include "values/array_value.hpp"
#include "values/map_value.hpp"
#include "values/object_value.hpp"
#include "values/value.hpp"

namespace duru {

class CollectionState : public CollectionCapture {
 public:
  explicit CollectionState(const Engine& engine) : engine_(engine) {}

  void capture(const Value& value, bool varip) override;
  // Maps, then arrays, then slice lengths, then object fields.
  void restore() override;

 private:
  struct ArrayRecord {
    Rc<ArrayStorage> cell;
    ArrayElements items;  // shares the list the array held at capture time
  };
  struct SliceRecord {
    Rc<ArrayStorage> view;
    std::size_t len = 0;
    const ArrayStorage* root = nullptr;
  };
  struct ObjectRecord {
    Rc<ObjectData> object;
    std::vector<std::pair<std::string, Value>> fields;  // without the varip fields
    std::set<std::string, std::less<>> varip_fields;
  };
  struct MapRecord {
    Rc<MapStorage> cell;
    Rc<MapData> data;
  };

  // One step of the walk: records the value's storage and returns the values it holds, to be walked next.
  void visit(const Value& value, bool varip, std::vector<std::pair<Value, bool>>& next);

  const Engine& engine_;
  std::map<const void*, ArrayRecord> array_states_;
  std::map<const void*, SliceRecord> slice_lengths_;
  std::map<const void*, ObjectRecord> object_states_;
  std::set<const void*> varip_arrays_;
  std::map<const void*, MapRecord> map_states_;
  std::set<const void*> varip_maps_;
  std::set<std::tuple<const void*, bool, bool>> visited_;
};

// The factory the engine's owner installs as Engine::collection_capture.
std::unique_ptr<CollectionCapture> make_collection_state(const Engine& engine);

// Installed as Engine::snapshot_object_arrays: gives each non-varip array field of a declared type's object
// reachable from the kept values a snapshot of its array (a new cell over the same elements) when anything
// else holds its cell, so the other holders stop seeing the field's later changes. Object fields holding
// maps, and arrays inside arrays or maps, keep their cells. Only the engine's exposed objects can have such
// a field (exposed_objects.hpp): when none has one, nothing is walked; otherwise the kept values are walked
// (each storage once, passing over objects of declared types whose fields lead to no array) until every
// exposed object with such a field has been reached. When no two of those fields share a cell, objects are
// walked before the elements of arrays and maps, and smaller arrays and maps before larger ones, so that a
// large kept list beside such an object is not looked through on every bar.
void snapshot_object_arrays(Engine& engine);

}  // namespace duru
