// SHA-256 digests of texts, as lower-case hexadecimal.
#pragma once

#include <string>
#include <string_view>

namespace duru {

// The SHA-256 digest of the text's bytes as 64 lower-case hexadecimal characters.
std::string sha256_hex(std::string_view text);

}  // namespace duru
