// Reading the chart's candle file.
//
// A file holds up to millions of rows, so each row is read in place from the file's text: the common form
// (a plain whole-number time and plain decimal prices) by a scan that converts with std::from_chars and builds
// nothing, anything else by the full field parsers, which also give every refusal its message. Both paths
// accept exactly the same rows with the same values.
#include "candle_reader.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

#include "setup/feed_files.hpp"
#include "setup/feed_numbers.hpp"
#include "support/huge_pages.hpp"
#include "support/text_trim.hpp"
#include "text_file.hpp"
#include "values/coercions.hpp"

namespace duru::charter {

namespace {

constexpr const char* kPriceFields[] = {"open", "high", "low", "close", "volume"};

// The shortest row there can be: six one-character fields and five commas.
constexpr std::size_t kShortestRow = 11;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "-"? and up to 18 digits (always within 64 bits) followed by `stop`; the position after `stop`, or null.
const char* scan_time(const char* p, const char* end, std::int64_t& time) {
  const bool negative = p < end && *p == '-';
  if (negative) ++p;
  const char* digits = p;
  std::int64_t value = 0;
  while (p < end && is_digit(*p) && p - digits < 18) value = value * 10 + (*p++ - '0');
  if (p == digits || p == end || *p != ',') return nullptr;
  time = negative ? -value : value;
  return p + 1;
}

// The exact powers of ten a double holds.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// "-"? digits ("." digits)? with at least one digit, up to `end` or a comma; the position after the number
// (and its comma when `comma` is set), or null for any other form and for a value that overflows.
//
// Prices have few digits: when the digits form an integer of at most 2^53 and there are at most 22 of them
// after the point, both that integer and the power of ten are exact doubles, so their quotient is the
// correctly rounded value, the one std::from_chars gives, which converts every other number.
const char* scan_price(const char* p, const char* end, bool comma, double& value) {
  const char* start = p;
  const bool negative = p < end && *p == '-';
  if (negative) ++p;
  std::uint64_t mantissa = 0;
  std::size_t digits = 0;
  std::size_t fraction_digits = 0;
  for (; p < end && is_digit(*p); ++p, ++digits) mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
  if (p < end && *p == '.') {
    for (++p; p < end && is_digit(*p); ++p, ++digits, ++fraction_digits)
      mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
  }
  if (digits == 0) return nullptr;
  if (comma ? (p == end || *p != ',') : p != end) return nullptr;
  // Up to 19 digits the integer has not wrapped around.
  if (digits <= 19 && mantissa <= (std::uint64_t{1} << 53) && fraction_digits < std::size(kExactPowersOfTen)) {
    const double magnitude = static_cast<double>(mantissa) / kExactPowersOfTen[fraction_digits];
    value = negative ? -magnitude : magnitude;
  } else {
    const auto [stop, error] = std::from_chars(start, p, value);
    if (error != std::errc() || stop != p || !std::isfinite(value)) return nullptr;
  }
  return comma ? p + 1 : p;
}

// The row in its common form, or false to leave it to the full parsers.
bool scan_row(std::string_view line, Candle& candle) {
  const char* p = line.data();
  const char* end = p + line.size();
  if (!(p = scan_time(p, end, candle.time))) return false;
  double* values[] = {&candle.open, &candle.high, &candle.low, &candle.close, &candle.volume};
  for (std::size_t i = 0; i < 5; ++i) {
    if (!(p = scan_price(p, end, i < 4, *values[i]))) return false;
  }
  return true;
}

// The row through the full field parsers: the candle, or the refusal that names the line and the field.
Result<Candle> parse_row(std::string_view line, std::size_t line_number) {
  const std::string at_line = " at line " + std::to_string(line_number);
  std::string_view fields[6];
  std::size_t count = 0;
  for (std::size_t start = 0;;) {
    const std::size_t comma = line.find(',', start);
    if (count < 6) fields[count] = line.substr(start, comma == std::string_view::npos ? comma : comma - start);
    ++count;
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (count != 6)
    return EngineError("invalid candle row" + at_line + ": expected 6 columns, got " + std::to_string(count));

  Candle candle;
  auto time = parse_feed_integer(fields[0]);
  if (!time) return std::move(time).error().with_context("invalid timestamp" + at_line);
  candle.time = *time;
  double* values[] = {&candle.open, &candle.high, &candle.low, &candle.close, &candle.volume};
  for (std::size_t i = 0; i < 5; ++i) {
    auto value = parse_number_text(fields[i + 1]);
    if (!value) return std::move(value).error().with_context("invalid " + std::string(kPriceFields[i]) + at_line);
    // A non-finite value would carry through every figure of the run; it is refused as the bad field.
    if (!std::isfinite(*value))
      return EngineError("not a finite number").with_context("invalid " + std::string(kPriceFields[i]) + at_line);
    *values[i] = *value;
  }
  return candle;
}

// White space can only start with a control or space byte or a byte of a multi-byte character.
bool may_need_trim(std::string_view line) {
  const auto first = static_cast<unsigned char>(line.front());
  const auto last = static_cast<unsigned char>(line.back());
  return first <= 0x20 || first >= 0x80 || last <= 0x20 || last >= 0x80;
}

// Room for every row the text can hold, counted without building anything: lines long enough for a row.
std::size_t row_capacity(std::string_view text) {
  std::size_t rows = 0;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const char* newline = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    const char* stop = newline ? newline : end;
    if (static_cast<std::size_t>(stop - p) >= kShortestRow) ++rows;
    p = stop + 1;
  }
  return rows;
}

// The candles of a file's lines, taken in order: each line is checked as it comes, and the first refusal
// ends the reading.
class CandleRows {
 public:
  explicit CandleRows(bool drop_flat) : drop_flat_(drop_flat) {}

