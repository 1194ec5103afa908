// The protections a close leaves without a position to protect.
//
// A protection's legs are closing orders of the position they guard. Once a close has left the account flat on
// that symbol and market, a leg that fired later would open the very exposure the close removed, so the close
// takes its protections with it: each one not yet "cancelled" is cancelled as a person's cancel would be (the
// venue legs through the durable protection cancel, a paper protection settled in the ledger).
//
// The close owes those cancels from the moment it is stored: its record carries "protection_cancels_owed" from
// its first write, before its send, and keeps it until the cancels are confirmed (or the close is seen not to
// have left the symbol flat). The request that sent the close carries them out at once; when it cannot (the
// process was killed between the fill and the cancels, a cancel is not yet confirmed), the scheduler does, with
// no request needed.
#pragma once

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "broker/broker_context.hpp"

namespace duru::trader {

// The close order's record key of the obligation: JSON true while the cancels are owed.
inline constexpr std::string_view kProtectionCancelsOwedKey = "protection_cancels_owed";

// The close order request `close` owing its symbol's protections their cancels once it has flattened the
// position.
nlohmann::json owing_protection_cancels(nlohmann::json close);

// After the close order `close` (as stored: "account_id", "symbol", "asset_type", "status"): when it was not
// refused and the account now holds nothing on its symbol and market (the paper position, or the venue's
// positions read once), every protection of that account, symbol and market that is not "cancelled" is
// cancelled. The protections as each was left, in record-id order: "cancelled", or still "unknown" with its
// error where the venue has not yet shown it so. An empty array when the account is not flat. Errors: the
// record readers', the ledger's and the venue's position read.
Result<nlohmann::json> cancel_protections_of_flat_position(const BrokerContext& context,
                                                           const nlohmann::json& close);

// `answer` (a close's stored order) with "protections": what cancel_protections_of_flat_position left, or, when
// that failed, "protections_error" with its error text. The close itself stands either way. A close that owed
// the cancels and has them all ("cancelled", or none owed since it is final and did not leave the symbol flat)
// owes nothing more: its stored record and the answer say so.
nlohmann::json with_flat_position_protections(const BrokerContext& context, nlohmann::json answer);

// What the stored close order `close` still owes: nothing until it is final ("filled", "cancelled",
// "rejected"); then cancel_protections_of_flat_position, after which the obligation is set false in `close`
// (for the caller to store) once every protection it left is "cancelled". Errors: those of
// cancel_protections_of_flat_position, and "protection cancellation not yet confirmed" while a protection it
// left is not "cancelled" (the obligation stays).
Status settle_owed_protection_cancels(const BrokerContext& context, nlohmann::json& close);

}  // namespace duru::trader
