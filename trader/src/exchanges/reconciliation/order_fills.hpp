// Every execution of one order, complete and proved, or an error and no list.
//
// The venue's pages are all read (up to 100, each cursor at most once), every record must belong to the
// order, and the executed quantities must add up exactly to the order's filled quantity: a list that might be
// short or might hold someone else's execution would move the fill ledger away from what the venue did. A
// strategy order's executions are those of its child orders, each fetched the same way.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exchanges/reconciliation/fee_currency.hpp"
#include "exchanges/reconciliation/fill_parsing.hpp"
#include "exchanges/transport/hardened_adapter.hpp"
#include "support/error.hpp"
#include "wire/enumerations.hpp"

namespace duru::trader {

// Pages of one order's fills read before the fetch gives up.
inline constexpr int kMaxFillPages = 100;

// The order's fills in the venue's order (for a strategy, child after child), each carrying the order's
// client order ID. The order is looked up first with fetch_order_status; `read_rules` supplies quote
// currencies for Bybit futures executions without one. Own messages: "fill list unavailable", "missing
// exchange result list", "exchange returned fills outside requested order or invalid quantity", "repeated
// fill pagination cursor", "repeated Binance fill cursor", "last Binance fill missing", "fill pagination
// exceeded safe bound; no partial fill result returned", "fill quantity does not reconcile to order details;
// history may be incomplete or advancing", "duplicate fill IDs", "triggered strategy is missing child order
// IDs", "strategy fills do not match child order quantities".
Result<std::vector<ExchangeFill>> fetch_order_fills(const HardenedAdapter& adapter,
                                                    const InstrumentRulesReader& read_rules,
                                                    std::string_view symbol, AssetType asset_type,
                                                    const std::optional<std::string>& exchange_order_id,
                                                    const std::optional<std::string>& client_order_id);

}  // namespace duru::trader
