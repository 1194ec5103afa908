// Reading and changing the visible elements of an array, slice views included.
//
// An array value is a shared storage cell; a slice view is a cell of its own whose `slice` names the array it
// was cut from (possibly another view), a start and a length. Views hold no elements: they read and write
// the element list of the root at the end of their chain. Reading cuts a view's window to what its parent
// still shows; changing requires the window to fit at every level, so a change never lands outside it. A
// change through a view works on a copy of the window and, when the view is released, writes the window back
// into the root and lengthens or shortens every view on the chain by the same amount: pushing onto a view
// inserts into the root right after the window.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "support/error.hpp"
#include "values/array_value.hpp"
#include "values/value.hpp"

namespace duru {

inline constexpr const char* kHistoricalArrayMessage =
    "Cannot modify the elements of a historical array; use array.copy() first";

// The array's visible elements in place (the window cut to what exists).
std::span<const Value> array_elements_ref(const ArrayStorage& array);

struct ArrayRange {
  std::size_t start = 0;
  std::size_t length = 0;
};

// The window without cutting: fails with "Slice is out of bounds of the parent array" when a view's window no
// longer fits its parent at any level of its chain.
Result<ArrayRange> strict_visible_range(const ArrayStorage& array);

// The visible elements held for change. For an ordinary array the list is the array's own; for a view it is
// a copy of the window, written back on release (or destruction). Changes made to the list are all the
// caller does: the view keeps track of the lengths.
class ArrayWriteView {
 public:
  // Fails for a historical array (at any level of a view chain) and for a view whose window no longer fits.
  static Result<ArrayWriteView> take(ArrayStorage& array);

  ArrayWriteView(ArrayWriteView&& other) noexcept;
  ArrayWriteView& operator=(ArrayWriteView&&) = delete;
  ArrayWriteView(const ArrayWriteView&) = delete;
  ~ArrayWriteView() { release(); }

  std::vector<Value>& items() { return view_ ? window_ : *root_; }
  // Writes a view's window back into the root; nothing for an ordinary array. Idempotent.
  void release();

 private:
  ArrayWriteView() = default;
  std::vector<Value>* root_ = nullptr;
  ArrayStorage* view_ = nullptr;  // the view the change goes through, null for an ordinary array
  std::size_t start_ = 0;         // the window's place in the root list
  std::size_t taken_length_ = 0;
  std::vector<Value> window_;
};

// array.slice: a view of the elements index_from .. index_to - 1 of the array's visible elements; both must be
// finite whole numbers with 0 <= index_from < index_to <= size. The view is historical when the array is.
Result<Value> make_array_slice(const Value& array, double index_from, double index_to);

}  // namespace duru
