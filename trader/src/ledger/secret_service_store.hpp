// The desktop's Secret Service (through libsecret) as the credential store.
#pragma once

#include "ledger/credential_store.hpp"

namespace duru::trader {

// Entries carry the attributes service = "Larchmoor.TolvarTrader" and user = the entry's user name; a read
// finds the entry by the target's user part. Without a reachable service every read fails.
class SecretServiceStore : public CredentialStore {
 public:
  CredentialRead read(std::string_view target) override;
  Status write(std::string_view target, std::string_view user, std::string_view label,
               std::string_view text) override;
};

}  // namespace duru::trader
