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

// The copy a variable keeps from one bar to the next: a new storage cell with the same elements and
// historical flag, so later changes of either array do not show in the other; a slice view, or an array that
// views were cut from, becomes a view copy instead (clone_array_view), so its views stay attached to the
// storage that later changes go to.
Value snapshot_array_value(const Value& array);

// A copy of a slice view that duplicates the chain of views down to the shared root storage, each level
// with its own length; any other array is returned as it is (a reference copy).
Value clone_array_view(const Value& array);

// The copy an array's history keeps, marked historical so it refuses element changes: any array but a view
// gets a new cell with its current elements; a view is cloned (it keeps reading its root's elements within
// the window it has now).
Value snapshot_historical_array(const Value& array);

// The element list an array shows its elements from: its own, or, for a slice view, its parent's
// (recursively).
const std::vector<Value>& array_element_storage(const ArrayStorage& array);

// (start, length) of the window of the element storage that the array shows, clamped to the storage.
std::pair<std::size_t, std::size_t> array_visible_range(const ArrayStorage& array);

}  // namespace duru
