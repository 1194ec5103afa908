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

// The element list an array shows its elements from: its own, or, for a slice view, its parent's
// (recursively).
const std::vector<Value>& array_element_storage(const ArrayStorage& array);

// (start, length) of the window of the element storage that the array shows, clamped to the storage.
std::pair<std::size_t, std::size_t> array_visible_range(const ArrayStorage& array);

}  // namespace duru
