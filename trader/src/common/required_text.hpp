// Reading a required text member of a stored record or request body.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "support/error.hpp"

namespace duru::trader {

// The member's text when it is a non-empty text; a missing member, null, another kind or an empty text fails
// with the key followed by " is required".
Result<std::string> require_text_member(const nlohmann::json& object, std::string_view key);

}  // namespace duru::trader
