// The account an operation may act for: loaded with its credentials, and enabled.
#pragma once

#include <string>

#include "ledger/accounts.hpp"
#include "support/error.hpp"

namespace duru::trader {

// The stored account with its opened credentials (load_account's errors, "account not found" among them,
// unchanged); a disabled account fails with "account disabled".
Result<LoadedAccount> load_enabled_account(Ledger& ledger, const std::string& account_id);

}  // namespace duru::trader
