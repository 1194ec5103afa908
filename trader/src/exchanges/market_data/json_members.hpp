// Looking members up in public market answers whose shape the venue, not the system, decides.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace duru::trader {

// The member, or a null value when the value is not an object or has no such member, so that the reader
// applied next reports what it expected.
const nlohmann::json& member_or_null(const nlohmann::json& value, std::string_view key);

// True when the member is JSON text equal to `text`.
bool member_is_text(const nlohmann::json& value, std::string_view key, std::string_view text);

}  // namespace duru::trader
