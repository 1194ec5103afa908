// Structural equality of JSON values as records and requests compare them: same kind, same scalar, arrays
// element by element, objects key by key with a missing key counting as null.
//
// The JSON library's own comparison takes 1 and 1.0 for equal and {} and {"a":null} for different; frozen
// configurations and templates must not: a number written another way is another configuration, while an
// absent member and a null one say the same thing.
#pragma once

#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace duru::trader {

// Integers (signed or unsigned) equal integers of the same value; floats equal floats of the same value; an
// integer never equals a float.
bool json_equal(const nlohmann::json& a, const nlohmann::json& b);

// The member `key` of each value (null when missing, or when the value is no object), compared by json_equal.
bool json_member_equal(const nlohmann::json& a, const nlohmann::json& b, std::string_view key);

}  // namespace duru::trader
