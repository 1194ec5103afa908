// One field of a wire record as a JSON value: decimals as strings of their own text (scale kept, never a JSON
// number), absent values as null, enumerations by their variant names, and credentials as "<redacted>" (an
// empty one as "", so that a missing key still shows). The result writers and the printed form of the request
// records are built from these, so neither can show a credential.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "common/decimal.hpp"
#include "common/secret_text.hpp"
#include "wire/enumerations.hpp"

namespace duru::trader {

inline nlohmann::json field_json(const std::string& text) { return text; }
inline nlohmann::json field_json(const Decimal& value) { return value.to_string(); }
inline nlohmann::json field_json(bool flag) { return flag; }
inline nlohmann::json field_json(std::uint32_t number) { return number; }
inline nlohmann::json field_json(std::uint8_t number) { return static_cast<unsigned>(number); }
inline nlohmann::json field_json(const SecretText& secret) { return secret.empty() ? "" : "<redacted>"; }
// A credential kept as plain text: shown like a SecretText.
inline nlohmann::json secret_field_json(const std::string& secret) { return secret.empty() ? "" : "<redacted>"; }
inline nlohmann::json secret_field_json(const std::optional<std::string>& secret) {
  return secret ? secret_field_json(*secret) : nlohmann::json(nullptr);
}

template <class Enum>
  requires std::is_enum_v<Enum>
nlohmann::json field_json(Enum value) {
  return std::string(variant_name(value));
}

template <class T>
nlohmann::json field_json(const std::optional<T>& value) {
  return value ? field_json(*value) : nlohmann::json(nullptr);
}

// Writes a record's printed form (its fields through field_json) as compact JSON text.
std::ostream& write_print_form(std::ostream& out, const nlohmann::json& form);

}  // namespace duru::trader
