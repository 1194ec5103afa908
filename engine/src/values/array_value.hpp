// The shared storage behind an Array value, with its slice-view and history flags.
#pragma once

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "values/rc_object.hpp"
#include "values/value.hpp"

namespace duru {

struct ArrayStorage;

// A view onto a window of another array's elements.
struct ArraySlice {
  Rc<ArrayStorage> parent;
  std::size_t start = 0;
  std::size_t len = 0;
};

struct ArrayStorage : RcObject {
  std::vector<Value> items;
  bool historical = false;  // historical arrays refuse element changes
  std::optional<ArraySlice> slice;
  bool has_slice_views = false;
};

// A new, non-historical array holding the given elements.
Value make_array_value(std::vector<Value> items);

// A new storage cell with a copy of the element list (a slice view stays a view of the same parent); the
// historical flag stays. Later changes of either array do not show in the other.
Value snapshot_array_value(const Value& array);

// A copy of a slice view that duplicates the chain of views down to the shared parent storage.
Value clone_array_view(const Value& array);

// The copy an array's history keeps: a slice view is cloned, any other array gets a new cell marked
// historical, so the history entry refuses element changes.
Value snapshot_historical_array(const Value& array);

// The element list an array shows its elements from: its own, or, for a slice view, its parent's
// (recursively).
const std::vector<Value>& array_element_storage(const ArrayStorage& array);

// (start, length) of the window of the element storage that the array shows, clamped to the storage.
std::pair<std::size_t, std::size_t> array_visible_range(const ArrayStorage& array);

}  // namespace duru
