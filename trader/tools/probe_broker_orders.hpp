// The probe's broker operations on durable orders: reconciliation, cancellation and the owned fill ledger.
#pragma once

#include <nlohmann/json.hpp>

#include "support/error.hpp"

namespace duru::trader {
class Ledger;
}  // namespace duru::trader

namespace duru::trader::probe {

// `reconcile ORDER`: {"fills": the order's stored fills, "order": the order as settled}.
Result<nlohmann::json> run_reconcile(Ledger& ledger, const nlohmann::json& input);
// `cancel ORDER`: the order as returned.
Result<nlohmann::json> run_cancel(Ledger& ledger, const nlohmann::json& input);
// `order-fills ORDER`: the order's stored fills.
Result<nlohmann::json> run_order_fills(Ledger& ledger, const nlohmann::json& input);
// `ingest-fill {"order","exchange","rules","fill"}`: the fill record as stored. "rules" gives "base_currency"
// and "contract_size"; "fill" the execution's fields, decimals as text and "side" "buy" or "sell".
Result<nlohmann::json> run_ingest_fill(Ledger& ledger, const nlohmann::json& input);

}  // namespace duru::trader::probe
