// Writing and reading the credentials text.
#include "ledger/api_credentials.hpp"

#include <array>
#include <ostream>

#include <nlohmann/json.hpp>

#include "common/json_members.hpp"
#include "common/json_reading.hpp"
#include "common/wipe.hpp"
#include "support/json_writer.hpp"

namespace duru::trader {

namespace {

// Converts credentials to and from the JSON text that gets sealed, and prints them in redacted
// form. Reading parses the text, takes the three fields from an object or an array, and wipes the
// parsed strings before returning the result. The order of these names is also the order of the
// array form.
constexpr std::array<std::string_view, 3> kFields = {"api_key", "secret_key", "passphrase"};

// The error names the kind of value found and leaves out its content, which may be a secret.
Result<std::string> required_text(const nlohmann::json& value) {
  if (!value.is_string()) return EngineError("invalid type: " + json_kind_name(value) + ", expected a string");
  return value.get<std::string>();
}

Result<std::optional<std::string>> optional_text(const nlohmann::json& value) {
  if (value.is_null()) return std::optional<std::string>();
  DURU_TRY_ASSIGN(std::string text, required_text(value));
  return std::optional<std::string>(std::move(text));
}

// Two or three elements are accepted: with two the passphrase stays absent, with one or four the
// length is refused.
Result<ApiCredentials> from_array(const nlohmann::json& array) {
  const std::size_t n = array.size();
  if (n > kFields.size()) {
    return EngineError("invalid length " + std::to_string(n) + ", expected fewer elements in array");
  }
  if (n < 2) {
    return EngineError("invalid length " + std::to_string(n) + ", expected struct ApiCredentials with 3 elements");
  }
  ApiCredentials out;
  DURU_TRY_ASSIGN(out.api_key, required_text(array[0]));
  DURU_TRY_ASSIGN(out.secret_key, required_text(array[1]));
  if (n == 3) {
    DURU_TRY_ASSIGN(out.passphrase, optional_text(array[2]));
  }
  return out;
}

Result<ApiCredentials> from_object(const nlohmann::json& object) {
  ApiCredentials out;
  // Members in ascending name order, as the value keeps them; unknown names are skipped.
  for (const auto& [name, value] : object.items()) {
    if (name == "api_key") {
      DURU_TRY_ASSIGN(out.api_key, required_text(value));
    } else if (name == "secret_key") {
      DURU_TRY_ASSIGN(out.secret_key, required_text(value));
    } else if (name == "passphrase") {
      DURU_TRY_ASSIGN(out.passphrase, optional_text(value));
    }
  }
  // Presence is tested after the loop, so a field of the wrong type is reported before a missing
  // one. An empty string counts as present.
  if (!object.contains("api_key")) return EngineError("missing field `api_key`");
  if (!object.contains("secret_key")) return EngineError("missing field `secret_key`");
  return out;
}

}  // namespace

// Runs for every copy, including temporaries, so each one wipes its own texts.
ApiCredentials::~ApiCredentials() {
  wipe_text(api_key);
  wipe_text(secret_key);
  if (passphrase) wipe_text(*passphrase);
}

std::ostream& operator<<(std::ostream& out, const ApiCredentials& credentials) {
  // An empty credential stays distinguishable from a stored one without revealing any text.
  const auto redacted = [](const std::string& text) { return text.empty() ? "\"\"" : "\"<redacted>\""; };
  out << "{\"api_key\":" << redacted(credentials.api_key) << ",\"secret_key\":" << redacted(credentials.secret_key)
      << ",\"passphrase\":" << (credentials.passphrase ? redacted(*credentials.passphrase) : "null") << '}';
  return out;
}

void write_api_credentials_json(const ApiCredentials& credentials, std::string& out) {
  out += "{\"api_key\":";
  append_json_string(out, credentials.api_key);
  out += ",\"secret_key\":";
  append_json_string(out, credentials.secret_key);
  out += ",\"passphrase\":";
  if (credentials.passphrase) {
    append_json_string(out, *credentials.passphrase);
  } else {
    out += "null";
  }
  out += "}";
}

Result<ApiCredentials> read_api_credentials_json(std::string_view text) {
  DURU_TRY_ASSIGN(nlohmann::json value, read_json_text(text));
  // This error stands if the value is neither an object nor an array. The branches assign to the
  // result instead of returning, so that the wipe below still runs.
  Result<ApiCredentials> out = EngineError("invalid type: " + json_kind_name(value) + ", expected struct ApiCredentials");
  if (value.is_object()) {
    // Repeats are looked for in the source text because the parsed object holds each name only
    // once.
    if (const std::optional<std::string> repeated = find_repeated_member(text, kFields)) {
      out = EngineError("duplicate field `" + *repeated + "`");
    } else {
      out = from_object(value);
    }
  } else if (value.is_array()) {
    out = from_array(value);
  }
  // The parsed value held the secrets too.
  for (auto& item : value.items()) {
    // The reference reaches the string inside the parsed value; wiping a copy would leave the
    // original in memory.
    if (item.value().is_string()) wipe_text(item.value().get_ref<std::string&>());
  }
  return out;
}

}  // namespace duru::trader
