// Comparing bearer tokens by digest.
#include "service/bearer_token.hpp"

#include <openssl/crypto.h>
#include <openssl/sha.h>

namespace duru::trader {

namespace {

// Checks an Authorization header against a configured token by comparing SHA-256 digests. The
// constructor stores the token's digest; each check extracts the presented token, hashes it and
// compares the two.
std::array<unsigned char, 32> digest_of(std::string_view text) {
  std::array<unsigned char, 32> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data());
  return digest;
}

std::string_view presented_token(std::optional<std::string_view> authorization) {
  if (!authorization) return {};
  // One byte outside the allowed set makes the whole header count as no token.
  for (char c : *authorization) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 32 || byte > 126)) return {};
  }
  constexpr std::string_view kScheme = "Bearer ";
  if (!authorization->starts_with(kScheme)) return {};
  return authorization->substr(kScheme.size());
}

}  // namespace

BearerTokenCheck::BearerTokenCheck(std::string_view token) : digest_(digest_of(token)) {}

bool BearerTokenCheck::accepts(std::optional<std::string_view> authorization) const {
  const std::string_view presented = presented_token(authorization);
  // Both digests are 32 bytes, so the comparison covers the same length however long the presented
  // token is.
  const std::array<unsigned char, 32> digest = digest_of(presented);
  // An empty presented token can never match: a configured token is at least 32 bytes.
  return !presented.empty() && CRYPTO_memcmp(digest.data(), digest_.data(), digest.size()) == 0;
}

}  // namespace duru::trader
