// One call of an array method: the array, the method, and the reading of the method's own arguments.
//
// Both call forms reach the same methods: array.push(a, x) (the function form, whose first positional
// argument is the array) and a.push(x) (the method form). A method's arguments are numbered in the order of
// its signature; argument k is the first argument carrying its name, else the positional argument offset + k
// (positional arguments counted alone; the offset is 1 in the function form, also when the array itself was
// given by name, and 0 in the method form), else absent. Each argument is evaluated only when the method
// reaches it, at most once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "interpreter/engine_state.hpp"
#include "support/error.hpp"
#include "syntax/ast.hpp"
#include "values/value.hpp"

namespace duru {

// The array methods; the order is that of their table, the first twelve listed below change the array.
enum class ArrayMethod : std::uint8_t {
  Size, Get, Set, Insert, Remove, Push, Unshift, Pop, Shift, First, Last, Clear, Fill, Reverse, Slice, Concat,
  Copy, Join, Indexof, Lastindexof, Includes, Sort, SortIndices, BinarySearch, BinarySearchLeftmost,
  BinarySearchRightmost, Sum, Avg, Min, Max, Median, Mode, Range, Stdev, Variance, Covariance,
  PercentileLinearInterpolation, PercentileNearestRank, Percentrank, Abs, Standardize,
};

// The method of that name (compared byte for byte), or none.
std::optional<ArrayMethod> find_array_method(std::string_view name);

// Whether the method changes the array's elements (and so is refused on a historical array).
bool array_method_changes(ArrayMethod method);

struct ArrayMethodCall {
  Engine& engine;
  const Value& array;  // an Array
  std::string_view method;
  std::span<const CallArg> args;
  std::size_t offset;  // 1 in the function form, 0 in the method form

  // The expression of argument k, or null when it is absent.
  const Expression* find(std::string_view name, std::size_t k) const;
  // A required argument evaluated not void; absent fails with "array.{method}() expects {name}".
  Result<Value> required(std::string_view name, std::size_t k) const;
  // An optional argument evaluated (void included); none when absent.
  Result<std::optional<Value>> optional(std::string_view name, std::size_t k) const;
  // "array." + method + "() " + rest.
  EngineError error(std::string_view rest) const;
};

}  // namespace duru
