// Reading paper positions.
#include "ledger/paper_positions.hpp"

#include <nlohmann/json.hpp>

#include "ledger/records.hpp"

namespace duru::trader {

Result<nlohmann::json> load_paper_positions(Ledger& ledger, const std::string& account_id,
                                            const std::string& market, const std::string& symbol) {
  DURU_TRY_ASSIGN(std::optional<nlohmann::json> stored,
                  get_record(ledger, "paper_positions", account_id + "/" + market + "/" + symbol));
  // A stored record is returned as it is, without checking its members.
  if (stored) return std::move(*stored);
  // With quantity 0 the mark price has no effect on profit: select_paper_position_rows computes 0
  // × (100 − 0) = 0 and calls the side "flat".
  return nlohmann::json{
      {"account_id", account_id}, {"asset_type", market}, {"symbol", symbol}, {"quantity", "0"},
      {"avg_price", "0"},         {"realized_pnl", "0"},  {"fees", "0"},      {"mark_price", "100"}};
}

}  // namespace duru::trader
