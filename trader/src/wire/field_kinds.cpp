// The field kinds of the wire records.
#include "wire/field_kinds.hpp"

#include <limits>

#include <nlohmann/json.hpp>

#include "wire/decimal_text.hpp"
#include "wire/decode_errors.hpp"

namespace duru::trader {

namespace {

// Turns one JSON value into one typed member of a wire record. The decode functions check the kind
// of the value and return the result or a decoder-style error, and the optional ones take null as
// absent before using the same checks. The decode_into overloads on top are picked by the member's
// type and store the result. Text and credentials are moved out of the JSON value, so each value
// can be decoded only once.
constexpr std::string_view kStringExpectation = "a string";
constexpr std::string_view kBooleanExpectation = "a boolean";

// An integer within 0..limit, or the invalid-value or invalid-type message naming `expectation`.
Result<std::uint64_t> decode_unsigned(const nlohmann::json& value, std::uint64_t limit,
                                      std::string_view expectation) {
  // The unsigned kind is asked for first because is_number_integer is also true for it, and
  // reading a value above the signed 64-bit maximum as signed would make it negative. With the u8
  // limit of 255, 300 gives "invalid value: integer `300`, expected u8".
  if (value.is_number_unsigned()) {
    const std::uint64_t number = value.get<std::uint64_t>();
    if (number <= limit) return number;
    return invalid_value("integer `" + std::to_string(number) + "`", expectation);
  }
  if (value.is_number_integer()) {
    const std::int64_t number = value.get<std::int64_t>();
    // The sign is tested before the cast, as -1 would otherwise turn into the largest 64-bit
    // number. Negative input is an invalid value, not an invalid type.
    if (number >= 0 && static_cast<std::uint64_t>(number) <= limit) return static_cast<std::uint64_t>(number);
    return invalid_value("integer `" + std::to_string(number) + "`", expectation);
  }
  // Floating-point numbers end here too, so 1.0 is refused even though it is whole.
  return invalid_type(value, expectation);
}

}  // namespace

Result<std::string> decode_text(nlohmann::json& value) {
  if (!value.is_string()) return invalid_type(value, kStringExpectation);
  // Moves the text out instead of copying it, which leaves the JSON string with unspecified
  // content.
  return std::move(value.get_ref<std::string&>());
}

Result<std::optional<std::string>> decode_optional_text(nlohmann::json& value) {
  if (value.is_null()) return std::optional<std::string>();
  DURU_TRY_ASSIGN(std::string text, decode_text(value));
  return std::optional<std::string>(std::move(text));
}

Result<SecretText> decode_secret_text(nlohmann::json& value) {
  // Names only the kind of the refused value, so a credential sent as a number does not show up in
  // the error.
  if (!value.is_string()) return invalid_type_of_kind(value, kStringExpectation);
  return SecretText(std::move(value.get_ref<std::string&>()));
}

Result<std::optional<SecretText>> decode_optional_secret_text(nlohmann::json& value) {
  // Only null counts as absent; an empty string is kept as a present but empty secret.
  if (value.is_null()) return std::optional<SecretText>();
  DURU_TRY_ASSIGN(SecretText text, decode_secret_text(value));
  return std::optional<SecretText>(std::move(text));
}

Result<bool> decode_boolean(const nlohmann::json& value) {
  if (!value.is_boolean()) return invalid_type(value, kBooleanExpectation);
  return value.get<bool>();
}

Result<std::optional<bool>> decode_optional_boolean(const nlohmann::json& value) {
  if (value.is_null()) return std::optional<bool>();
  DURU_TRY_ASSIGN(const bool flag, decode_boolean(value));
  return std::optional<bool>(flag);
}

Result<std::uint32_t> decode_u32(const nlohmann::json& value) {
  DURU_TRY_ASSIGN(const std::uint64_t number,
                  decode_unsigned(value, std::numeric_limits<std::uint32_t>::max(), "u32"));
  // The limit passed above already keeps the number within 32 bits, so the cast loses nothing.
  return static_cast<std::uint32_t>(number);
}

Result<std::optional<std::uint8_t>> decode_optional_u8(const nlohmann::json& value) {
  if (value.is_null()) return std::optional<std::uint8_t>();
  DURU_TRY_ASSIGN(const std::uint64_t number,
                  decode_unsigned(value, std::numeric_limits<std::uint8_t>::max(), "u8"));
  return std::optional<std::uint8_t>(static_cast<std::uint8_t>(number));
}

Result<Decimal> decode_decimal_text(const nlohmann::json& value) {
  // A JSON number such as 0.05 is refused as a type error, because its written digits and scale
  // are already lost once it is parsed.
  if (!value.is_string()) return invalid_type(value, kDecimalExpectation);
  return deserialize_decimal_text(value.get_ref<const std::string&>());
}

Result<std::optional<Decimal>> decode_optional_decimal_text(const nlohmann::json& value) {
  // Null and the empty text both end as absent, the first here and the second in the text reader.
  if (value.is_null()) return std::optional<Decimal>();
  if (!value.is_string()) return invalid_type(value, kDecimalExpectation);
  return deserialize_optional_decimal_text(value.get_ref<const std::string&>());
}

template <class Enum>
Result<std::optional<Enum>> decode_optional_enumeration(const nlohmann::json& value) {
  // Null has to be caught before the call, since enumeration_from_json refuses it.
  if (value.is_null()) return std::optional<Enum>();
  DURU_TRY_ASSIGN(const Enum variant, enumeration_from_json<Enum>(value));
  return std::optional<Enum>(variant);
}

namespace {

// Stores a decoded value or passes on its error, in which case the member keeps what it held. The
// two types may differ: a plain number can be assigned to an optional member.
template <class Member, class Decoded>
Status assign(Member& member, Result<Decoded> decoded) {
  if (!decoded) return std::move(decoded).error();
  member = std::move(decoded).value();
  return Status();
}

}  // namespace

// All overloads take the value as non-const, even those that only look at it, so that one call
// form fits every member type.
Status decode_into(std::string& member, nlohmann::json& value) { return assign(member, decode_text(value)); }
Status decode_into(std::optional<std::string>& member, nlohmann::json& value) {
  return assign(member, decode_optional_text(value));
}
Status decode_into(SecretText& member, nlohmann::json& value) { return assign(member, decode_secret_text(value)); }
Status decode_into(std::optional<SecretText>& member, nlohmann::json& value) {
  return assign(member, decode_optional_secret_text(value));
}
// For credentials held in a plain string: decoding goes through SecretText to get the error that
// names only the kind, and the text is then copied into the member.
Status decode_secret_into(std::string& member, nlohmann::json& value) {
  DURU_TRY_ASSIGN(const SecretText secret, decode_secret_text(value));
  member.assign(secret.view());
  return Status();
}
Status decode_secret_into(std::optional<std::string>& member, nlohmann::json& value) {
  DURU_TRY_ASSIGN(const std::optional<SecretText> secret, decode_optional_secret_text(value));
  if (secret) {
    member.emplace(secret->view());
  } else {
    // An explicit null clears whatever the member held before.
    member.reset();
  }
  return Status();
}
Status decode_into(bool& member, nlohmann::json& value) { return assign(member, decode_boolean(value)); }
Status decode_into(std::optional<bool>& member, nlohmann::json& value) {
  return assign(member, decode_optional_boolean(value));
}
Status decode_into(std::uint32_t& member, nlohmann::json& value) { return assign(member, decode_u32(value)); }
Status decode_into(std::optional<std::uint32_t>& member, nlohmann::json& value) {
  // Handled here because decode_u32 has no optional counterpart and would refuse null as a wrong
  // type.
  if (value.is_null()) {
    member.reset();
    return Status();
  }
  return assign(member, decode_u32(value));
}
Status decode_into(std::optional<std::uint8_t>& member, nlohmann::json& value) {
  return assign(member, decode_optional_u8(value));
}
Status decode_into(Decimal& member, nlohmann::json& value) { return assign(member, decode_decimal_text(value)); }
Status decode_into(std::optional<Decimal>& member, nlohmann::json& value) {
  return assign(member, decode_optional_decimal_text(value));
}

// Only enumerations that occur as optional fields are listed. AssetType, OrderSide and Exchange
// are not, so an optional member of one of those would need its own line here to link.
template Result<std::optional<PositionSide>> decode_optional_enumeration<PositionSide>(const nlohmann::json&);
template Result<std::optional<MarginMode>> decode_optional_enumeration<MarginMode>(const nlohmann::json&);
template Result<std::optional<OrderAction>> decode_optional_enumeration<OrderAction>(const nlohmann::json&);
template Result<std::optional<OrderType>> decode_optional_enumeration<OrderType>(const nlohmann::json&);
template Result<std::optional<TriggerDirection>> decode_optional_enumeration<TriggerDirection>(
    const nlohmann::json&);
template Result<std::optional<QuantityUnit>> decode_optional_enumeration<QuantityUnit>(const nlohmann::json&);
template Result<std::optional<OpenOrderKind>> decode_optional_enumeration<OpenOrderKind>(const nlohmann::json&);

}  // namespace duru::trader
