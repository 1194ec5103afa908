// Questions the requested-series evaluation asks of a run-time value.
#include "values/value_predicates.hpp"

#include "values/value.hpp"

namespace duru {

bool value_contains_array(const Value& value) {
  if (value.kind() == ValueKind::Array) return true;
  if (value.kind() != ValueKind::Tuple) return false;
  for (const Value& item : value.tuple_items()) {
    if (value_contains_array(item)) return true;
  }
  return false;
}

}  // namespace duru
