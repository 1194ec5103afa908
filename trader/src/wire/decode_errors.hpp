// The messages of the wire readers, in the JSON decoder's fixed forms: "invalid type: {found}, expected
// {expectation}", "invalid value: ...", "invalid length {n}, expected ...", "missing field `{key}`" and
// "duplicate field `{key}`". They never carry a line or column: the readers work on parsed values, and the
// caller puts its own context in front.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "support/error.hpp"

namespace duru::trader {

// {found}: how a refused value is named. "null", "boolean `true`", "integer `-3`", "floating point `1.5`"
// (shortest form, always with a point or an exponent), "string \"a\\\"b\"" (quote, backslash and control
// characters escaped), "sequence", "map".
std::string describe_json_value(const nlohmann::json& value);
// Only the kind of a value ("null", "boolean", "integer", "floating point", "string", "sequence", "map"): what
// a refused credential is named by, since the value itself may be the secret.
std::string describe_json_kind(const nlohmann::json& value);
// The string form of {found} for a text: the word string, a blank and the escaped text in double quotes.
std::string describe_json_string(std::string_view text);

EngineError invalid_type(const nlohmann::json& found, std::string_view expectation);
// The same naming only the kind of the value found.
EngineError invalid_type_of_kind(const nlohmann::json& found, std::string_view expectation);
// "invalid value: {found}, expected {expectation}" where {found} is already described.
EngineError invalid_value(std::string_view found, std::string_view expectation);
EngineError invalid_length(std::size_t length, std::string_view expectation);
EngineError missing_field(std::string_view key);
EngineError duplicate_field(std::string_view key);

}  // namespace duru::trader
