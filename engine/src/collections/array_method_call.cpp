// The method table of arrays and the binding of a method's arguments.
#include "collections/array_method_call.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "interpreter/argument_eval.hpp"
#include "interpreter/evaluator.hpp"

namespace duru {

namespace {

using M = ArrayMethod;

// Sorted by name, so a call finds its method in a few comparisons.
constexpr std::array<std::pair<std::string_view, ArrayMethod>, 41> kMethods = {{
    {"abs", M::Abs},
    {"avg", M::Avg},
    {"binary_search", M::BinarySearch},
    {"binary_search_leftmost", M::BinarySearchLeftmost},
    {"binary_search_rightmost", M::BinarySearchRightmost},
    {"clear", M::Clear},
    {"concat", M::Concat},
    {"copy", M::Copy},
    {"covariance", M::Covariance},
    {"fill", M::Fill},
    {"first", M::First},
    {"get", M::Get},
    {"includes", M::Includes},
    {"indexof", M::Indexof},
    {"insert", M::Insert},
    {"join", M::Join},
    {"last", M::Last},
    {"lastindexof", M::Lastindexof},
    {"max", M::Max},
    {"median", M::Median},
    {"min", M::Min},
    {"mode", M::Mode},
    {"percentile_linear_interpolation", M::PercentileLinearInterpolation},
    {"percentile_nearest_rank", M::PercentileNearestRank},
    {"percentrank", M::Percentrank},
    {"pop", M::Pop},
    {"push", M::Push},
    {"range", M::Range},
    {"remove", M::Remove},
    {"reverse", M::Reverse},
    {"set", M::Set},
    {"shift", M::Shift},
    {"size", M::Size},
    {"slice", M::Slice},
    {"sort", M::Sort},
    {"sort_indices", M::SortIndices},
    {"standardize", M::Standardize},
    {"stdev", M::Stdev},
    {"sum", M::Sum},
    {"unshift", M::Unshift},
    {"variance", M::Variance},
}};

// find_array_method's binary search is right only on a table in ascending order, so a misplaced
// row stops the build here. An array length larger than the rows written would fail too, since the
// spare entries have empty names at the end.
static_assert(std::is_sorted(kMethods.begin(), kMethods.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; }));

}  // namespace

std::optional<ArrayMethod> find_array_method(std::string_view name) {
  // lower_bound gives the first name not less than the one asked for, which may be a different
  // name or the end; both are turned into none below.
  auto it = std::lower_bound(kMethods.begin(), kMethods.end(), name,
                             [](const auto& entry, std::string_view n) { return entry.first < n; });
  if (it == kMethods.end() || it->first != name) return std::nullopt;
  return it->second;
}

// array_method asks this before any argument is evaluated. A new method that changes elements has
// to be added to the list, since the default lets it through on a historical array.
bool array_method_changes(ArrayMethod m) {
  switch (m) {
    case M::Set:
    case M::Insert:
    case M::Remove:
    case M::Push:
    case M::Unshift:
    case M::Pop:
    case M::Shift:
    case M::Clear:
    case M::Fill:
    case M::Reverse:
    case M::Concat:
    case M::Sort:
      return true;
    default:
      return false;
  }
}

const Expression* ArrayMethodCall::find(std::string_view name, std::size_t k) const {
  for (const CallArg& a : args)
    if (a.is_named() && *a.name == name) return a.value.get();
  // With a of three elements, array.set(a, 1, x) looks up value with k 1 and offset 1, so it skips
  // a and 1 and returns x; a.set(1, x) has offset 0 and skips only 1. The expression stays owned
  // by its argument.
  std::size_t position = offset + k;
  for (const CallArg& a : args) {
    if (a.is_named()) continue;
    if (position == 0) return a.value.get();
    --position;
  }
  return nullptr;
}

Result<Value> ArrayMethodCall::required(std::string_view name, std::size_t k) const {
  const Expression* x = find(name, k);
  // Absence is found before anything is evaluated, so the error names the parameter, as in
  // "array.set() expects index".
  if (!x) return error("expects " + std::string(name));
  return eval_nonvoid_expression(engine, *x);
}

Result<std::optional<Value>> ArrayMethodCall::optional(std::string_view name, std::size_t k) const {
  const Expression* x = find(name, k);
  // An absent argument is a success holding an empty optional, which callers can tell apart from a
  // failed evaluation.
  if (!x) return std::optional<Value>();
  DURU_TRY_ASSIGN(Value v, eval_expression(engine, *x));
  return std::optional<Value>(std::move(v));
}

EngineError ArrayMethodCall::error(std::string_view rest) const {
  std::string text = "array.";
  text += method;
  text += "() ";
  text += rest;
  return EngineError(std::move(text));
}

}  // namespace duru
