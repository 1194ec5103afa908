// Functions over lists of values shared by the collections and the requested series: the sum of the numbers
// of a list, and the arrays of the values collected for one chart bar.
#pragma once

#include <cstdint>
#include <span>

#include "support/error.hpp"
#include "values/value.hpp"

namespace duru {

struct NumericSum {
  double sum = 0;
  std::uint64_t count = 0;  // the numbers that were not NaN
};

// Coerces each value with to_number in order (the first error ends the call), skips NaN, and adds the rest
// in order.
Result<NumericSum> sum_numeric_values(std::span<const Value> values);

// The values as a new Array; when `shape` is a tuple of k elements, a tuple of k such results, element i
// made of element i of every value (Na for a value that is not a tuple long enough).
Value values_to_array_value(const Value& shape, std::span<const Value> values);

}  // namespace duru
