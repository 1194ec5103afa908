// Sorting and binary search of arrays.
#include "collections/array_sort.hpp"

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "collections/array_access.hpp"
#include "collections/array_statistics.hpp"
#include "support/stable_sort.hpp"
#include "values/array_value.hpp"
#include "values/coercions.hpp"
#include "values/object_value.hpp"
#include "values/value_order.hpp"

namespace duru {

namespace {

using M = ArrayMethod;

// The field may be given as a number, meaning a position among the fields the object's type
// declares, or as a string holding the field's name. Both forms end in the same lookup by name, so
// a field the object does not hold fails either way.
Result<Value> object_sort_key(const ArrayMethodCall& c, const Value& element, const Value& field) {
  const ObjectData& object = element.object();
  std::string name;
  if (field.is_number()) {
    double d = field.as_number();
    // NaN, infinities, negatives and fractions are refused here, before the cast to an index
    // below.
    if (!std::isfinite(d) || d < 0 || std::trunc(d) != d) return c.error("invalid sort_field");
    auto type = c.engine.user_type_table.find(object.type_name);
    if (type == c.engine.user_type_table.end() || d >= static_cast<double>(type->second->fields.size()))
      return c.error("sort_field is out of bounds");
    name = type->second->fields[static_cast<std::size_t>(d)].name;
  } else if (field.is_string()) {
    name = field.as_text();
  } else {
    return c.error("invalid sort_field");
  }
  const Value* value = object.fields ? object.fields->find(name) : nullptr;
  if (!value) return c.error("unknown sort_field: " + name);
  return *value;
}

Result<Value> sort(const ArrayMethodCall& c, ArrayMethod m) {
  bool descending = false;
  DURU_TRY_ASSIGN(std::optional<Value> order, c.optional("order", 0));
  if (order) {
    if (order->is_string() && order->as_text() == "order.descending")
      descending = true;
    else if (!order->is_string() || order->as_text() != "order.ascending")
      return c.error("requires order.ascending or order.descending");
  }
  DURU_TRY_ASSIGN(std::optional<Value> sort_field, c.optional("sort_field", 1));
  // Without a sort_field, objects are ordered by the first field their type declares; elements
  // that are not objects ignore the field.
  const Value field = sort_field ? *sort_field : Value::number(0);

  std::span<const Value> items = array_elements_ref(c.array.array());
  std::vector<Value> keys;
  keys.reserve(items.size());
  for (const Value& element : items) {
    Value key = element;
    if (element.is(ValueKind::Object)) {
    DURU_TRY_ASSIGN(key, object_sort_key(c, element, field));
  }
    // An na key is accepted and left to the comparison to place, while any other kind, such as a
    // bool, ends the call before the array is touched.
    if (!key.is_number() && !key.is_string() && !key.is_na())
      return c.error("requires numeric or string sorting keys");
    keys.push_back(std::move(key));
  }
  std::vector<std::size_t> positions(keys.size());
  for (std::size_t i = 0; i < positions.size(); ++i) positions[i] = i;
  // Positions are sorted instead of elements, so one result serves both methods. The direction is
  // part of the comparison because reversing an ascending result would also reverse elements with
  // equal keys.
  stable_merge_sort(positions,
                    [&](std::size_t a, std::size_t b) { return sort_value_less(keys, descending, a, b); });
  // The array stays as it is: {30, 10, 20} gives {1, 2, 0}, the positions to read it in sorted
  // order.
  if (m == M::SortIndices) {
    std::vector<Value> out;
    out.reserve(positions.size());
    for (std::size_t p : positions) out.push_back(Value::number(static_cast<double>(p)));
    return make_array_value(std::move(out));
  }
  std::vector<Value> sorted;
  sorted.reserve(positions.size());
  // The elements are copied out before the write view is taken, because the span only refers to
  // storage that the assignment below may overwrite.
  for (std::size_t p : positions) sorted.push_back(items[p]);
  DURU_TRY_ASSIGN(ArrayWriteView view, ArrayWriteView::take(c.array.array()));
  std::vector<Value>& target = view.items();
  // The window of a view is replaced as a whole; its length is the one the keys were built from.
  target.assign(std::make_move_iterator(sorted.begin()), std::make_move_iterator(sorted.end()));
  return Value::na();
}

// The first position whose element is not below val (`or_equal`: not at most val), by halving.
std::size_t bound(const std::vector<double>& a, double val, bool or_equal) {
  if (a.empty()) return 0;
  auto below = [&](double x) { return or_equal ? x <= val : x < val; };
  std::size_t base = 0, size = a.size();
  // The answer stays between base and base + size. For val 3 in {1, 3, 3, 5}, neither a[2] nor
  // a[1] is below 3, so base stays 0 and the last test gives 1; with `or_equal` base moves to 2
  // and the result is 3.
  while (size > 1) {
    std::size_t half = size / 2, mid = base + half;
    if (below(a[mid])) base = mid;
    size -= half;
  }
  return below(a[base]) ? base + 1 : base;
}

Result<Value> binary_search(const ArrayMethodCall& c, ArrayMethod m) {
  DURU_TRY_ASSIGN(Value val_value, c.required("val", 0));
  DURU_TRY_ASSIGN(double val, to_number(val_value));
  DURU_TRY_ASSIGN(std::vector<double> a, collect_numeric_elements(array_elements_ref(c.array.array())));
  bool missing = std::isnan(val);
  // NaN is neither above nor below a number, so the loop further down would take it for a match.
  for (double x : a) missing = missing || std::isnan(x);
  if (missing) return EngineError("binary search with missing values is not yet verified");
  const std::size_t n = a.size();
  if (m == M::BinarySearch) {
    // Signed bounds let hi become -1, as it does for an empty array or a value below the first
    // element. The array must already be ascending, which is not checked; among duplicates, the
    // one the halving meets first is returned.
    std::int64_t lo = 0, hi = static_cast<std::int64_t>(n) - 1;
    while (lo <= hi) {
      std::int64_t mid = lo + (hi - lo) / 2;
      double x = a[static_cast<std::size_t>(mid)];
      if (x > val)
        hi = mid - 1;
      else if (x < val)
        lo = mid + 1;
      else
        return Value::number(static_cast<double>(mid));
    }
    return Value::number(-1);
  }
  const std::size_t lower = bound(a, val, false);
  if (m == M::BinarySearchLeftmost) {
    // Without a match the result is the position just before the insertion point, but not below 0:
    // 4 in {1, 3, 3, 5} gives 2.
    if (lower < n && a[lower] == val) return Value::number(static_cast<double>(lower));
    return Value::number(lower == 0 ? 0 : static_cast<double>(lower - 1));
  }
  const std::size_t upper = bound(a, val, true);
  // With a match this is the last equal position. Without one it is the insertion point, so 4 in
  // {1, 3, 3, 5} gives 3, and a value above all elements gives the array's size, which is not a
  // valid index.
  return Value::number(static_cast<double>(lower < upper ? upper - 1 : lower));
}

}  // namespace

Result<Value> array_sort_method(const ArrayMethodCall& c, ArrayMethod m) {
  // Whatever is not a sort is searched for, and the search treats any method but its first two as
  // rightmost, so callers must pass only the five methods of this group.
  if (m == M::Sort || m == M::SortIndices) return sort(c, m);
  return binary_search(c, m);
}

}  // namespace duru
