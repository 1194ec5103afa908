// Sums and arrays of value lists.
#include "builtins/value/value_lists.hpp"

#include <cmath>
#include <vector>

#include "values/array_value.hpp"
#include "values/coercions.hpp"

namespace duru {

// The count lets a caller tell an empty or all-NaN list from numbers that add up to 0.
Result<NumericSum> sum_numeric_values(std::span<const Value> values) {
  NumericSum out;
  for (const Value& v : values) {
    DURU_TRY_ASSIGN(double d, to_number(v));
    if (std::isnan(d)) continue;
    out.sum += d;
    ++out.count;
  }
  return out;
}

// Only the tuple structure of shape matters, not its values. With a shape of two plain elements,
// the values (1, 2) and (3, 4) give the tuple ([1, 3], [2, 4]).
Value values_to_array_value(const Value& shape, std::span<const Value> values) {
  if (!shape.is(ValueKind::Tuple)) return make_array_value(std::vector<Value>(values.begin(), values.end()));
  const std::vector<Value>& elements = shape.tuple_items();
  std::vector<Value> parts;
  parts.reserve(elements.size());
  std::vector<Value> column;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    // One buffer serves every element, because the recursive call copies what it keeps.
    column.clear();
    for (const Value& v : values) {
      bool has = v.is(ValueKind::Tuple) && v.tuple_items().size() > i;
      column.push_back(has ? v.tuple_items()[i] : Value::na());
    }
    parts.push_back(values_to_array_value(elements[i], column));
  }
  return Value::tuple(std::move(parts));
}

}  // namespace duru
