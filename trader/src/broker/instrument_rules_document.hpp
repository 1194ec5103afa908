// An account's trading rules for one instrument as the broker reads them: a small JSON document whose
// quantities are in base units, whatever unit the venue counts orders in.
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "broker/broker_context.hpp"
#include "ledger/accounts.hpp"

namespace duru::trader {

// The account must load and be enabled. An offline account gets fixed rules with no request and no check of
// the symbol: {"base_currency": the symbol less every trailing "USDT", "contract_size":"1",
// "environment":"offline", "min_notional":"1", "min_quantity":"0.001", "quantity_step":"0.001",
// "quote_currency":"USDT", "symbol", "tick_size":"0.01", "verified":true}. An exchange account reads the
// venue's rules through its adapter (the opening's and the venue's errors unchanged); a contract size,
// quantity step or tick size that is not above zero fails with "invalid exchange instrument
// specifications". Its document has "symbol" as asked, "native_symbol" as the venue names it, the
// currencies, "contract_size" and "tick_size" as given, "quantity_step", "min_quantity" and the optional
// "max_quantity", "market_quantity_step", "market_min_quantity" and "market_max_quantity" multiplied by the
// contract size (null when the venue gives none), "min_notional" as given or null, and "verified" true. A
// product that overflows fails the operation.
Result<nlohmann::json> load_instrument_rules(const BrokerContext& context, const std::string& account_id,
                                             const std::string& symbol, AssetType asset_type);

// The same for an account already loaded and known to be enabled.
Result<nlohmann::json> instrument_rules_of_account(const BrokerContext& context, const LoadedAccount& loaded,
                                                   const std::string& symbol, AssetType asset_type);

}  // namespace duru::trader
