// The keyed hashes the venues sign requests with, over UTF-8 bytes.
//
// A secret longer than the hash's block is hashed first, as HMAC itself prescribes. The functions never keep
// or print the secret; their outputs are what goes on the wire.
#pragma once

#include <string>
#include <string_view>

namespace duru::trader {

// HMAC-SHA256 as 64 lower-case hexadecimal digits.
std::string hmac_sha256_hex(std::string_view secret, std::string_view message);
// HMAC-SHA256 in the standard Base64 alphabet with its "=" padding (44 characters).
std::string hmac_sha256_base64(std::string_view secret, std::string_view message);
// HMAC-SHA512 as 128 lower-case hexadecimal digits.
std::string hmac_sha512_hex(std::string_view secret, std::string_view message);
// SHA-512 of the text as 128 lower-case hexadecimal digits.
std::string sha512_hex(std::string_view message);

}  // namespace duru::trader
