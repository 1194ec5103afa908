// Account credentials sealed under the master key: what the accounts table stores in its "secret" column.
//
// A sealed secret is a 12-byte random nonce, the AES-256-GCM ciphertext of the credentials text, and the
// 16-byte tag: always the plaintext's length plus 28 bytes. The fixed label below is authenticated with
// every secret and stored with none; changing it would make every stored account unreadable.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "ledger/api_credentials.hpp"
#include "ledger/master_key.hpp"

namespace duru::trader {

inline constexpr std::string_view kSealLabel = "tolvar-credentials-1";

// Failures: "secure random unavailable", "encryption key rejected", "account encryption failed".
Result<std::vector<unsigned char>> seal_account_secret(const MasterKey& key, const ApiCredentials& credentials);

// Failures: "encrypted account is invalid" (shorter than 28 bytes), "encryption key rejected", "account
// decryption failed" (any authentication failure), or the credentials reader's error.
Result<ApiCredentials> open_account_secret(const MasterKey& key, const unsigned char* sealed, std::size_t size);

}  // namespace duru::trader
