// The owned fill ledger's entry point: one verified venue execution of a durable order becomes one stored fill
// record, once.
//
// A fill record is what every owner's inventory, fees and realised profit are replayed from, so it is built
// from the execution alone and deterministically: quantities in base units, the fee stated in USDT and
// positive when charged, the inventory the fill really moved once a fee charged in the base asset is taken
// into account, and the realised profit of a closing fill priced against what its owner holds. Decimal texts
// keep the scale the arithmetic produced, so entering the same execution again rebuilds the same texts and is
// recognised as already stored; an execution whose trade ID comes back with other content is refused, never
// overwritten. The record and its "fill" event are one ledger transaction.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "exchanges/reconciliation/fill_parsing.hpp"
#include "support/error.hpp"
#include "wire/result_records.hpp"

namespace duru::trader {

class Ledger;

// Stores the fill of `order` (an order record, only read) made on the account's venue `exchange` ("okx",
// "binance", ...) with the instrument's `rules`. Succeeds without writing when the same execution is stored
// already. Refusals, in this order: "external cancellation executions cannot enter the owned ledger", "<key>
// is required" (account_id, symbol, operation_id), "unsupported market", "fee currency cannot be converted at
// actual fill price", "base fee exceeds actual acquired inventory", "decimal overflow", "exchange fill identity
// reused with different content" and the ledger's errors. The owner's fill history is not among them: a fill
// whose owner's replay fails, that closes more than an instance owns, or whose manual close has no readable
// cost basis is stored all the same, with "realized_pnl" null and "pnl_verified" false.
Status ingest_exchange_fills(Ledger& ledger, const nlohmann::json& order, const std::string& exchange,
                             const InstrumentRules& rules, ExchangeFill fill);

// The stored fills of one durable order (same "account_id" and "operation_id"), by time and then trade ID, a
// fill without either first; an order kept only to cancel an untracked venue order owns none.
Result<std::vector<nlohmann::json>> list_order_fills(Ledger& ledger, const nlohmann::json& order);

// One leg ("take_profit" or "stop_loss") of a protection record as an order record that reconciliation can
// settle: the protection's keys with the leg's operation ID "<operation_id>:<leg>", its exchange and client
// order IDs, its order type and price, its status and "protection_operation_id".
Result<nlohmann::json> build_order_record(const nlohmann::json& protection, std::string_view leg);

}  // namespace duru::trader
