// Decimal members of JSON request objects and stored records. A decimal always travels as JSON text; the
// messages name the member's key and never echo the parser's own words, so every reader of a request or a
// record fails the same way: "<key> must be a decimal string" or "invalid <key>".
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "common/decimal.hpp"

namespace duru::trader {

// The member must be JSON text (a missing member, null, a number or any other value: "<key> must be a decimal
// string") that parse_decimal_text reads ("invalid <key>" otherwise, the empty text included). A value that is
// not an object has no members.
Result<Decimal> require_decimal_field(const nlohmann::json& object, std::string_view key);

// A missing member or null gives none; otherwise as require_decimal_field.
Result<std::optional<Decimal>> read_optional_decimal_field(const nlohmann::json& object, std::string_view key);

}  // namespace duru::trader
