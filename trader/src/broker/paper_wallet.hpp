// The simulated cash of an offline account: one "paper_wallet" record per account, which only paper fills
// change.
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "support/error.hpp"

namespace duru::trader {

class Ledger;

// {"available":"100000","currency":"USDT","total":"100000"}: the wallet of an account before its first fill.
nlohmann::json default_paper_wallet();

// The stored wallet of the account, shown as it is stored, or the default wallet (not stored); the ledger's
// read errors unchanged.
Result<nlohmann::json> load_paper_wallet(Ledger& ledger, const std::string& account_id);

}  // namespace duru::trader
