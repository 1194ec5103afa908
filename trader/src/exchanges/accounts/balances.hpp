// The wallet balances of an account, one list per market.
//
// OKX, Bitget and Bybit keep one unified wallet for spot and futures: one request reads it, the market asked
// for changes nothing, and the futures list repeats the spot list. Binance and Gate.io keep the two wallets
// apart and read each with its own request, only the ones asked for. No row is skipped or checked for
// consistency: the balances are the venue's own figures, except where the frozen part must be derived.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

#include "exchanges/transport/hardened_adapter.hpp"
#include "support/error.hpp"
#include "wire/enumerations.hpp"
#include "wire/result_records.hpp"

namespace duru::trader {

// One balance row read by its venue's field names: available, frozen, currency, then the total when a total
// field is named (otherwise the exact sum of available and frozen). The first failing read is the error.
Result<ExchangeBalance> read_balance_row(const nlohmann::json& row, std::string_view currency_field,
                                         std::string_view available_field, std::string_view frozen_field,
                                         std::optional<std::string_view> total_field);

// The account's balances through signed GETs sent one after another: every market without `market`, only
// the asked one on Binance and Gate.io (the other list stays empty). The record is whole or an error: the
// transport's and the field readers' errors unchanged, or "missing response data", "missing response
// result", "missing exchange result list", "balance details unavailable", "account assets unavailable",
// "wallet unavailable", "wallet coins unavailable", "spot balances unavailable", "futures available balance
// missing".
Result<AccountBalances> fetch_balances(const HardenedAdapter& adapter, std::optional<AssetType> market);

}  // namespace duru::trader
