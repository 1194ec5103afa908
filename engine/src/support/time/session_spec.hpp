// Trading sessions named by text ("0930-1600", "2200-0200", "0930-1600,1700-1800:23456", "24x7"): the parsed
// minute ranges and the optional set of days they apply on.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace duru {

struct SessionRange {
  std::uint32_t start = 0;  // minute of the day, 0 to 1439
  std::uint32_t end = 0;    // 0 to 1440; equal to start: the whole day; below start: runs past midnight
  friend bool operator==(const SessionRange&, const SessionRange&) = default;
};

struct SessionSpec {
  std::vector<SessionRange> ranges;  // in the order of the text; never empty
  // Bit d set for day d (1 Sunday .. 7 Saturday); nothing means every day.
  std::optional<std::uint8_t> days;
};

// Reads a session text; nothing when no range of it parses or its day list holds anything but the digits
// 1 to 7. Range items that do not parse are dropped as long as one parses. Each caller reports its own error.
std::optional<SessionSpec> parse_session_spec(std::string_view text);

// Exactly four ASCII digits HHMM, hour 00-23 and minute 00-59, as the minute of the day.
std::optional<std::uint32_t> parse_hhmm(std::string_view text);

}  // namespace duru
