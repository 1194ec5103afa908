// The open futures positions of an account, read whole on the venue's USDT-margined perpetual market.
//
// Each venue describes a position in its own words; every row that holds something becomes one
// ExchangePosition with a direction, an absolute size in base units, its prices, an integral leverage and a
// margin mode. Flat rows are skipped. The list comes back whole or not at all: any row that cannot be read,
// any page beyond the bound and any repeated cursor fail the read, because a partial list would hide a
// position from the broker.
#pragma once

#include "exchanges/transport/hardened_adapter.hpp"
#include "support/error.hpp"
#include "wire/result_records.hpp"

namespace duru::trader {

// Every open position in the venue's row order, page after page, through signed GETs sent one after
// another. OKX and Gate.io sizes count contracts and are multiplied by the instrument's contract size, read
// per position with fetch_instrument_rules; Bybit's margin mode is the account's, read at most once and
// only when a position needs it. Errors of the transport, the field readers and the rules pass through;
// besides them: "positions pagination exceeded bound", "repeated positions cursor", "positions list
// unavailable", "missing exchange result list", "position direction unavailable", "position side
// unavailable", "unknown position side", "unavailable or fractional position leverage", "unknown margin
// mode", "unsupported or unavailable Bybit UTA margin mode", "invalid nonpositive instrument field <name>",
// "leverage overflow".
Result<AccountPositions> fetch_positions(const HardenedAdapter& adapter);

}  // namespace duru::trader
