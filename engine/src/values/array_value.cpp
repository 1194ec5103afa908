// Array storage: construction and the window an array shows.
#include "values/array_value.hpp"

namespace duru {

Value make_array_value(std::vector<Value> items) {
  auto* a = new ArrayStorage();
  a->items = std::move(items);
  return Value::adopt_array(a);
}

namespace {

ArrayStorage* copy_cell(const ArrayStorage& a) {
  auto* copy = new ArrayStorage();
  copy->items = a.items;
  copy->historical = a.historical;
  copy->has_slice_views = a.has_slice_views;
  return copy;
}

Rc<ArrayStorage> clone_view_chain(const ArrayStorage& view) {
  ArrayStorage* copy = copy_cell(view);
  copy->slice = view.slice;
  if (view.slice && view.slice->parent && view.slice->parent->slice)
    copy->slice->parent = clone_view_chain(*view.slice->parent);
  return Rc<ArrayStorage>::adopt(copy);
}

}  // namespace

Value snapshot_array_value(const Value& v) {
  const ArrayStorage& a = v.array();
  ArrayStorage* copy = copy_cell(a);
  copy->slice = a.slice;
  return Value::adopt_array(copy);
}

Value clone_array_view(const Value& v) {
  const ArrayStorage& a = v.array();
  if (!a.slice) return v;
  ArrayStorage* copy = copy_cell(a);
  copy->slice = a.slice;
  if (a.slice->parent && a.slice->parent->slice) copy->slice->parent = clone_view_chain(*a.slice->parent);
  return Value::adopt_array(copy);
}

Value snapshot_historical_array(const Value& v) {
  const ArrayStorage& a = v.array();
  if (a.slice) return clone_array_view(v);
  ArrayStorage* copy = copy_cell(a);
  copy->historical = true;
  return Value::adopt_array(copy);
}

const std::vector<Value>& array_element_storage(const ArrayStorage& array) {
  const ArrayStorage* a = &array;
  while (a->slice && a->slice->parent) a = a->slice->parent.get();
  return a->items;
}

std::pair<std::size_t, std::size_t> array_visible_range(const ArrayStorage& array) {
  std::size_t total = array_element_storage(array).size();
  if (!array.slice) return {0, total};
  // A view's window is relative to its parent's window.
  std::size_t start = array.slice->start;
  std::size_t len = array.slice->len;
  if (array.slice->parent) {
    auto [pstart, plen] = array_visible_range(*array.slice->parent);
    start += pstart;
    if (array.slice->start + len > plen) len = plen > array.slice->start ? plen - array.slice->start : 0;
  }
  if (start > total) start = total;
  if (start + len > total) len = total - start;
  return {start, len};
}

}  // namespace duru
