// The shown part of an exchange account and its stored text.
#include "ledger/account_public.hpp"

#include <array>
#include <optional>

#include <nlohmann/json.hpp>

#include "common/json_members.hpp"
#include "common/json_reading.hpp"
#include "support/json_writer.hpp"

namespace duru::trader {
namespace {

// The order serves three purposes: the positions in the array form, the index that read_member
// takes, and the order in which missing fields are looked for.
constexpr std::array<std::string_view, 6> kFields = {"id",      "name",          "exchange",
                                                     "environment", "enabled", "api_key_masked"};
// The position of "enabled" in kFields; the two must change together.
constexpr std::size_t kEnabled = 4;

EngineError invalid_type(const nlohmann::json& found, std::string_view expectation) {
  return EngineError("invalid type: " + json_kind_name(found) + ", expected " + std::string(expectation));
}

// Stores one member's value by its position in kFields.
Status read_member(AccountPublic& out, std::size_t field, const nlohmann::json& value) {
  if (field == kEnabled) {
    // Nothing is converted: the number 1 and the text "true" are both refused.
    if (!value.is_boolean()) return invalid_type(value, "a boolean");
    out.enabled = value.get<bool>();
    return Status();
  }
  if (!value.is_string()) return invalid_type(value, "a string");
  // The null pointer holds the place of "enabled" so that the other positions line up with
  // kFields. It is never dereferenced, because the boolean branch above has already returned. The
  // field must be below 6.
  std::string* const texts[] = {&out.id, &out.name, &out.exchange, &out.environment, nullptr, &out.api_key_masked};
  *texts[field] = value.get<std::string>();
  return Status();
}

// Reads the fields by position. An array that is too long fails before any element is read, but
// one that is too short fails only after its elements have been checked: ["a", 1] reports the type
// of 1, not the length 2.
Result<AccountPublic> from_array(const nlohmann::json& array) {
  const std::size_t n = array.size();
  if (n > kFields.size()) {
    return EngineError("invalid length " + std::to_string(n) + ", expected fewer elements in array");
  }
  AccountPublic out;
  for (std::size_t i = 0; i < n; ++i) DURU_TRY(read_member(out, i, array[i]));
  if (n < kFields.size()) {
    return EngineError("invalid length " + std::to_string(n) + ", expected struct AccountPublic with 6 elements");
  }
  return out;
}

Result<AccountPublic> from_object(const nlohmann::json& object) {
  AccountPublic out;
  // Members in ascending name order, as the value keeps them; unknown names are skipped.
  for (const auto& [name, value] : object.items()) {
    for (std::size_t i = 0; i < kFields.size(); ++i) {
      if (name == kFields[i]) DURU_TRY(read_member(out, i, value));
    }
  }
  // Runs after the members have been read, so a wrong type is reported before a missing field. Of
  // several missing fields the first in kFields is named: an empty object reports "id".
  for (std::string_view field : kFields) {
    if (!object.contains(field)) return EngineError("missing field `" + std::string(field) + "`");
  }
  return out;
}

}  // namespace

// The writer is called in the order of kFields, so the text starts with "id". The JSON value built
// by account_public_to_json sorts its members by name instead, so dumping that value gives a
// different text.
std::string account_public_json_text(const AccountPublic& account) {
  JsonWriter out;
  out.begin_object();
  out.key("id").string(account.id);
  out.key("name").string(account.name);
  out.key("exchange").string(account.exchange);
  out.key("environment").string(account.environment);
  out.key("enabled").boolean(account.enabled);
  out.key("api_key_masked").string(account.api_key_masked);
  out.end_object();
  return out.take();
}

nlohmann::json account_public_to_json(const AccountPublic& account) {
  return nlohmann::json{{"id", account.id},
                        {"name", account.name},
                        {"exchange", account.exchange},
                        {"environment", account.environment},
                        {"enabled", account.enabled},
                        {"api_key_masked", account.api_key_masked}};
}

Result<AccountPublic> read_account_public_json(std::string_view text) {
  DURU_TRY_ASSIGN(const nlohmann::json value, read_json_text(text));
  if (value.is_object()) {
    // The parsed object holds each name once, so a repeated field can be found only in the text
    // itself. This comes before the members are read, so a duplicate is reported ahead of a wrong
    // type or a missing field.
    if (const std::optional<std::string> repeated = find_repeated_member(text, kFields)) {
      return EngineError("duplicate field `" + *repeated + "`");
    }
    return from_object(value);
  }
  if (value.is_array()) return from_array(value);
  // Numbers, strings, booleans and null at the top level end here, and the message names the kind
  // found.
  return invalid_type(value, "struct AccountPublic");
}

}  // namespace duru::trader
