// Symbol locks: which strategy instance owns an (account, market, symbol), durably and exclusively.
//
// At most one owner per target and at most one target per instance (the table's keys). Texts compare
// exactly: normalising symbols is the callers' business.
#pragma once

#include <optional>
#include <string>

#include "support/error.hpp"

namespace duru::trader {

class Ledger;

// The owning instance, or none when the target is free.
Result<std::optional<std::string>> get_symbol_lock_owner(Ledger& ledger, const std::string& account,
                                                         const std::string& market, const std::string& symbol);
// Takes the target for the instance (again, when it holds it already). Fails with "account/market/symbol
// already owned by another instance" or "instance already owns a different account/market/symbol lock";
// the table is then as it was.
Status acquire_symbol_lock(Ledger& ledger, const std::string& account, const std::string& market,
                           const std::string& symbol, const std::string& instance);
// Frees every lock of the instance; none is no error.
Status release_symbol_locks(Ledger& ledger, const std::string& instance);
// True when any target of the account is owned.
Result<bool> account_has_locks(Ledger& ledger, const std::string& account);

}  // namespace duru::trader
