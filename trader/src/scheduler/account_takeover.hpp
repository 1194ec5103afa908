// Proving that an instance may act on its symbol: nothing there that its own records do not explain.
//
// An instance owns only what its own orders, protections and fills produced; nothing external is ever adopted.
// Before it acts, the account's present state must be explained by those records alone: no position beyond the
// instance's own inventory, no spot balance beyond the external inventory noted at its first activation plus
// that inventory, no open or protective order that none of its records names. The check reads the account
// snapshot, the ledger and, for spot, the instrument rules; it sends nothing and writes nothing, and it ends with
// a message naming the first thing it could not explain. A snapshot with any part unreadable never judges
// ownership. An empty exchange order id identifies nothing: it never ties an order to a record, even to one
// whose own id is empty, because adopting what nobody can identify is exactly what the check exists to prevent.
#pragma once

#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "broker/broker_context.hpp"
#include "support/error.hpp"

namespace duru::trader {

// Succeeds when the account shows nothing on the instance's symbol and market that the instance does not own.
// `owned_summary` is the instance's fill-ledger summary, of which only the signed "quantity" is read. Checks,
// in order, the first failure ending the check: "account_id"/"symbol" required; the snapshot (its errors
// unchanged) with an empty "errors" ("account state cannot be verified"); the quantity ("quantity must be a
// decimal string", "invalid quantity"); the enabled account; the inventory (offline: "external offline
// position change detected", "offline positions unavailable", "external opposing offline positions are not
// instance inventory"; swap: "position response missing", "external/opposing position change detected; no
// external position is adopted"; spot: "base_currency is required", "external spot inventory change
// detected"); "id" required; the open orders ("open orders response missing", "external open order exists;
// cannot take over this symbol"); the protective orders ("protection response missing", "external protective
// order exists; cannot take over this symbol"). Errors of the operations it calls are returned unchanged.
// When the instance holds nothing, the offline and swap inventory refusals go on with "; the account already
// holds a position on this symbol that the instance did not open; stop this instance, then close the position
// or pick another symbol".
Status check_account_takeover(const BrokerContext& broker, const nlohmann::json& instance,
                              const nlohmann::json& owned_summary);

// True when some record's "order_id", "take_profit_order_id" or "stop_loss_order_id" is text equal to the
// exchange order id; always false for the empty id.
bool references_exchange_order(const std::vector<nlohmann::json>& records, std::string_view exchange_order_id);

// The take-over check of the stored instance against its own fill ledger valued at the market's current
// price: "instance missing" when no such record exists, "account_id is required", "symbol is required",
// "unsupported market" for an "asset_type" text other than "spot" or "swap"; then the ticker's, the fill
// ledger's and the check's errors unchanged. Used before a manual order or protection that names an owning
// instance is sent.
Status verify_instance_ownership(const BrokerContext& broker, std::string_view instance_id);

}  // namespace duru::trader
