// Hexadecimal text of bytes and back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/error.hpp"

namespace duru::trader {

// Lower-case hexadecimal digits, two per byte.
std::string hex_encode(const unsigned char* bytes, std::size_t size);

// Decodes digits 0-9, a-f and A-F, two per byte, into `out` (cleared first). Fails with "odd number of hex
// digits" or "invalid hex character"; the text is never quoted in the error, as it may be a key.
Status hex_decode(std::string_view text, std::vector<unsigned char>& out);

}  // namespace duru::trader
