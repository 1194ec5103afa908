// The paper wallet.
#include "broker/paper_wallet.hpp"

#include <nlohmann/json.hpp>

#include "broker/broker_records.hpp"
#include "ledger/records.hpp"

namespace duru::trader {

// Looks up an account's wallet record and falls back to a starting balance built on the spot,
// which is not written back here.
nlohmann::json default_paper_wallet() {
  return nlohmann::json{{"available", "100000"}, {"currency", "USDT"}, {"total", "100000"}};
}

Result<nlohmann::json> load_paper_wallet(Ledger& ledger, const std::string& account_id) {
  DURU_TRY_ASSIGN(std::optional<nlohmann::json> stored,
                  get_record(ledger, std::string(kPaperWalletKind), account_id));
  // A read error has already returned above, so empty here means no record.
  if (stored) return std::move(*stored);
  return default_paper_wallet();
}

}  // namespace duru::trader
