// Sealing and opening account credentials.
#include "ledger/sealed_secret.hpp"

#include "common/secure_random.hpp"
#include "common/wipe.hpp"
#include "ledger/aes_gcm.hpp"

namespace duru::trader {

// Turns account credentials into an encrypted blob and back. Sealing writes the credentials as
// JSON text, encrypts it under a fresh nonce and puts the nonce in front; opening cuts the blob at
// the same offsets, authenticates it and parses the text. Both directions must agree on the label
// and the layout, and both wipe the plaintext once it has been used.
Result<std::vector<unsigned char>> seal_account_secret(const MasterKey& key, const ApiCredentials& credentials) {
  std::string plaintext;
  write_api_credentials_json(credentials, plaintext);
  // GCM loses its protection if a nonce repeats under one key, so every seal draws a new one and
  // fails when no randomness is available.
  unsigned char nonce[kGcmNonceBytes];
  if (Status random = fill_secure_random(nonce, sizeof nonce); !random) {
    wipe_text(plaintext);
    return std::move(random).error();
  }
  std::vector<unsigned char> sealed_body;
  const GcmOutcome outcome =
      aes256_gcm_seal(key.data(), nonce, kSealLabel, reinterpret_cast<const unsigned char*>(plaintext.data()),
                      plaintext.size(), sealed_body);
  // Wiped before the outcome is examined, so the error returns below are covered too.
  wipe_text(plaintext);
  if (outcome == GcmOutcome::KeyRejected) return EngineError("encryption key rejected");
  if (outcome != GcmOutcome::Ok) return EngineError("account encryption failed");
  std::vector<unsigned char> out(nonce, nonce + sizeof nonce);
  out.insert(out.end(), sealed_body.begin(), sealed_body.end());
  return out;
}

Result<ApiCredentials> open_account_secret(const MasterKey& key, const unsigned char* sealed, std::size_t size) {
  // Keeps the unsigned subtraction below from wrapping. A 128-byte blob has a 100-byte body at
  // offset 12 and its tag at offset 112.
  if (size < kGcmNonceBytes + kGcmTagBytes) return EngineError("encrypted account is invalid");
  const std::size_t body = size - kGcmNonceBytes - kGcmTagBytes;
  std::vector<unsigned char> plaintext;
  const GcmOutcome outcome = aes256_gcm_open(key.data(), sealed, kSealLabel, sealed + kGcmNonceBytes, body,
                                             sealed + kGcmNonceBytes + body, plaintext);
  if (outcome == GcmOutcome::KeyRejected) return EngineError("encryption key rejected");
  if (outcome != GcmOutcome::Ok) return EngineError("account decryption failed");
  Result<ApiCredentials> out = read_api_credentials_json(
      std::string_view(reinterpret_cast<const char*>(plaintext.data()), plaintext.size()));
  wipe_bytes(plaintext);
  return out;
}

}  // namespace duru::trader
