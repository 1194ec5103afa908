// Bar periods named by short texts: parsing and length in seconds.
#include "support/time/timeframe.hpp"

#include "support/text_trim.hpp"

namespace duru {

namespace {

// Reads a period text into a count and a unit and gives its nominal length in seconds.
// parse_timeframe tries the whole text as a count of minutes first, then splits off one trailing
// letter and reads what stands before it. normalize_timeframe works on the text alone and does not
// check that it parses.
constexpr std::uint64_t kMaxCount = 4294967295u;

// An optional "+" then ASCII digits, at most kMaxCount and not 0.
std::optional<std::uint32_t> read_count(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Testing after each digit keeps value small enough that the next multiplication cannot wrap,
    // however long the text is.
    if (value > kMaxCount) return std::nullopt;
  }
  if (value == 0) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// The byte offset where the last (whole) UTF-8 character of a non-empty text starts.
std::size_t last_char_start(std::string_view text) {
  // On an empty text size() - 1 would wrap around, so the caller must rule that out first.
  std::size_t pos = text.size() - 1;
  while (pos > 0 && text.size() - pos < 4 && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) --pos;
  return pos;
}

}  // namespace

std::optional<Timeframe> parse_timeframe(std::string_view text) {
  text = trim(text);
  if (text.empty()) return std::nullopt;
  if (auto minutes = read_count(text)) return Timeframe{*minutes, TimeUnit::Minutes};

  std::size_t letter_at = last_char_start(text);
  if (text.size() - letter_at != 1) return std::nullopt;  // not an ASCII letter
  TimeUnit unit;
  bool hours = false;
  switch (text[letter_at]) {
    case 'S':
    case 's':
      unit = TimeUnit::Seconds;
      break;
    case 'H':
    case 'h':
      unit = TimeUnit::Minutes;
      hours = true;
      break;
    case 'D':
    case 'd':
      unit = TimeUnit::Days;
      break;
    case 'W':
    case 'w':
      unit = TimeUnit::Weeks;
      break;
    case 'M':
    case 'm':
      unit = TimeUnit::Months;
      break;
    default:
      return std::nullopt;
  }
  // A lone letter means one unit, and blanks before the letter are allowed: "4 H" becomes 240
  // minutes.
  std::string_view count_text = trim(text.substr(0, letter_at));
  std::uint32_t count = 1;
  if (!count_text.empty()) {
    auto read = read_count(count_text);
    if (!read) return std::nullopt;
    count = *read;
  }
  if (hours) {
    // The largest hour count is 71582788, which gives 4294967280 minutes; one more would wrap in
    // 32 bits.
    if (count > kMaxCount / 60) return std::nullopt;
    count *= 60;
  }
  return Timeframe{count, unit};
}

std::int64_t timeframe_seconds(Timeframe timeframe) {
  std::int64_t per_unit = 1;
  switch (timeframe.unit) {
    case TimeUnit::Seconds:
      per_unit = 1;
      break;
    case TimeUnit::Minutes:
      per_unit = 60;
      break;
    case TimeUnit::Days:
      per_unit = 86400;
      break;
    case TimeUnit::Weeks:
      per_unit = 604800;
      break;
    case TimeUnit::Months:
      per_unit = 2592000;
      break;
  }
  // Widened before multiplying, since 32 bits would overflow; even the largest count of months,
  // about 1.1e16 seconds, fits in 64 bits.
  return static_cast<std::int64_t>(timeframe.count) * per_unit;
}

std::optional<std::int64_t> timeframe_to_seconds(std::string_view text) {
  auto timeframe = parse_timeframe(text);
  if (!timeframe) return std::nullopt;
  return timeframe_seconds(*timeframe);
}

std::string normalize_timeframe(std::string_view timeframe) {
  // The comparisons are on the exact text, so "01D" comes back unchanged.
  const std::string_view t = trim(timeframe);
  if (t == "1D") return "D";
  if (t == "1W") return "W";
  if (t == "1M") return "M";
  return std::string(t);
}

}  // namespace duru
