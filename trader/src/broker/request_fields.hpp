// Reading the fields of the broker's JSON requests and records, so that every operation reads a text or a
// market the same way and fails with the same words. Decimal fields are read by common/decimal_fields.
//
// A request is meant to be an object; a member of anything else counts as missing.
#pragma once

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "support/error.hpp"
#include "wire/enumerations.hpp"

namespace duru::trader {

// The two markets of the broker: "spot", and "swap" for every futures market.
enum class Market : unsigned char { Spot, Swap };

// "spot" or "swap": the word requests, records and symbol locks carry.
std::string_view market_word(Market market);
// The adapter's asset type of the market: swap is futures.
AssetType market_asset_type(Market market);

// The member as non-empty JSON text, unchanged (not trimmed); a missing member, null, another type or ""
// fails with "<key> is required". The text lives as long as the object.
Result<std::string_view> require_text_field(const nlohmann::json& object, std::string_view key);

// "asset_type": the text "spot" or "swap"; swap when it is missing or not text; any other text (other
// case, "futures", "") fails with "unsupported market".
Result<Market> read_market_field(const nlohmann::json& object);

}  // namespace duru::trader
