// HMAC and SHA-512 over OpenSSL's one-shot functions.
#include "exchanges/transport/request_signing.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include "common/hex_text.hpp"

namespace duru::trader {

namespace {

struct Digest {
  unsigned char bytes[EVP_MAX_MD_SIZE] = {};
  unsigned int size = 0;
};

const unsigned char* bytes_of(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

// HMAC with OpenSSL's one-shot call. It only fails when the library cannot allocate; an empty digest then
// makes a signature the venue refuses, never one computed over the wrong bytes.
Digest hmac(const EVP_MD* md, std::string_view secret, std::string_view message) {
  Digest digest;
  if (HMAC(md, secret.data(), static_cast<int>(secret.size()), bytes_of(message), message.size(), digest.bytes,
           &digest.size) == nullptr) {
    digest.size = 0;
  }
  return digest;
}

std::string base64(const unsigned char* bytes, std::size_t size) {
  std::string out(4 * ((size + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes, static_cast<int>(size));
  out.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
  return out;
}

}  // namespace

std::string hmac_sha256_hex(std::string_view secret, std::string_view message) {
  const Digest digest = hmac(EVP_sha256(), secret, message);
  return hex_encode(digest.bytes, digest.size);
}

std::string hmac_sha256_base64(std::string_view secret, std::string_view message) {
  const Digest digest = hmac(EVP_sha256(), secret, message);
  return base64(digest.bytes, digest.size);
}

std::string hmac_sha512_hex(std::string_view secret, std::string_view message) {
  const Digest digest = hmac(EVP_sha512(), secret, message);
  return hex_encode(digest.bytes, digest.size);
}

std::string sha512_hex(std::string_view message) {
  unsigned char digest[SHA512_DIGEST_LENGTH];
  SHA512(bytes_of(message), message.size(), digest);
  return hex_encode(digest, sizeof digest);
}

}  // namespace duru::trader
