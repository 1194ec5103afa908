// What became of each leg of a protection whose placement failed.
//
// The legs of a protection are placed one after the other, and the first failure ends the placement with that
// leg's error. The error alone cannot tell the broker which legs now rest on the venue, so the placement
// wraps it in one level of context that names one outcome per leg that was asked for: placed (with its
// exchange order ID), refused (its request was refused before or by the venue), unknown (it may or may not
// exist) or not sent (placement stopped before it). A refused or unsent leg is final: it never existed.
//
// Like the outcome errors, the level travels as its display form, "protection legs (take_profit <outcome>,
// stop_loss <outcome>)", so any layer can pass it on and the broker can read it back; the failing leg's own
// error stays beneath it unchanged (protection_leg_error), where find_exchange_order_error still finds a
// refusal or an unknown outcome.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "support/error.hpp"

namespace duru::trader {

struct ProtectionLegOutcome {
  enum class Kind : unsigned char { Placed, Refused, Unknown, NotSent };
  Kind kind = Kind::NotSent;
  std::string order_id;  // the exchange order ID of a placed leg

  friend bool operator==(const ProtectionLegOutcome&, const ProtectionLegOutcome&) = default;
};

// Absent for a leg the request did not ask for.
struct ProtectionLegOutcomes {
  std::optional<ProtectionLegOutcome> take_profit;
  std::optional<ProtectionLegOutcome> stop_loss;

  friend bool operator==(const ProtectionLegOutcomes&, const ProtectionLegOutcomes&) = default;
};

// The outcome of a leg whose placement failed with `error`: unknown for an unknown outcome, refused for a
// refusal by the venue or any error before its request left.
ProtectionLegOutcome failed_leg_outcome(const EngineError& error);

// `error` beneath the level that names `legs`.
EngineError with_protection_legs(EngineError error, const ProtectionLegOutcomes& legs);

// The leg outcomes named by `error` or one of its causes; nothing for any other error.
std::optional<ProtectionLegOutcomes> find_protection_legs(const EngineError& error);

// The failing leg's own error: what lies beneath the legs level, or `error` itself when it has none.
const EngineError& protection_leg_error(const EngineError& error);

// "placed:<id>", "refused", "unknown" or "not_sent".
std::string protection_leg_text(const ProtectionLegOutcome& outcome);

// {"stop_loss": text or null, "take_profit": text or null}.
nlohmann::json protection_legs_to_json(const ProtectionLegOutcomes& legs);

}  // namespace duru::trader
