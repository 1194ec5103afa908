// Array storage: construction and the window an array shows.
#include "values/array_value.hpp"

namespace duru {

Value make_array_value(std::vector<Value> items) {
  auto* a = new ArrayStorage();
  a->items = std::move(items);
  return Value::adopt_array(a);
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
