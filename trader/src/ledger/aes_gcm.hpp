// AES-256-GCM sealing and opening of byte strings through OpenSSL.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace duru::trader {

enum class GcmOutcome { Ok, KeyRejected, Failed };

inline constexpr std::size_t kGcmKeyBytes = 32;
inline constexpr std::size_t kGcmNonceBytes = 12;
inline constexpr std::size_t kGcmTagBytes = 16;

// Encrypts `plaintext` under the 32-byte key and 12-byte nonce, authenticating `aad` too; `out` receives the
// ciphertext (as long as the plaintext) followed by the 16-byte tag.
GcmOutcome aes256_gcm_seal(const unsigned char* key, const unsigned char* nonce, std::string_view aad,
                           const unsigned char* plaintext, std::size_t size, std::vector<unsigned char>& out);

// Decrypts and verifies; Failed for any mismatch (key, nonce, aad, a changed byte), and `out` is then
// empty, so nothing of an unauthenticated plaintext can be used.
GcmOutcome aes256_gcm_open(const unsigned char* key, const unsigned char* nonce, std::string_view aad,
                           const unsigned char* ciphertext, std::size_t size, const unsigned char* tag,
                           std::vector<unsigned char>& out);

}  // namespace duru::trader
