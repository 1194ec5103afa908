// The two legs of a stored protection and the record keys that belong to each.
//
// A protection record carries one family of keys per leg ("take_profit_price", "take_profit_status", ...). A
// leg exists when its price key holds a non-null value; every operation after placement works on the
// existing legs only, take-profit first.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace duru::trader {

inline constexpr std::string_view kTakeProfitLeg = "take_profit";
inline constexpr std::string_view kStopLossLeg = "stop_loss";
inline constexpr std::array<std::string_view, 2> kProtectionLegs = {kTakeProfitLeg, kStopLossLeg};

// "<leg>_<suffix>": leg_key("stop_loss", "status") is "stop_loss_status".
std::string leg_key(std::string_view leg, std::string_view suffix);

// The leg's price key holds a value other than null.
bool protection_leg_exists(const nlohmann::json& protection, std::string_view leg);

// "filled", "rejected" or "cancelled": a leg with nothing more to happen to it. Any other word, and a missing
// or non-text status, is open.
bool is_final_leg_status(const nlohmann::json& protection, std::string_view leg);

// The venue named the leg's order: its order ID key holds text.
bool leg_is_at_venue(const nlohmann::json& protection, std::string_view leg);

// An existing leg the venue is known not to hold: "rejected" without ever having had an order ID (refused,
// never sent, or settled absent once its write could no longer be accepted). Only such a leg may be sent again.
bool is_missing_leg(const nlohmann::json& protection, std::string_view leg);

// The existing legs without an order ID, take-profit first: those the protection asked for and the venue has
// not (yet) shown, whether proven absent or still unknown.
nlohmann::json legs_not_at_venue(const nlohmann::json& protection);

// A protection whose missing legs may still be placed: nobody asked to cancel it, a leg is missing and no leg
// has ended at the venue (a filled or cancelled leg means the position it guarded is no longer the one asked
// for).
bool may_place_missing_legs(const nlohmann::json& protection);

// Sets "missing_legs" to legs_not_at_venue, or to none once the protection is "cancelled" for good (not
// may_place_missing_legs).
void note_legs_not_at_venue(nlohmann::json& protection);

}  // namespace duru::trader
