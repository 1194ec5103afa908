// The current price of a market, from the venue's public ticker or, for an offline account, its paper
// position.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "common/decimal.hpp"
#include "exchanges/market_data/market_ref.hpp"
#include "exchanges/market_data/public_request.hpp"
#include "support/error.hpp"
#include "wire/enumerations.hpp"

namespace duru::trader {

// The one row of a ticker list whose `key` member is the text `symbol`. Not a list: "missing ticker array";
// no such row: "ticker symbol missing or mismatched"; two: "duplicate ticker symbol".
Result<const nlohmann::json*> select_ticker_row(const nlohmann::json& rows, std::string_view key,
                                                std::string_view symbol);

// The price in a venue's ticker answer: envelope, the row of the reference's symbol, the venue's price member
// (a number or a numeric text, else "expected a numeric string or number"; not a decimal: "invalid ticker
// decimal"), above zero ("ticker price must be positive").
Result<Decimal> read_ticker_price(const MarketRef& ref, const nlohmann::json& document);

class Ledger;

// The price of `symbol` for the account: the account must load and be enabled; an offline account prices at
// its paper position's "mark_price" (a decimal text, else "mark_price must be a decimal string" or "invalid
// mark_price"; 100 without a stored position) with no request; any other reads the venue's ticker, a failed
// GET under "public ticker request failed".
Result<Decimal> fetch_ticker_price(Ledger& ledger, const std::string& account_id, const std::string& symbol,
                                   AssetType asset_type, const MarketDataContext& context = {});

}  // namespace duru::trader
