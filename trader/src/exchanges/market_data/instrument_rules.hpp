// An instrument's trading rules, read fresh from the venue's public instrument listing for every use.
//
// Each venue publishes steps, limits and contract terms in its own shape; they are normalised into one
// InstrumentRules record. Only USDT-quoted spot pairs and USDT-settled linear perpetual swaps pass: every
// other instrument, and every listing that leaves a rule the order checks need unknown, is refused with a
// message that says which rule failed, never filled in with a guess.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string_view>

#include "exchanges/transport/hardened_adapter.hpp"
#include "exchanges/transport/signed_request.hpp"
#include "support/error.hpp"
#include "wire/enumerations.hpp"
#include "wire/result_records.hpp"

namespace duru::trader {

// The unsigned GET of the venue's listing for one instrument (its venue symbol).
VenueCall instrument_rules_call(Exchange exchange, AssetType asset_type, std::string_view venue_symbol);

// The rules of `venue_symbol` out of the venue's successful answer to that call: the instrument's record is
// located in the answer, read by the venue's table, then the quote must be "USDT" ("only USDT quote markets
// are supported") and the steps, tick, contract size and minimum quantity above zero ("incomplete trading
// rules").
Result<InstrumentRules> read_instrument_rules(Exchange exchange, AssetType asset_type,
                                              std::string_view venue_symbol, const nlohmann::json& body);

// The program symbol's rules on the adapter's venue: to_venue_symbol, the listing request through
// send_exchange_request (its read failures unchanged), then read_instrument_rules.
Result<InstrumentRules> fetch_instrument_rules(const HardenedAdapter& adapter, std::string_view symbol,
                                               AssetType asset_type);

}  // namespace duru::trader
