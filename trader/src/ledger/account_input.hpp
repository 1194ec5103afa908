// The account as the user supplies it when creating or changing one, before the ledger checks it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace duru::trader {

// The credentials are wiped when the record is destroyed.
struct AccountInput {
  std::string name;                        // required
  std::string exchange;                    // required; the venue name as typed, checked by the ledger
  std::string environment = "offline";     // "live", "demo" or "offline"
  bool enabled = true;
  std::string api_key;                     // empty: an update keeps the stored key
  std::string secret_key;                  // empty: an update keeps the stored secret
  std::optional<std::string> passphrase;

  AccountInput() = default;
  AccountInput(const AccountInput&) = default;
  AccountInput(AccountInput&&) noexcept = default;
  AccountInput& operator=(const AccountInput&) = default;
  AccountInput& operator=(AccountInput&&) noexcept = default;
  ~AccountInput();
};

// The position of the AccountInput field that a JSON key names: "name" 0, "exchange" 1, "environment" 2,
// "enabled" 3, "api_key" 4, "secret_key" 5, "passphrase" 6, and 7 for any other key (skipped by the reader).
// Exact and case-sensitive.
int account_input_field_id(std::string_view key);

}  // namespace duru::trader
