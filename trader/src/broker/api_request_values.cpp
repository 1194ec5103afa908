// Readings of the HTTP API's requests.
#include "broker/api_request_values.hpp"

#include <algorithm>
#include <charconv>

#include <nlohmann/json.hpp>

#include "common/json_members.hpp"

namespace duru::trader {

// Reads two request values, a record's deployment link and an integer in text form, and treats
// absent input as an ordinary answer: true for the first, none for the second.
bool lacks_deployment_id(const nlohmann::json* instance) {
  if (instance == nullptr) return true;
  const nlohmann::json* deployment = find_member(*instance, "deployment_id");
  return deployment == nullptr || deployment->is_null();
}

std::optional<std::int64_t> parse_integer_text(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  const bool signed_text = !text->empty() && (text->front() == '+' || text->front() == '-');
  const std::string_view digits = signed_text ? text->substr(1) : *text;
  // Checking the digits without their sign refuses "+-5", which would otherwise reach from_chars
  // as "-5" and be accepted. It also proves the text non-empty before front() is read below.
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // from_chars takes a "-" but not a "+".
  const std::string_view number = text->front() == '+' ? digits : *text;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  // The range is checked here: 9223372036854775808 is all digits but one too large, so it gives
  // none.
  if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return value;
}

}  // namespace duru::trader
