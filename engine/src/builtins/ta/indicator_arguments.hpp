// What the indicator handlers share in reading their arguments and shaping their results: required
// positional arguments with each builtin's own missing-argument texts, na in both its forms, and number
// tuples.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "builtins/core/builtin_call.hpp"

namespace duru {

// The first N positional arguments (named ones are skipped whatever their name), or an error with the
// message of the first one missing; each message is the whole text. `find(k)` gives the k-th positional one.
template <std::size_t N, class Find>
Result<std::array<const Expression*, N>> required_arguments(Find&& find, const char* const (&messages)[N]) {
  std::array<const Expression*, N> out{};
  for (std::size_t k = 0; k < N; ++k) {
    out[k] = find(k);
    if (!out[k]) return EngineError(messages[k]);
  }
  return out;
}
template <std::size_t N>
Result<std::array<const Expression*, N>> required_positional(std::span<const CallArg> args,
                                                             const char* const (&messages)[N]) {
  return required_arguments([&](std::size_t k) { return positional_arg(args, k); }, messages);
}
// The same for a call, its arguments found once per call node (see builtin_call.hpp).
template <std::size_t N>
Result<std::array<const Expression*, N>> required_positional(const BuiltinCall& call,
                                                             const char* const (&messages)[N]) {
  return required_arguments([&](std::size_t k) { return positional_arg(call, k); }, messages);
}

inline Value number_or_na(double x) { return x != x ? Value::na() : Value::number(x); }

// True for na in either form: the Na value or a Number holding NaN.
inline bool is_na_value(const Value& v) {
  return v.is_na() || (v.is_number() && v.as_number() != v.as_number());
}

// A tuple of Numbers, each Na where the number is NaN.
Value number_tuple(std::initializer_list<double> numbers);

// The source's kept history followed by its current value, as numbers, oldest first; nothing when any of
// them is na. Evaluation and coercion errors are returned.
Result<std::optional<std::vector<double>>> history_numbers(Engine& engine, const Expression& source);

// n + 1, staying at the largest count instead of wrapping.
inline std::uint64_t count_plus_one(std::uint64_t n) {
  return n == std::numeric_limits<std::uint64_t>::max() ? n : n + 1;
}

}  // namespace duru
