// The stored times the scheduler reads and the sums it forms with them.
//
// Records keep times as JSON integers of Unix milliseconds, and whatever else sits under such a key counts as
// 0. A stored time may be any signed 64-bit value, so a sum of a time and an interval is formed only when it
// fits; each caller says what a sum beyond the range means for it (not due, expired, unreadable).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace duru::trader {

// The member as a signed 64-bit JSON integer, 0 for anything else (absent, null, text, a fraction).
std::int64_t stored_time(const nlohmann::json& record, std::string_view key);

// time + span, or none when the sum leaves the signed 64-bit range.
std::optional<std::int64_t> time_after(std::int64_t time, std::int64_t span);

// time + span, held at the range's end: for times written from the clock, which never come near it.
std::int64_t time_after_or_end(std::int64_t time, std::int64_t span);

// A polled record ("next_poll_ms") is due once its poll time is at most `now_ms`.
bool is_poll_due(const nlohmann::json& record, std::int64_t now_ms);

}  // namespace duru::trader
