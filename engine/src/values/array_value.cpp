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
  // A view, or an array views were cut from, keeps its storage so the views stay attached to it.
  if (a.slice || a.has_slice_views) return clone_array_view(v);
  auto* copy = new ArrayStorage();
  copy->items = a.items;
  copy->historical = a.historical;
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
  if (a.slice) {
    // A new cell on top of the chain, so marking it leaves the live view as it is.
    Value copy = clone_array_view(v);
    copy.array().historical = true;
    return copy;
  }
  auto* copy = new ArrayStorage();
  copy->items = a.items;
  copy->historical = true;
  return Value::adopt_array(copy);
}

const std::vector<Value>& array_element_storage(const ArrayStorage& array) {
  const ArrayStorage* a = &array;
  while (a->slice && a->slice->parent) a = a->slice->parent.get();
  return a->items.view();
}

std::pair<std::size_t, std::size_t> array_visible_range(const ArrayStorage& array) {
  // A view's window is relative to its parent's window and cut to what the parent shows. The chain is
  // walked without recursion: first to the root, then back out.
  std::vector<const ArraySlice*> chain;
  const ArrayStorage* a = &array;
  for (; a->slice && a->slice->parent; a = a->slice->parent.get()) chain.push_back(&*a->slice);
  std::size_t start = 0;
  std::size_t len = a->items.size();
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    std::size_t cut = (*it)->start < len ? (*it)->start : len;
    start += cut;
    len = len - cut < (*it)->len ? len - cut : (*it)->len;
  }
  return {start, len};
}

}  // namespace duru
