// Bracket maintenance: exactly one exchange-side take-profit/stop-loss protection around an instance's
// position, sized to the position and priced as the strategy's latest bracket says.
//
// The bracket is the strategy's, frozen in the instance record when its intent arrived; the protection is the
// exchange's copy of it. The copy is placed when missing and replaced when the position size changed (a new
// size gives a new operation id, the same size keeps the old one). A protection of the right size whose
// prices differ from the bracket was changed by someone else, and two protections mean the instance no longer
// knows which one is its own: both stop automatic trading rather than being silently overwritten.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "broker/broker_context.hpp"
#include "common/decimal.hpp"
#include "support/error.hpp"

namespace duru::trader {

class RuntimeRegistry;

// Keeps the instance's "bracket" (an intent record; anything but an object means none) around the summary's
// signed "quantity". Nothing to do without a bracket or with a flat position. The bracket body's "entry_id"
// must be the summary's ("bracket entry ID does not match actual position"). An entry order still open is
// cancelled first and its outcome delivered; then no entry may be left open ("entry remainder cancellation is
// not yet confirmed") and the inventory must not have moved ("entry cancellation raced another fill; recheck
// protection size"). Then the open protections decide (judge_open_protections): keep, place, carry on, or
// replace (the old one cancelled first, "old protection cancellation is not confirmed" unless it ends
// "cancelled"). A protection short of a leg is carried on by the replay of its own request, which places the
// leg once the venue has proven it absent; one placed for an earlier bracket intent is replaced instead. A
// placed or carried-on protection must come back "active" ("native protection not confirmed; pause and
// reconcile"). The broker's, ledger's and ticker's errors are returned unchanged.
Status maintain_bracket(const BrokerContext& broker, RuntimeRegistry& registry, nlohmann::json& instance,
                        const nlohmann::json& summary);

// The instance's open protections: those whose "instance_id" equals the instance's "id" as JSON values (a
// missing member counting as null) and whose "status" is not "cancelled" (a missing status counts as open).
std::vector<nlohmann::json> filter_owned_open_records(const std::vector<nlohmann::json>& protections,
                                                      const nlohmann::json& instance);

// What the open protections call for, given the bracket's body and the position's magnitude: place a new one,
// keep the one there is, carry on the one there is (it is short of a leg it asked for), or replace it (cancel
// it, then place).
enum class BracketAction : unsigned char { Place, Keep, CarryOn, Replace };

// None: Place. One of the position's size whose "take_profit_price" and "stop_loss_price" equal the body's
// "limit" and "stop" as optional decimals (a value that is not text is absent; both absent are equal): Keep,
// or CarryOn when a leg it asked for is proven absent from the venue and may still be placed
// (may_place_missing_legs); other prices: "manual protection differs from the frozen Duru bracket; reconcile
// protection before resuming automatic execution". One of another size: Replace it. More: "native bracket
// ownership mismatch". Decimal fields that do not read fail with the decimal reader's messages.
Result<BracketAction> judge_open_protections(const std::vector<nlohmann::json>& open,
                                               const nlohmann::json& bracket_body, const Decimal& magnitude);

// The protection request for a non-zero signed `position`: operation "bracket-<activation_id>-<intent_id>-<|position|
// without trailing zeros>", the instance's account and symbol, its market, |position| with its scale kept,
// "long"/"sell" for a long and "short"/"buy" for a short, a limit take-profit at the body's "limit" and a stop
// at its "stop" (null when absent), the instance's "id" and the summary's "entry_id". Fails with
// "activation_id is required" or "intent_id is required" (the bracket's).
Result<nlohmann::json> build_bracket_protection_request(const nlohmann::json& instance, const nlohmann::json& bracket,
                                                        const nlohmann::json& summary, const Decimal& position);

}  // namespace duru::trader
