// The protections a close leaves without a position to protect.
//
// A protection's legs are closing orders of the position they guard. Once a close has left the account flat on
// that symbol and market, a leg that fired later would open the very exposure the close removed, so the close
// takes its protections with it: each one not yet "cancelled" is cancelled as a person's cancel would be (the
// venue legs through the durable protection cancel, a paper protection settled in the ledger).
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "broker/broker_context.hpp"

namespace duru::trader {

// After the close order `close` (as stored: "account_id", "symbol", "asset_type", "status"): when it was not
// refused and the account now holds nothing on its symbol and market (the paper position, or the venue's
// positions read once), every protection of that account, symbol and market that is not "cancelled" is
// cancelled. The protections as each was left, in record-id order: "cancelled", or still "unknown" with its
// error where the venue has not yet shown it so. An empty array when the account is not flat. Errors: the
// record readers', the ledger's and the venue's position read.
Result<nlohmann::json> cancel_protections_of_flat_position(const BrokerContext& context,
                                                           const nlohmann::json& close);

// `answer` (a close's stored order) with "protections": what cancel_protections_of_flat_position left, or, when
// that failed, "protections_error" with its error text. The close itself stands either way.
nlohmann::json with_flat_position_protections(const BrokerContext& context, nlohmann::json answer);

}  // namespace duru::trader
