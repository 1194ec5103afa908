// Manual trading on a symbol that a strategy instance owns.
//
// A started instance owns its (account, market, symbol) through the ledger's symbol lock, also while paused.
// A person may still trade that symbol by hand, but only in ways that cannot corrupt the instance's confirmed
// inventory: the owner must be paused with every order and protection of its own settled (the guard), a manual
// order may only reduce the owner's confirmed position, within its size and in the closing direction, and is
// then tied to the owner's entry; a manual protection must cover the owner's whole confirmed position and is
// then the owner's. On a symbol nobody owns, every check lets the request through unchanged. The checks only
// read; callers run them under the lock of the request's account, so the owner cannot change in between.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "support/error.hpp"

namespace duru::trader {

struct ServiceState;

// Refuses a manual order, protection or cancellation on an owned symbol unless the owner is exactly "paused"
// and its orders are final and its protections cancelled. `protection_operation_id` names the protection
// being cancelled: it must be the owner's, on the request's account, symbol and market, and it may stay
// "active" with its accepted leg orders. Messages, in check order: "account_id is required", "symbol is
// required", "only USDT instruments supported", "unsupported market", "instance lock requires
// reconciliation", "pause and reconcile the strategy before manual trading this symbol", "protection identity
// not found", "protection does not belong to the paused symbol owner", "pending entry, close or cancellation
// has not been confirmed", "cancel and confirm the owned protection before manual position changes; unknown
// protection requires reconciliation".
Status guard_manual_trading(ServiceState& state, const nlohmann::json& request,
                            const std::optional<std::string>& protection_operation_id);

// The owner of the request's symbol ("spot" when "asset_type" is that text, else "swap"), or none. With an
// owner the request must be a "close" of at most the owner's confirmed position, against it; the request then
// gains the owner's "entry_id" (null when it has none). Messages: "symbol is required", "account_id is
// required", "locked instance not found", "pause and reconcile before manual reduction", "manual new exposure
// on an instance-owned symbol is forbidden; stop this instance before a separate manual position", "manual
// close exceeds this instance's confirmed inventory", "manual close direction differs from instance
// inventory", and the quantity readers' messages.
Result<std::optional<std::string>> check_manual_trade_on_owned_symbol(ServiceState& state, nlohmann::json& request);

// A protection on an owned symbol must pass the manual close check as a close and cover the owner's whole
// confirmed position (equal as decimals: 1.50 covers 1.5); the request then gains the owner's "instance_id"
// and "entry_id". Messages: those of the close check, "locked instance missing", "instance protection must
// cover its full confirmed inventory".
Status check_manual_protection_on_owned_symbol(ServiceState& state, nlohmann::json& request);

}  // namespace duru::trader
