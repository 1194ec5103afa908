// Trading sessions named by text: minute ranges and the days they apply on.
#include "support/time/session_spec.hpp"

#include "support/text_trim.hpp"

namespace duru {

// Turns a session text into minute-of-day ranges and an optional day mask. The trimmed text is cut
// at its first colon; the left part is split at commas, and each item at its first dash, with both
// ends read by parse_hhmm. A range item that does not parse is skipped, while a single bad day
// character rejects the whole text.
std::optional<std::uint32_t> parse_hhmm(std::string_view text) {
  if (text.size() != 4) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint32_t hour = static_cast<std::uint32_t>((text[0] - '0') * 10 + (text[1] - '0'));
  std::uint32_t minute = static_cast<std::uint32_t>((text[2] - '0') * 10 + (text[3] - '0'));
  if (hour > 23 || minute > 59) return std::nullopt;
  return hour * 60 + minute;
}

std::optional<SessionSpec> parse_session_spec(std::string_view text) {
  text = trim(text);
  if (text.empty()) return std::nullopt;
  SessionSpec spec;
  if (text == "24x7") {
    spec.ranges.push_back({0, 1440});
    return spec;
  }
  std::string_view ranges_part = text;
  std::string_view days_part;
  if (std::size_t colon = text.find(':'); colon != std::string_view::npos) {
    ranges_part = trim(text.substr(0, colon));
    days_part = trim(text.substr(colon + 1));
  }

  while (true) {
    std::size_t comma = ranges_part.find(',');
    std::string_view item = trim(ranges_part.substr(0, comma));
    if (std::size_t dash = item.find('-'); dash != std::string_view::npos) {
      std::string_view end_text = trim(item.substr(dash + 1));
      auto start = parse_hhmm(trim(item.substr(0, dash)));
      // 2400 is accepted only as an end, because parse_hhmm stops at 2359: "0930-2400" gives 570
      // to 1440.
      auto end = end_text == "2400" ? std::optional<std::uint32_t>(1440) : parse_hhmm(end_text);
      if (start && end) spec.ranges.push_back({*start, *end});
    }
    if (comma == std::string_view::npos) break;
    ranges_part.remove_prefix(comma + 1);
  }
  if (spec.ranges.empty()) return std::nullopt;

  // A colon with nothing after it leaves days unset, the same as no colon.
  if (!days_part.empty()) {
    std::uint8_t days = 0;
    for (char c : days_part) {
      if (c < '1' || c > '7') return std::nullopt;
      // A repeated digit changes nothing, and bit 0 stays clear: "23456" gives 0x7C.
      days = static_cast<std::uint8_t>(days | (1u << (c - '0')));
    }
    spec.days = days;
  }
  return spec;
}

}  // namespace duru
