// The cipher wrapper; OpenSSL's headers stay in this file.
#include "ledger/aes_gcm.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <climits>
#include <memory>

namespace duru::trader {

namespace {

// Wraps OpenSSL's AES-256-GCM so that callers deal in byte pointers, a vector and an outcome.
// Sealing and opening follow the same path: create a context, choose the cipher and nonce length,
// set key and nonce, feed the associated data, then the text, and finish with the tag. The context
// is owned by a smart pointer, so every return frees it. Both clear the output first and leave it
// empty on failure.
struct ContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_CIPHER_CTX, ContextFree>;

// OpenSSL takes these lengths as int, so a larger size must be refused before the casts below.
bool fits_int(std::size_t size) { return size <= static_cast<std::size_t>(INT_MAX); }

const unsigned char* bytes_of(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

}  // namespace

// The caller must supply a nonce not yet used with this key; repeating one breaks GCM's secrecy
// and authentication.
GcmOutcome aes256_gcm_seal(const unsigned char* key, const unsigned char* nonce, std::string_view aad,
                           const unsigned char* plaintext, std::size_t size, std::vector<unsigned char>& out) {
  out.clear();
  Context context(EVP_CIPHER_CTX_new());
  if (!context || !fits_int(size) || !fits_int(aad.size())) return GcmOutcome::Failed;
  // The nonce length has to be set before the nonce itself, hence the initialisation in two steps.
  if (EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kGcmNonceBytes), nullptr) != 1) {
    return GcmOutcome::Failed;
  }
  if (EVP_EncryptInit_ex(context.get(), nullptr, nullptr, key, nonce) != 1) return GcmOutcome::KeyRejected;
  // Room for the tag behind the ciphertext: 100 bytes of plaintext give 116 bytes, with the tag at
  // offset 100.
  out.resize(size + kGcmTagBytes);
  int written = 0;
  int final_written = 0;
  // A null output pointer marks the input as associated data, which must be fed before the text.
  if (EVP_EncryptUpdate(context.get(), nullptr, &written, bytes_of(aad), static_cast<int>(aad.size())) != 1 ||
      EVP_EncryptUpdate(context.get(), out.data(), &written, plaintext, static_cast<int>(size)) != 1 ||
      EVP_EncryptFinal_ex(context.get(), out.data() + written, &final_written) != 1 ||
      static_cast<std::size_t>(written + final_written) != size ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kGcmTagBytes), out.data() + size) !=
          1) {
    OPENSSL_cleanse(out.data(), out.size());
    out.clear();
    return GcmOutcome::Failed;
  }
  return GcmOutcome::Ok;
}

GcmOutcome aes256_gcm_open(const unsigned char* key, const unsigned char* nonce, std::string_view aad,
                           const unsigned char* ciphertext, std::size_t size, const unsigned char* tag,
                           std::vector<unsigned char>& out) {
  out.clear();
  Context context(EVP_CIPHER_CTX_new());
  if (!context || !fits_int(size) || !fits_int(aad.size())) return GcmOutcome::Failed;
  if (EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kGcmNonceBytes), nullptr) != 1) {
    return GcmOutcome::Failed;
  }
  if (EVP_DecryptInit_ex(context.get(), nullptr, nullptr, key, nonce) != 1) return GcmOutcome::KeyRejected;
  out.resize(size);
  int written = 0;
  int final_written = 0;
  // OpenSSL takes the expected tag through a non-const pointer but only reads it.
  unsigned char expected_tag[kGcmTagBytes];
  std::copy(tag, tag + kGcmTagBytes, expected_tag);
  // The second update already writes plaintext that is not yet verified. Only the final call
  // compares the tag, so it must be set before that call and the output must not be used until it
  // succeeds.
  if (EVP_DecryptUpdate(context.get(), nullptr, &written, bytes_of(aad), static_cast<int>(aad.size())) != 1 ||
      EVP_DecryptUpdate(context.get(), out.data(), &written, ciphertext, static_cast<int>(size)) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kGcmTagBytes), expected_tag) != 1 ||
      EVP_DecryptFinal_ex(context.get(), out.data() + written, &final_written) != 1) {
    // Clearing a vector does not overwrite its memory, so the unverified plaintext is wiped first.
    if (!out.empty()) OPENSSL_cleanse(out.data(), out.size());
    out.clear();
    return GcmOutcome::Failed;
  }
  return GcmOutcome::Ok;
}

}  // namespace duru::trader
