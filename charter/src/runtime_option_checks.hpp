// The form checks of the runtime-options document, each giving the checked value or the document's message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "options_json.hpp"
#include "support/error.hpp"

namespace duru::charter {

// An object whose every member name is allowed: else context + " must be an object", or "unknown " + context
// + " field '" + name + "'" for the first name in byte order that is not allowed.
Status check_object_keys(const OptionsJson& value, std::initializer_list<std::string_view> allowed,
                         const std::string& context);

// The member's string; a missing member or another kind of value gives key + " must be a string".
Result<std::string> required_string_member(const OptionsJson& object, const std::string& key);

// Exactly 64 characters of 0-9 and a-f.
Status check_sha256_text(std::string_view text);

// None when absent; else a number greater than zero and finite.
Result<std::optional<double>> read_metadata_number(const OptionsJson& object, const std::string& key);

// A number written as a plain non-negative integer not above 255.
Result<std::uint8_t> read_background_component(const OptionsJson& array, std::size_t index);

// The value of a number written as a plain non-negative integer (digits only) not above `limit`; none for
// anything else. `limit` is at least 9.
std::optional<std::uint64_t> plain_unsigned(const OptionsJson& value, std::uint64_t limit);

}  // namespace duru::charter
