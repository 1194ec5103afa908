// The orderings that sorts of script values use: na last when ascending, texts by their bytes, numbers by
// value. They are not strict weak orders (a text and a number are "equal" to each other but not to other
// texts or numbers), so they are used only through stable_merge_sort (support/stable_sort.hpp).
#pragma once

#include <cstddef>
#include <span>

#include "values/value.hpp"

namespace duru {

// Na, or a Number holding NaN.
bool is_na_for_order(const Value& value);

// Whether values[i] goes before values[j]. Ascending: a na value after every non-na value (two na values
// equal), two texts by their bytes (a proper prefix first), two numbers numerically, any other pair equal.
// Descending reverses the whole comparison, na included, so na values come first.
bool sort_value_less(std::span<const Value> values, bool descending, std::size_t i, std::size_t j);

// The ascending order of matrix sorts: values[i] goes before values[j] when values[j] is na and values[i] is
// not, when both are texts and values[i]'s bytes are smaller, or when both are numbers and values[i] is
// smaller; never otherwise.
bool matrix_value_less(std::span<const Value> values, std::size_t i, std::size_t j);

}  // namespace duru
