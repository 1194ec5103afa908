// The one stable sort: a merge sort that stays safe when the comparison is not a strict weak order.
//
// Script values are ordered by rules that are not always consistent: na and NaN sort apart from the numbers,
// and a text neither precedes nor follows a number. std::sort with such a comparison is undefined behaviour
// (it may read outside the range), and std::stable_sort promises nothing either. This merge sort asks only
// "does the right element go before the left one?" while merging two runs that are each already in place, so
// any answer keeps every element exactly once, and the loops are bounded by the lengths alone. With a
// consistent comparison it is an ordinary stable sort: equal elements keep their order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace duru {

// Sorts `items` stably by `less` (a before b exactly when less(a, b)); O(n log n) comparisons and one
// buffer of n elements.
template <class T, class Less>
void stable_merge_sort(std::vector<T>& items, Less less) {
  const std::size_t n = items.size();
  if (n < 2) return;
  std::vector<T> buffer(n);
  std::vector<T>* from = &items;
  std::vector<T>* to = &buffer;
  for (std::size_t width = 1; width < n; width *= 2) {
    for (std::size_t lo = 0; lo < n; lo += 2 * width) {
      const std::size_t mid = std::min(lo + width, n);
      const std::size_t hi = std::min(lo + 2 * width, n);
      std::size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) {
        // The left element wins ties, which is what keeps the sort stable.
        if (less((*from)[j], (*from)[i]))
          (*to)[k++] = std::move((*from)[j++]);
        else
          (*to)[k++] = std::move((*from)[i++]);
      }
      while (i < mid) (*to)[k++] = std::move((*from)[i++]);
      while (j < hi) (*to)[k++] = std::move((*from)[j++]);
    }
    std::swap(from, to);
  }
  if (from != &items) items = std::move(*from);
}

}  // namespace duru
