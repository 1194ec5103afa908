// Random bytes through OpenSSL's generator.
#include "common/secure_random.hpp"

#include <openssl/rand.h>

#include <climits>

#include "common/uuid_text.hpp"

namespace duru::trader {

// Hands OpenSSL the length as an int, so a size above INT_MAX is refused before the cast;
// new_uuid_v4 draws 16 bytes this way and then overwrites six bits with the version and variant
// marks.
Status fill_secure_random(unsigned char* out, std::size_t size) {
  if (size > static_cast<std::size_t>(INT_MAX) || RAND_bytes(out, static_cast<int>(size)) != 1) {
    return EngineError("secure random unavailable");
  }
  return {};
}

Result<std::string> new_uuid_v4() {
  UuidBytes bytes{};
  DURU_TRY(fill_secure_random(bytes.data(), bytes.size()));
  mark_uuid_v4(bytes);
  return uuid_text(bytes);
}

}  // namespace duru::trader
