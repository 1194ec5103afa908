// Reading candle files.
#include "candle_file.hpp"

#include <cmath>
#include <optional>

#include "support/decimal_to_double.hpp"

namespace duru::inspect {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// [+-]digits[.digits][(e|E)[+-]digits], at least one mantissa digit.
bool is_decimal(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exponent = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exponent;
    if (exponent == 0) return false;
  }
  return i == s.size();
}

// A whole number of milliseconds within the signed 64-bit range.
std::optional<std::int64_t> parse_time(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  const std::uint64_t limit = negative ? 9223372036854775808ull : 9223372036854775807ull;
  for (char c : s) {
    if (!is_digit(c)) return std::nullopt;
    std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    if (magnitude > (limit - d) / 10) return std::nullopt;
    magnitude = magnitude * 10 + d;
  }
  if (negative) return magnitude == 0 ? 0 : -static_cast<std::int64_t>(magnitude - 1) - 1;
  return static_cast<std::int64_t>(magnitude);
}

constexpr const char* kFieldNames[] = {"time", "open", "high", "low", "close", "volume"};

}  // namespace

Result<std::vector<Candle>> parse_candle_text(std::string_view text) {
  std::vector<Candle> candles;
  std::size_t line_number = 0;
  while (!text.empty()) {
    ++line_number;
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    auto fail = [&](const std::string& what) {
      return EngineError("line " + std::to_string(line_number) + ": " + what);
    };

    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
      std::size_t comma = line.find(',', start);
      fields.push_back(line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
    if (fields.size() != 6)
      return fail("expected 6 fields (time,open,high,low,close,volume), found " + std::to_string(fields.size()));

    Candle c;
    auto time = parse_time(fields[0]);
    if (!time) return fail("time is not a whole number of milliseconds: \"" + std::string(fields[0]) + "\"");
    c.time = *time;
    double* prices[] = {&c.open, &c.high, &c.low, &c.close, &c.volume};
    for (std::size_t i = 1; i < 6; ++i) {
      if (!is_decimal(fields[i]))
        return fail(std::string(kFieldNames[i]) + " is not a number: \"" + std::string(fields[i]) + "\"");
      double v = decimal_to_double(fields[i]);
      if (!std::isfinite(v)) return fail(std::string(kFieldNames[i]) + " is out of range: " + std::string(fields[i]));
      *prices[i - 1] = v;
    }
    if (c.high < c.low) return fail("high is below low");
    if (!candles.empty() && c.time <= candles.back().time) return fail("time is not increasing");
    candles.push_back(c);
  }
  return candles;
}

}  // namespace duru::inspect
