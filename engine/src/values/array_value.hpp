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

// The element list of an array, shared between storage cells until one of them changes it: per-bar snapshots
// and history copies take a new cell over the same list and copy nothing; the first change through a cell
// whose list is shared gives that cell its own copy (elements copied as Values, so arrays and maps inside
// stay shared).
class ArrayElements {
 public:
  ArrayElements() : list_(Rc<List>::make()) {}
  ArrayElements(std::vector<Value> values) : list_(Rc<List>::make()) {  // NOLINT: implicit on purpose
    list_->values = std::move(values);
  }
  ArrayElements& operator=(std::vector<Value> values) {
    mutate() = std::move(values);
    return *this;
  }

  const std::vector<Value>& view() const { return list_->values; }
  operator const std::vector<Value>&() const { return list_->values; }  // NOLINT: implicit on purpose
  std::size_t size() const { return list_->values.size(); }
  bool empty() const { return list_->values.empty(); }
  const Value* data() const { return list_->values.data(); }
  const Value& operator[](std::size_t i) const { return list_->values[i]; }
  std::vector<Value>::const_iterator begin() const { return list_->values.begin(); }
  std::vector<Value>::const_iterator end() const { return list_->values.end(); }

  // The list for changing, first copied when another cell shares it.
  std::vector<Value>& mutate() {
    if (list_->refs > 1) {
      Rc<List> own = Rc<List>::make();
      own->values = list_->values;
      list_ = std::move(own);
    }
    return list_->values;
  }
  // Whether two cells hold the same list.
  bool shares_list_with(const ArrayElements& other) const { return list_.get() == other.list_.get(); }
  // The list's identity, the same for every cell sharing it.
  const void* list_identity() const { return list_.get(); }

 private:
  struct List : RcObject {
    std::vector<Value> values;
  };
  Rc<List> list_;
};

struct ArrayStorage : RcObject {
  ArrayElements items;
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
