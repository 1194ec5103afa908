// The wire readers' error messages.
#include "wire/decode_errors.hpp"

#include <nlohmann/json.hpp>

#include "common/echo_text.hpp"
#include "common/json_members.hpp"
#include "support/json_writer.hpp"
#include "support/number_text.hpp"

namespace duru::trader {

// Builds the readers' error texts in two steps: a describe function names the refused value, and
// an error function sets that name beside what was expected. A JSON true where text is wanted
// becomes "invalid type: boolean `true`, expected a string". Nothing here decides whether a value
// is acceptable; the callers do.
std::string describe_json_string(std::string_view text) {
  std::string out = "string ";
  append_json_string(out, echo_text(text));
  return out;
}

std::string describe_json_value(const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::null: return "null";
    case Type::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    // The two integer kinds are read by their own types, since the JSON library keeps non-negative
    // parsed integers as unsigned and a value above the signed 64-bit maximum would not survive a
    // signed read.
    case Type::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Type::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Type::number_float: return "floating point `" + format_number(value.get<double>()) + "`";
    case Type::string: return describe_json_string(value.get_ref<const std::string&>());
    case Type::array: return "sequence";
    case Type::object: return "map";
    // Neither kind has a name in the decoder's forms, so both fall out of the switch to the
    // general text below.
    case Type::binary:
    case Type::discarded: break;
  }
  return "unknown value";
}

std::string describe_json_kind(const nlohmann::json& value) { return json_kind_name(value); }

// For a refused credential: a number sent as a key is reported as "integer" without its digits,
// which could be the secret itself.
EngineError invalid_type_of_kind(const nlohmann::json& found, std::string_view expectation) {
  return EngineError("invalid type: " + describe_json_kind(found) + ", expected " + std::string(expectation));
}

EngineError invalid_type(const nlohmann::json& found, std::string_view expectation) {
  return EngineError("invalid type: " + describe_json_value(found) + ", expected " + std::string(expectation));
}

EngineError invalid_value(std::string_view found, std::string_view expectation) {
  return EngineError("invalid value: " + std::string(found) + ", expected " + std::string(expectation));
}

EngineError invalid_length(std::size_t length, std::string_view expectation) {
  return EngineError("invalid length " + std::to_string(length) + ", expected " + std::string(expectation));
}

EngineError missing_field(std::string_view key) { return EngineError("missing field `" + std::string(key) + "`"); }

EngineError duplicate_field(std::string_view key) {
  return EngineError("duplicate field `" + std::string(key) + "`");
}

}  // namespace duru::trader
