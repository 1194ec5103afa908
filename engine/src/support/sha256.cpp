// SHA-256 through OpenSSL's one-shot digest; the OpenSSL headers stay in this file.
#include "support/sha256.hpp"

#include <openssl/evp.h>

#include <cstdlib>

namespace duru {

std::string sha256_hex(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // A one-shot digest over memory fails only when the library cannot allocate its context; nothing
  // sensible can be returned then, and a wrong digest would let an unverified library through.
  if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1 || length != 32) {
    std::abort();
  }
  static const char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (unsigned int i = 0; i < length; ++i) {
    out.push_back(hex[digest[i] >> 4]);
    out.push_back(hex[digest[i] & 0x0f]);
  }
  return out;
}

}  // namespace duru
