// Decoding one field of a wire record by its kind. Each kind fixes the JSON values it accepts, what null
// means (refused, or absent for the optional kinds) and the expectation its messages name ("a string",
// "a boolean", "u32", "u8", "a Decimal type representing a fixed-point number"). Texts are taken exactly as
// given: no trimming, no case folding. The text kinds move the string out of the value they consume.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include <nlohmann/json_fwd.hpp>

#include "common/decimal.hpp"
#include "common/secret_text.hpp"
#include "wire/enumerations.hpp"

namespace duru::trader {

Result<std::string> decode_text(nlohmann::json& value);
Result<std::optional<std::string>> decode_optional_text(nlohmann::json& value);
// Credentials: the same rules, the text kept in a SecretText and wiped from the JSON value; a refused value is
// named by its kind only ("invalid type: integer, expected a string").
Result<SecretText> decode_secret_text(nlohmann::json& value);
Result<std::optional<SecretText>> decode_optional_secret_text(nlohmann::json& value);

Result<bool> decode_boolean(const nlohmann::json& value);
Result<std::optional<bool>> decode_optional_boolean(const nlohmann::json& value);

// An integer from 0 to 4294967295; a larger or negative one is an invalid value, anything else (a number
// with a fraction or exponent, null) an invalid type.
Result<std::uint32_t> decode_u32(const nlohmann::json& value);
// Null is absent; otherwise an integer from 0 to 255 with the messages of decode_u32 naming "u8".
Result<std::optional<std::uint8_t>> decode_optional_u8(const nlohmann::json& value);

// A JSON string read by deserialize_decimal_text; any other value, a JSON number too, is refused.
Result<Decimal> decode_decimal_text(const nlohmann::json& value);
// Null is absent; a string is read by deserialize_optional_decimal_text (the empty text is absent too).
Result<std::optional<Decimal>> decode_optional_decimal_text(const nlohmann::json& value);

// Null is absent; otherwise the enumeration's own reader.
template <class Enum>
Result<std::optional<Enum>> decode_optional_enumeration(const nlohmann::json& value);

// Decoding into a record member whose type names its kind: std::string is text, std::optional<std::string>
// optional text, Decimal decimal text, std::uint32_t the 32-bit integer, std::optional<std::uint8_t> the
// optional 8-bit integer, and so on.
Status decode_into(std::string& member, nlohmann::json& value);
Status decode_into(std::optional<std::string>& member, nlohmann::json& value);
Status decode_into(SecretText& member, nlohmann::json& value);
Status decode_into(std::optional<SecretText>& member, nlohmann::json& value);
// A credential kept as plain text by a record that wipes it itself: read as a SecretText, then copied.
Status decode_secret_into(std::string& member, nlohmann::json& value);
Status decode_secret_into(std::optional<std::string>& member, nlohmann::json& value);
Status decode_into(bool& member, nlohmann::json& value);
Status decode_into(std::optional<bool>& member, nlohmann::json& value);
Status decode_into(std::uint32_t& member, nlohmann::json& value);
// Null is absent; otherwise as std::uint32_t.
Status decode_into(std::optional<std::uint32_t>& member, nlohmann::json& value);
Status decode_into(std::optional<std::uint8_t>& member, nlohmann::json& value);
Status decode_into(Decimal& member, nlohmann::json& value);
Status decode_into(std::optional<Decimal>& member, nlohmann::json& value);

template <class Enum>
  requires std::is_enum_v<Enum>
Status decode_into(Enum& member, nlohmann::json& value) {
  DURU_TRY_ASSIGN(member, enumeration_from_json<Enum>(value));
  return Status();
}

template <class Enum>
  requires std::is_enum_v<Enum>
Status decode_into(std::optional<Enum>& member, nlohmann::json& value) {
  DURU_TRY_ASSIGN(member, decode_optional_enumeration<Enum>(value));
  return Status();
}

}  // namespace duru::trader
