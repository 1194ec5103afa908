// Wiping secrets through OpenSSL's cleanse, which survives optimisation.
#include "common/wipe.hpp"

#include <openssl/crypto.h>

namespace duru::trader {

void wipe_bytes(void* data, std::size_t size) {
  if (data != nullptr && size > 0) OPENSSL_cleanse(data, size);
}

void wipe_text(std::string& text) { wipe_bytes(text.data(), text.capacity()); }

void wipe_bytes(std::vector<unsigned char>& bytes) { wipe_bytes(bytes.data(), bytes.capacity()); }

}  // namespace duru::trader
