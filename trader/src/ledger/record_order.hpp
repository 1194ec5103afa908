// The orderings of listed records: fills in time order (two variants, for the two fill replays and their
// callers) and instances with those being stopped first. Each is a strict weak order for a stable sort, so
// records with equal keys keep the listing order.
#pragma once

#include <cstdint>
#include <optional>

#include <nlohmann/json_fwd.hpp>

namespace duru::trader {

// The fill's "timestamp" when it is a JSON integer that fits a signed 64-bit value; none otherwise.
std::optional<std::int64_t> fill_timestamp(const nlohmann::json& fill);

// By "timestamp" (a JSON integer that fits a signed 64-bit value; anything else counts as 0), then by
// "trade_id" bytewise (anything but text counts as the empty text).
bool compare_fills_by_time(const nlohmann::json& a, const nlohmann::json& b);

// As above, except that a missing or unusable "timestamp" or "trade_id" sorts before every present one, so
// a fill without a timestamp comes before a fill at time 0 or earlier.
bool compare_fills_by_optional_time(const nlohmann::json& a, const nlohmann::json& b);

// Key 0 when "status" is "stopping" or "stop_requested" is JSON true, else 1 when "status" is "running",
// else 2; a sorts before b when its key is smaller.
bool compare_instances_by_stop_state(const nlohmann::json& a, const nlohmann::json& b);

}  // namespace duru::trader
