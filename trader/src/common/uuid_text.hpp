// UUIDs as text: the one canonical form ids are stored in, and the forms a caller may write one in.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "support/error.hpp"

namespace duru::trader {

using UuidBytes = std::array<unsigned char, 16>;

// Marks 16 bytes as a version 4 UUID of the RFC 4122 variant: the version nibble of byte 6 and the top two
// bits of byte 8 are set, every other bit kept.
void mark_uuid_v4(UuidBytes& bytes);

// The canonical text: 32 lower-case hexadecimal digits hyphenated 8-4-4-4-12.
std::string uuid_text(const UuidBytes& bytes);

// Reads the usual written forms of a UUID, digits in either case: 32 digits, the hyphenated 8-4-4-4-12 form,
// that form between braces, or after "urn:uuid:". Anything else fails with "<what> is not a UUID".
Result<UuidBytes> parse_uuid_text(std::string_view text, std::string_view what);

}  // namespace duru::trader
