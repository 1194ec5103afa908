// The account's most recent executed trades, newest first, with their fees, or an error and none.
//
// One request per market (and, on Binance without a symbol, per USDT instrument), no paging: the limit is the
// page size of each request, and the merged entries are cut to it after sorting. A fill that cannot be read,
// or one of another symbol than the request's, fails the whole history rather than leave a gap in it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "exchanges/reconciliation/fee_currency.hpp"
#include "exchanges/transport/hardened_adapter.hpp"
#include "support/error.hpp"
#include "wire/enumerations.hpp"
#include "wire/result_records.hpp"

namespace duru::trader {

// The newest `limit` (1 to 100) trades of `asset_type`, or of spot then futures, optionally of one program
// symbol. `read_rules` gives the contract size of OKX and Gate.io futures instruments, whose fills count
// contracts, and the quote currency of Bybit futures fills without a fee currency; each symbol is asked once
// per call. Own messages: "history limit must be between 1 and 100" (nothing sent), "history fill list
// unavailable", "missing exchange result list", "history symbol mismatch", "trade value out of range", and
// those of the Binance symbol inventory; the requests', readers' and rules' errors pass through.
Result<AccountTradeHistory> fetch_trade_history(const HardenedAdapter& adapter, const InstrumentRulesReader& read_rules,
                                                const std::optional<std::string>& symbol,
                                                std::optional<AssetType> asset_type, std::uint32_t limit);

}  // namespace duru::trader
