// Cancelling the take-profit and stop-loss legs of one protection.
//
// Each leg is its own order on the venue. The legs are cancelled one after the other, take-profit first, and
// the first failure ends the operation: a leg already cancelled stays cancelled, a later leg is not tried,
// and the caller settles the real state by reconciliation. A protection whose two legs are one venue order
// (both legs carry the same IDs) is cancelled once.
#pragma once

#include "exchanges/transport/hardened_adapter.hpp"
#include "support/error.hpp"
#include "wire/cancel_tpsl_request.hpp"
#include "wire/result_records.hpp"

namespace duru::trader {

// The adapter operation: the write guards, then each leg with an ID. A leg known only by its client ID is
// first looked up to learn its exchange order ID (the lookup's errors unchanged). No leg with any ID: "a
// protection exchange ID or client ID is required". The result echoes the request's IDs, each leg's exchange
// ID before its client ID.
Result<CancelTpSlResult> cancel_tpsl(const HardenedAdapter& adapter, const CancelTpSlRequest& request);

}  // namespace duru::trader
