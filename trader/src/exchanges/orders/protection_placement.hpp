// Placing a take-profit/stop-loss protection on an open futures position.
//
// Each leg is a separate closing order with the protection's explicit quantity and the leg's own client
// order ID, never an attachment to the entry order and never a whole-position close: a triggered market order
// (on Bitget a strategy order), or for a limit take-profit a plain limit order that closes. The legs go out
// one after the other, take-profit first, and nothing is cancelled or retried here.
#pragma once

#include "exchanges/transport/hardened_adapter.hpp"
#include "support/error.hpp"
#include "wire/result_records.hpp"
#include "wire/set_tpsl_request.hpp"

namespace duru::trader {

// The adapter operation: the request checks, the instrument rules and the position mode (their errors
// unchanged), the checks against them, then each leg. The first failure ends the operation with its error
// unchanged; every failure, a check's included, carries the outcome of each leg the request asked for
// (find_protection_legs): a leg placed before a failing one stays on the venue and is reported placed.
Result<SetTpSlResult> set_tpsl(const HardenedAdapter& adapter, const SetTpSlRequest& request);

}  // namespace duru::trader
