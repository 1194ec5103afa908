// The paper broker's fills: an offline account's order filled whole against its simulated wallet and
// position, in one ledger transaction with the fill record, the filled order and a "fill" event.
//
// Every read and every computation comes before that transaction, so a refusal or a decimal overflow writes
// nothing. Fees are 0.0004 of the notional in USDT on every fill. A swap fill moves cash only by its realised
// result less its fee (no margin is reserved); a spot buy pays its notional and fee, a spot sell receives its
// notional less its fee. No fill turns a long into a short or back, and spot never goes short. Fills are
// idempotent per operation: the fill's id is "offline-fill-" and the operation ID, and applying it again only
// hands back the stored order. Callers run under the lock of the order's account, which keeps two fills of one
// account apart.
#pragma once

#include <cstdint>

#include <nlohmann/json_fwd.hpp>

#include "common/decimal.hpp"

namespace duru::trader {

class Ledger;

// Fills `order` (an order record) at `price` at `fill_time_ms`. On success the order carries "status"
// "filled", "filled_quantity", "avg_price", "reconciled_at" (the wall clock) and "reconciliation_complete",
// or is the stored order when the fill was applied before. Refusals, in this order: "account_id is required",
// "symbol is required", the account's loading errors, "account disabled", "paper fills require an offline
// account", "invalid paper fill price/time", "operation_id is required", the field readers' messages,
// "invalid paper order", "close side disagrees with real position", "close exceeds owned/available
// position", "paper close exceeds this instance inventory", "reverse requires closing existing position
// first", "insufficient paper balance" (exactly zero left passes), and the ledger's errors.
Status apply_paper_fill(Ledger& ledger, nlohmann::json& order, const Decimal& price, std::int64_t fill_time_ms);

}  // namespace duru::trader
