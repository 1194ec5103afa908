// Reading fields out of venue answers and writing query strings for venue requests.
//
// Venues send the same value sometimes as a JSON number and sometimes as JSON text. The readers here take
// either to the one text the rest of the exchange code parses: a number is written as the JSON writer prints
// it (integers plainly, floats in their shortest round-trip digits), a text is taken as it is. Their messages
// reach the user through the broker, so their wording is fixed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "support/error.hpp"

namespace duru::trader {

// The text of a JSON number as the readers give it: integers plainly, floats in their shortest round-trip
// digits as the JSON writer prints them; none for any other value.
std::optional<std::string> json_number_text(const nlohmann::json& value);

// The member `name` of a venue record as text. A record that is not an object has no members.
// Missing: "missing exchange field <name>"; null, empty text, a boolean, a list or an object:
// "invalid exchange field <name>".
Result<std::string> read_field_text(const nlohmann::json& record, std::string_view name);

// One element of a venue's list of child order IDs: it must be JSON text, else "invalid child order ID".
Result<std::string> read_child_order_id(const nlohmann::json& element);

// The "positionIdx" of a venue position, read with read_field_text, then as an optional "+" and decimal
// digits worth at most 255; anything else (a sign alone, "-", a point, a larger value): "invalid position
// index".
Result<std::uint8_t> read_position_index(const nlohmann::json& position);

// The text with every byte but ASCII letters, digits and "-", ".", "_", "~" written as "%" and two upper-case
// hexadecimal digits: safe as one segment of a request path.
std::string percent_encode(std::string_view text);

// Each pair as name "=" value, both sides percent-encoded: ASCII letters, digits and "-", ".", "_", "~" stay,
// every other byte becomes "%" and two upper-case hexadecimal digits. The order of the pairs is kept.
std::vector<std::string> encode_query_pairs(const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace duru::trader
