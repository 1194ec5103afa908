// Coercions of values to bools and numbers, the number grammar of texts, and the void check.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "support/error.hpp"
#include "values/value.hpp"

namespace duru {

Result<bool> to_bool(const Value& value);
// A number as it is; the other kinds through to_number_of_other_kind.
Result<double> to_number_of_other_kind(const Value& value);
inline Result<double> to_number(const Value& value) {
  if (value.is_number()) return value.as_number();
  return to_number_of_other_kind(value);
}

// to_number of each value in order (na gives NaN); the first failure ends the conversion with its error.
Result<std::vector<double>> values_to_f64_vec(std::span<const Value> values);
// The same into `out`, which has room for every value.
Status values_to_f64(std::span<const Value> values, double* out);

// A text read as a decimal number: optional sign, then "inf", "infinity" or "nan" (any case), or digits with
// an optional point and exponent; nothing else, no surrounding blanks. Correctly rounded; out-of-range values
// become infinities or zero. Fails with "cannot parse float from empty string" or "invalid float literal".
Result<double> parse_number_text(std::string_view text);

// Refuses Void, also inside tuples at any depth.
Status ensure_not_void_slow(const Value& value);
inline Status ensure_not_void(const Value& value) {
  if (!value.is_void() && !value.is(ValueKind::Tuple)) return {};
  return ensure_not_void_slow(value);
}

}  // namespace duru
