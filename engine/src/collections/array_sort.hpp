// The array methods that order and search: sort, sort_indices and the three binary searches.
//
// Sorting builds one key per element (the element itself, or for objects of a script type the field the sort
// field names) and sorts the positions stably: missing keys (na, NaN) last in ascending order and first in
// descending order, texts by their bytes, numbers numerically, a text and a number equal. That comparison is
// not a strict weak order when texts and numbers are mixed, so the positions go through a stable merge sort,
// which finishes with a permutation whatever the comparison answers.
#pragma once

#include "collections/array_method_call.hpp"
#include "support/error.hpp"
#include "values/value.hpp"

namespace duru {

// sort, sort_indices, binary_search, binary_search_leftmost or binary_search_rightmost on the call's array.
Result<Value> array_sort_method(const ArrayMethodCall& call, ArrayMethod method);

}  // namespace duru