  std::vector<Candle> candles;

  // Takes every line of `text`; false once a line is refused.
  bool take_lines(std::string_view text) {
    FeedLines lines(text);
    std::string_view line;
    while (lines.next(line))
      if (!take(line)) return false;
    return true;
  }

  // The candles, or the first refusal, or the error of a text without any candle.
  Result<std::vector<Candle>> finish(const std::string& path) {
    if (error_) return std::move(*error_);
    if (candles.empty()) return EngineError("no candles were loaded from " + path);
    return std::move(candles);
  }

 private:
  bool take(std::string_view line) {
    ++line_number_;
    if (line.empty()) return true;
    if (may_need_trim(line)) {
      line = trim(line);
      if (line.empty()) return true;
    }
    Candle candle;
    if (!scan_row(line, candle)) {
      auto parsed = parse_row(line, line_number_);
      if (!parsed) {
        error_ = std::move(parsed).error();
        return false;
      }
      candle = *parsed;
    }
    if (previous_time_ && candle.time <= *previous_time_) {
      error_ = EngineError("candles out of order at line " + std::to_string(line_number_));
      return false;
    }
    previous_time_ = candle.time;

    const bool flat = candle.open == candle.close && candle.open == candle.low && candle.open == candle.high &&
                      candle.volume == 0;
    if (!(drop_flat_ && flat)) candles.push_back(candle);
    return true;
  }

  bool drop_flat_;
  std::optional<std::int64_t> previous_time_;
  std::size_t line_number_ = 0;
  std::optional<EngineError> error_;
};

}  // namespace

Result<std::vector<Candle>> parse_candles(std::string_view text, const std::string& path, bool drop_flat) {
  CandleRows rows(drop_flat);
  rows.candles.reserve(row_capacity(text));
  advise_huge_pages(rows.candles.data(), rows.candles.capacity() * sizeof(Candle));
  rows.take_lines(text);
  return rows.finish(path);
}

Result<std::vector<Candle>> read_candles(const std::string& path, bool drop_flat) {
  // The file's text passes through one small buffer instead of being held whole: the candles are then the
  // only memory the size of the file that the reading takes.
  CandleRows rows(drop_flat);
  std::size_t file_size = 0;
  bool reserved = false;
  Status read = read_text_file_blocks(path, file_size, [&](std::string_view block) {
    if (!reserved) {
      // Every row but the last takes at least kShortestRow bytes and its line break, so this is room for
      // all of them; the pages never reached are never written and cost no memory.
      reserved = true;
      rows.candles.reserve(file_size / (kShortestRow + 1) + 1);
      advise_huge_pages(rows.candles.data(), rows.candles.capacity() * sizeof(Candle));
    }
    return rows.take_lines(block);
  });
  if (!read) return std::move(read).error().with_context("failed to read candle data from " + path);
  return rows.finish(path);
}

}  // namespace duru::charter
