// Reading fields out of venue answers and writing query strings for venue requests.
#include "exchanges/venue_fields.hpp"

#include <nlohmann/json.hpp>

#include "support/number_text.hpp"

namespace duru::trader {
namespace {

// Turns venue JSON into text and small numbers, and query pairs into encoded text. The readers
// return an error instead of throwing on a wrong type: read_field_text finds the member and leaves
// numbers to json_number_text, and read_position_index parses the text that read_field_text gives
// it. On the way out, percent_encode and encode_query_pairs share one encoder, so path segments
// and query parts follow the same byte rules.
EngineError invalid_field(std::string_view name) { return EngineError("invalid exchange field " + std::string(name)); }

void append_percent_encoded(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char c : text) {
    // The unsigned cast keeps bytes from 0x80 up positive; as a negative char they would index
    // outside kHex. Byte 0xE9 becomes "%E9".
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                       byte == '-' || byte == '.' || byte == '_' || byte == '~';
    if (plain) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0f]);
    }
  }
}

}  // namespace

std::string percent_encode(std::string_view text) {
  std::string out;
  append_percent_encoded(out, text);
  return out;
}

std::optional<std::string> json_number_text(const nlohmann::json& value) {
  switch (value.type()) {
    // Signed and unsigned integers are read separately, so values above the signed 64-bit range
    // keep their digits.
    case nlohmann::json::value_t::number_integer:
      return std::to_string(value.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned:
      return std::to_string(value.get<std::uint64_t>());
    case nlohmann::json::value_t::number_float: {
      std::string text;
      append_json_number(text, value.get<double>());
      return text;
    }
    default:
      return std::nullopt;
  }
}

Result<std::string> read_field_text(const nlohmann::json& record, std::string_view name) {
  if (!record.is_object()) return EngineError("missing exchange field " + std::string(name));
  auto it = record.find(name);
  if (it == record.end()) return EngineError("missing exchange field " + std::string(name));
  const nlohmann::json& value = *it;
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    if (text.empty()) return invalid_field(name);
    return text;
  }
  std::optional<std::string> number = json_number_text(value);
  if (!number) return invalid_field(name);
  return std::move(*number);
}

// Stricter than read_field_text about type, since a number is refused, but an empty text is passed
// on.
Result<std::string> read_child_order_id(const nlohmann::json& element) {
  if (!element.is_string()) return EngineError("invalid child order ID");
  return element.get<std::string>();
}

Result<std::uint8_t> read_position_index(const nlohmann::json& position) {
  DURU_TRY_ASSIGN(std::string text, read_field_text(position, "positionIdx"));
  std::string_view digits = text;
  // Only one sign is dropped, so "++1" fails in the loop at its second "+".
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return EngineError("invalid position index");
  unsigned value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return EngineError("invalid position index");
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Checking after each digit keeps the value small enough never to overflow, however long the
    // text: "256" goes 2, 25, 256 and fails, while "007" gives 7.
    if (value > 255) return EngineError("invalid position index");
  }
  return static_cast<std::uint8_t>(value);
}

std::vector<std::string> encode_query_pairs(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::vector<std::string> encoded;
  encoded.reserve(pairs.size());
  for (const auto& [name, value] : pairs) {
    std::string text;
    append_percent_encoded(text, name);
    // This "=" is written raw while one inside a name or value becomes "%3D", so the first "="
    // always ends the name. Joining the pairs is left to the caller.
    text.push_back('=');
    append_percent_encoded(text, value);
    encoded.push_back(std::move(text));
  }
  return encoded;
}

}  // namespace duru::trader
