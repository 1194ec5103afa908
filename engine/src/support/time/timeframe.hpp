// Bar periods named by short texts ("15", "4H", "1D", "2W", "3M", "30S"): parsing and length in seconds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace duru {

// There is no hour unit: hours are read as minutes.
enum class TimeUnit : std::uint8_t { Seconds = 0, Minutes = 1, Days = 2, Weeks = 3, Months = 4 };

struct Timeframe {
  std::uint32_t count = 1;  // at least 1
  TimeUnit unit = TimeUnit::Minutes;
  friend bool operator==(const Timeframe&, const Timeframe&) = default;
};

// Reads a timeframe text in place; nothing when the text is not one. A bare number counts minutes, and the
// unit letter is case-insensitive, so "1m" is one month, not one minute.
std::optional<Timeframe> parse_timeframe(std::string_view text);

// The length of a timeframe in seconds, a month counted as 30 days.
std::int64_t timeframe_seconds(Timeframe timeframe);

// The length in seconds of a timeframe text, or nothing when it does not parse.
std::optional<std::int64_t> timeframe_to_seconds(std::string_view text);

// The timeframe trimmed, with "1D", "1W" and "1M" written "D", "W" and "M"; case is kept ("1d" stays). Requested
// datasets are bound and looked up under this text.
std::string normalize_timeframe(std::string_view timeframe);

}  // namespace duru
