// What the record readers need to know about a JSON value beyond its parsed form: the name of its kind, and
// the members that its text repeats (a parsed object keeps one member per name, so a repeat is seen only in
// the text).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace duru::trader {

// The member `key` of an object; null when it is missing or the value is no object.
const nlohmann::json* find_member(const nlohmann::json& object, std::string_view key);

// "null", "boolean", "integer", "floating point", "string", "sequence" or "map": how a reader's message names
// a value it refuses without showing the value, which may be a secret.
std::string json_kind_name(const nlohmann::json& value);

// The first of `names` that the outermost object of the JSON text gives twice, in text order; none when
// there is none, when the text is not an object, or when it is not JSON.
std::optional<std::string> find_repeated_member(std::string_view text, std::span<const std::string_view> names);

}  // namespace duru::trader
