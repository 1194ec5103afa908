// Random bytes through OpenSSL's generator.
#include "common/secure_random.hpp"

#include <openssl/rand.h>

#include <climits>

namespace duru::trader {

Status fill_secure_random(unsigned char* out, std::size_t size) {
  if (size > static_cast<std::size_t>(INT_MAX) || RAND_bytes(out, static_cast<int>(size)) != 1) {
    return EngineError("secure random unavailable");
  }
  return {};
}

Result<std::string> new_uuid_v4() {
  unsigned char bytes[16];
  DURU_TRY(fill_secure_random(bytes, sizeof bytes));
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // the RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[bytes[i] >> 4]);
    out.push_back(kHex[bytes[i] & 0x0F]);
  }
  return out;
}

}  // namespace duru::trader
