// What a venue's failure answer to a write proves: a refusal the venue documents as "not executed", a client
// order ID the venue already holds, or nothing at all.
//
// Only a documented refusal may end a write as "rejected": the venue says it checked the request (parameters,
// filters, balance or margin, signature, timestamp, key or permission) and did not execute it. A duplicate
// client order ID proves that an earlier placement with that ID reached the venue, so its outcome is the
// lookup's to find. Every other code, one of the venues' "internal error" or "busy" codes or one this table
// does not know, leaves the write's outcome unknown: it may have been executed, and only a lookup can say.
// The tables, one per venue, live in one place (venue_refusals.cpp) with each venue's own wording.
#pragma once

#include <string_view>

#include "wire/enumerations.hpp"

namespace duru::trader {

enum class WriteFailureKind {
  DocumentedRefusal,  // not executed
  DuplicateClientId,  // an order with this client order ID already exists at the venue
  Undocumented,       // may have been executed
};

// `code` is the venue's code as text (Binance's negative integer, OKX's "code" or per-order "sCode", Bybit's
// "retCode", Bitget's "code", Gate.io's "label"); `message` the venue's text beside it, which Binance needs to
// tell its duplicate -2010 from its other -2010 refusals.
WriteFailureKind classify_write_failure(Exchange exchange, std::string_view code, std::string_view message);

}  // namespace duru::trader
