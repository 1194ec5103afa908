// Canonical JSON text: the one stored and hashed form of every JSON value the trader keeps.
//
// Compact (no whitespace), object members in ascending byte order of their names at every level, integers in
// plain digits, floats in the system's shared float form ("1.0", "0.00001", "1e16"; null for non-finite
// values), texts with only the escapes JSON requires. Integers and floats stay apart, so 1 and 1.0 are
// different texts and hash apart; a payload's hash does not depend on the order its keys arrived in.
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace duru::trader {

// Appends the canonical text of `value` to `out`.
void append_canonical_json(std::string& out, const nlohmann::json& value);
std::string canonical_json(const nlohmann::json& value);

// Lower-case hexadecimal SHA-256 (64 characters) of the value's canonical text.
std::string json_sha256_hex(const nlohmann::json& value);

}  // namespace duru::trader
