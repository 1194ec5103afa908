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

}  // namespace duru::trader
