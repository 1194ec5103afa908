// What the whole-series kernels of the indicators share: the price columns of a run of bars, and the column
// helpers (a column of NaN, a test for a window without NaN, whether a length fits a column).
//
// A kernel takes columns of 64-bit floats (oldest first, na as NaN) and returns a new column of the same
// length, NaN (or a tuple of Na) wherever nothing is computed; it never fails. A length is fixed for the
// whole column and 0 leaves every position without a result. Windows are summed afresh, oldest first.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "values/value.hpp"

namespace duru {

// High, low and close of a run of bars; the bars are as many as the shortest column.
struct BarColumns {
  std::span<const double> high;
  std::span<const double> low;
  std::span<const double> close;
  std::size_t size() const { return std::min({high.size(), low.size(), close.size()}); }
};

inline std::vector<double> nan_column(std::size_t size) {
  return std::vector<double>(size, std::numeric_limits<double>::quiet_NaN());
}

// A column of `size` tuples of `width` Na values.
std::vector<Value> na_tuple_column(std::size_t size, std::size_t width);

// True when the n entries ending at i (i + 1 >= n) hold no NaN.
inline bool window_is_clean(std::span<const double> column, std::size_t i, std::size_t n) {
  for (std::size_t k = i + 1 - n; k <= i; ++k)
    if (column[k] != column[k]) return false;
  return true;
}

// True when a window of n entries (n at least 1) fits in a column of `size`.
inline bool length_fits(std::uint64_t n, std::size_t size) { return n != 0 && n <= size; }

}  // namespace duru
