// Array element views: reading windows, changing through chains of slice views, making views.
#include "collections/array_access.hpp"

#include <cmath>
#include <iterator>

namespace duru {

namespace {

// Follows the parents up to the cell that holds the elements; an array that is no view is its own
// root.
ArrayStorage& root_of(ArrayStorage& array) {
  ArrayStorage* a = &array;
  while (a->slice && a->slice->parent) a = a->slice->parent.get();
  return *a;
}

const EngineError& out_of_bounds() {
  static const EngineError error("Slice is out of bounds of the parent array");
  return error;
}

}  // namespace

// The span points into the root's own list, so it must not be used after that list has been
// changed.
std::span<const Value> array_elements_ref(const ArrayStorage& array) {
  const std::vector<Value>& items = array_element_storage(array);
  auto [start, length] = array_visible_range(array);
  return std::span<const Value>(items.data() + start, length);
}

Result<ArrayRange> strict_visible_range(const ArrayStorage& array) {
  // Iterative over the chain (innermost first), so a long chain of views uses no stack.
  std::vector<const ArrayStorage*> chain;
  for (const ArrayStorage* a = &array; a->slice && a->slice->parent; a = a->slice->parent.get())
    chain.push_back(a);
  // The const_cast is there to share root_of; nothing is written, only the root's size is read.
  ArrayRange range{0, root_of(const_cast<ArrayStorage&>(array)).items.size()};
  // Walks from the root inward, since each start counts from its parent's window. In a root of 10,
  // a view at 2 of length 5 holding a view at 1 of length 3 gives start 3, length 3.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const ArraySlice& s = *(*it)->slice;
    // Written as a subtraction after the first test, because start + len could wrap around.
    if (s.start > range.length || range.length - s.start < s.len) return out_of_bounds();
    range = ArrayRange{range.start + s.start, s.len};
  }
  return range;
}

// The historical flag is tested at every level including the root, then the fit, and the root's
// list is unshared last, so a refused change copies nothing.
Result<ArrayWriteView> ArrayWriteView::take(ArrayStorage& array) {
  for (const ArrayStorage* a = &array;; a = a->slice->parent.get()) {
    if (a->historical) return EngineError(kHistoricalArrayMessage);
    if (!a->slice || !a->slice->parent) break;
  }
  DURU_TRY_ASSIGN(ArrayRange range, strict_visible_range(array));
  ArrayWriteView view;
  view.root_ = &root_of(array).items.mutate();  // unshared here: copy-on-write
  if (array.slice && array.slice->parent) {
    view.view_ = &array;
    view.start_ = range.start;
    view.taken_length_ = range.length;
    auto first = view.root_->begin() + static_cast<std::ptrdiff_t>(range.start);
    // The elements are copied, so the root keeps its old ones until release. Code that reads the
    // root or another view meanwhile does not see the change.
    view.window_.assign(first, first + static_cast<std::ptrdiff_t>(range.length));
  }
  return view;
}

ArrayWriteView::ArrayWriteView(ArrayWriteView&& other) noexcept
    : root_(other.root_),
      view_(other.view_),
      start_(other.start_),
      taken_length_(other.taken_length_),
      window_(std::move(other.window_)) {
  // Clearing the source's view makes its destructor do nothing; otherwise the emptied window would
  // be written back and erase the elements from the root.
  other.view_ = nullptr;
  other.root_ = nullptr;
}

// Overwrites the part both lengths share, then erases or inserts the difference. A window taken
// with 3 elements that now has 5 overwrites 3 and inserts 2 right after them; one that now has 2
// overwrites 2 and erases 1.
void ArrayWriteView::release() {
  if (!view_) return;
  std::vector<Value>& root = *root_;
  const std::size_t length = window_.size();
  auto first = root.begin() + static_cast<std::ptrdiff_t>(start_);
  const std::size_t common = length < taken_length_ ? length : taken_length_;
  std::move(window_.begin(), window_.begin() + static_cast<std::ptrdiff_t>(common), first);
  if (length < taken_length_) {
    root.erase(first + static_cast<std::ptrdiff_t>(common), first + static_cast<std::ptrdiff_t>(taken_length_));
  } else if (length > taken_length_) {
    root.insert(first + static_cast<std::ptrdiff_t>(common),
                std::make_move_iterator(window_.begin() + static_cast<std::ptrdiff_t>(common)),
                std::make_move_iterator(window_.end()));
  }
  // Every window on the chain contains the changed one, so each grows or shrinks by the same amount.
  for (ArrayStorage* a = view_; a->slice && a->slice->parent; a = a->slice->parent.get())
    a->slice->len = a->slice->len + length - taken_length_;
  // Makes a second release do nothing. From here items() returns the root's list, so a reference
  // obtained earlier to the window no longer shows the array.
  view_ = nullptr;
  window_.clear();
}

Result<Value> make_array_slice(const Value& array, double index_from, double index_to) {
  ArrayStorage& a = array.array();
  DURU_TRY_ASSIGN(ArrayRange range, strict_visible_range(a));
  const auto size = static_cast<double>(range.length);
  auto whole = [](double d) { return std::isfinite(d) && std::trunc(d) == d; };
  // Testing for finite whole numbers first makes the casts to size_t below well defined. Equal
  // bounds are refused too, so no view starts out empty.
  if (!whole(index_from) || !whole(index_to) || !(index_from >= 0) || !(index_from < index_to) ||
      !(index_to <= size))
    return EngineError("array.slice() requires 0 <= index_from < index_to <= array size");
  // Sets the flag on the array and on every parent up to the root, not just on the array being
  // cut.
  for (ArrayStorage* level = &a;; level = level->slice->parent.get()) {
    level->has_slice_views = true;
    if (!level->slice || !level->slice->parent) break;
  }
  auto* view = new ArrayStorage();
  // Counted by hand because adopt takes over a reference that already exists. The view thereby
  // keeps its parent alive.
  ++a.refs;
  view->slice = ArraySlice{Rc<ArrayStorage>::adopt(&a), static_cast<std::size_t>(index_from),
                           static_cast<std::size_t>(index_to - index_from)};
  view->historical = a.historical;
  view->has_slice_views = true;
  return Value::adopt_array(view);
}

}  // namespace duru
