// Loading an account for an operation.
#include "ledger/enabled_account.hpp"

namespace duru::trader {

Result<LoadedAccount> load_enabled_account(Ledger& ledger, const std::string& account_id) {
  DURU_TRY_ASSIGN(LoadedAccount loaded, load_account(ledger, account_id));
  if (!loaded.account.enabled) return EngineError("account disabled");
  return loaded;
}

}  // namespace duru::trader
