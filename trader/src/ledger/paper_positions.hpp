// An offline account's paper position in one market and symbol, as stored, or the flat default.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

#include "support/error.hpp"

namespace duru::trader {

class Ledger;

// The "paper_positions" record "<account id>/<market>/<symbol>"; without one, a flat position (not stored)
// with "account_id", "asset_type" (the market text) and "symbol" from the arguments, "quantity", "avg_price",
// "realized_pnl" and "fees" "0" and "mark_price" "100". The ledger's read errors unchanged.
Result<nlohmann::json> load_paper_positions(Ledger& ledger, const std::string& account_id,
                                            const std::string& market, const std::string& symbol);

}  // namespace duru::trader
