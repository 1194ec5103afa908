// Integers read out of JSON values.
#include "common/json_integers.hpp"

#include <nlohmann/json.hpp>

namespace duru::trader {

// Both readers convert between the library's signed and unsigned storage only after a range check,
// so no value wraps.
std::optional<std::int64_t> json_signed_integer(const nlohmann::json& value) {
  if (value.is_number_unsigned()) {
    const std::uint64_t u = value.get<std::uint64_t>();
    // 9223372036854775808 is one past the maximum and gives none.
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  // is_number_integer also holds for unsigned values, so those had to be handled first.
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

std::optional<std::uint64_t> json_count(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return std::nullopt;
}

}  // namespace duru::trader
