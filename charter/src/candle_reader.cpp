// Reading the chart's candle file.
//
// A file holds up to millions of rows, so each row is read in place from the file's text: the common form
// (a plain whole-number time and plain decimal prices) by a scan that takes eight bytes at a time and builds
// nothing, its line break found where the scan stops; anything else by the full field parsers, which also
// give every refusal its message. Both paths accept exactly the same rows with the same values.
#include "candle_reader.hpp"

#include <bit>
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

// The eight bytes from `p` on as one little-endian word, the first byte lowest.
std::uint64_t word_at(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

// The bytes from `p` on as one little-endian word, the first byte lowest; bytes at or past `limit` read as
// zero, which is no digit, point or comma.
std::uint64_t load_word(const char* p, const char* limit) {
  if (limit - p >= 8) return word_at(p);
  std::uint64_t word = 0;
  if (p < limit) std::memcpy(&word, p, static_cast<std::size_t>(limit - p));
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

// The bytes of a word that are no digit, given the word with '0' taken from each byte (a digit's byte then
// holds its value): the top bit of each such byte is set, up to the first of them. A byte holding 10 or more
// gets its top bit set by the addition; one that holds 0x8A or more carries into the byte above it, so past
// the first byte that is no digit the marks may be wrong, unless that byte is a point (0x1E), which carries
// nothing: the marks are then right up to the next byte that is no digit.
std::uint64_t no_digit_bytes(std::uint64_t values) {
  return (values | (values + 0x7676767676767676u)) & 0x8080808080808080u;
}

// How many of the word's bytes, from the lowest, are digits.
int leading_digits(std::uint64_t values) {
  const std::uint64_t no_digit = no_digit_bytes(values);
  return no_digit == 0 ? 8 : std::countr_zero(no_digit) >> 3;
}

// The number written by the lowest `count` bytes (0 to 8) of a word of digit values, the lowest byte the
// first digit: the digits are moved to the top (zeros before them change nothing), then pairs, fours and
// eights of them are combined in the lanes of the word, each by one multiply.
[[gnu::always_inline]] inline std::uint64_t digits_value(std::uint64_t values, int count) {
  if (count == 0) return 0;
  values <<= 8 * (8 - count);
  values = values * 10 + (values >> 8);  // two digits in each 16-bit lane's low byte
  values = ((values & 0x000000FF000000FFu) * (100 + (std::uint64_t{1000000} << 32)) +
            ((values >> 16) & 0x000000FF000000FFu) * (1 + (std::uint64_t{10000} << 32))) >>
           32;
  return values & 0xFFFFFFFFu;
}

constexpr std::uint64_t kPowersOfTenInt[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// The digits from `p` on, eight at a time: their value appended to `value` (wrapping around past 19 digits,
// where the caller looks only at the count) and their count added to `count`; the position after them.
[[gnu::always_inline]] inline const char* scan_digits(const char* p, const char* limit, std::uint64_t& value,
                                                      std::size_t& count) {
  for (;;) {
    const std::uint64_t values = load_word(p, limit) ^ 0x3030303030303030u;
    const int digits = leading_digits(values);
    if (digits == 0) return p;
    value = value * kPowersOfTenInt[digits] + digits_value(values, digits);
    count += static_cast<std::size_t>(digits);
    p += digits;
    if (digits < 8) return p;
  }
}

// "-"? and up to 18 digits (always within 64 bits) followed by a comma; the position after the comma, or null.
const char* scan_time(const char* p, const char* limit, std::int64_t& time) {
  const bool negative = p < limit && *p == '-';
  if (negative) ++p;
  std::uint64_t value = 0;
  std::size_t digits = 0;
  p = scan_digits(p, limit, value, digits);
  if (digits == 0 || digits > 18 || p == limit || *p != ',') return nullptr;
  time = negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
  return p + 1;
}

// The exact powers of ten a double holds.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// A price of one word, given the word's digit values from the price's first digit or point on (see
// no_digit_bytes): up to seven characters of digits with at most one point, at least one digit, followed
// within the word by a byte that is no digit. Its count of characters with the magnitude, or 0 for any
// other word. Its digits form an integer below 10^7 and at most six follow the point, so the quotient is
// exact, the value the general route below gives.
[[gnu::always_inline]] inline int one_word_price(std::uint64_t values, double& magnitude) {
  const std::uint64_t no_digit = no_digit_bytes(values);
  // Eight digits: countr_zero gives 64.
  const int whole = std::countr_zero(no_digit) >> 3;
  if (whole >= 7) return 0;
  constexpr std::uint64_t kPoint = '.' ^ '0';
  if (((values >> (8 * whole)) & 0xFF) != kPoint) {
    // A whole number: its digits end at the first byte that is no digit.
    if (whole == 0) return 0;
    magnitude = static_cast<double>(static_cast<std::int64_t>(digits_value(values, whole)));
    return whole;
  }
  const std::uint64_t after_point = no_digit >> (8 * (whole + 1));
  if (after_point == 0) return 0;
  const int fraction = std::countr_zero(after_point) >> 3;
  if (whole + fraction == 0) return 0;
  // The digits after the point moved down over it, all of them then converted at once.
  const std::uint64_t before_point = (std::uint64_t{1} << (8 * whole)) - 1;
  const auto digits = static_cast<std::int64_t>(
      digits_value((values & before_point) | ((values >> 8) & ~before_point), whole + fraction));
  magnitude = static_cast<double>(digits) / kExactPowersOfTen[fraction];
  return whole + 1 + fraction;
}

// "-"? digits ("." digits)? with at least one digit; the position after the number, or null for a text
// without digits and for a value that overflows.
//
// Prices have few digits: when the digits form an integer of at most 2^53 and there are at most 22 of them
// after the point, both that integer and the power of ten are exact doubles, so their quotient is the
// correctly rounded value, the one std::from_chars gives, which converts every other number.
[[gnu::always_inline]] inline const char* scan_price(const char* p, const char* limit, double& value) {
  const char* start = p;
  const bool negative = p < limit && *p == '-';
  if (negative) ++p;
  // Most prices are whole within one word with the byte after them ("100.16,"): both runs of digits are
  // found from the one load.
  double magnitude;
  if (const int length = one_word_price(load_word(p, limit) ^ 0x3030303030303030u, magnitude)) {
    value = negative ? -magnitude : magnitude;
    return p + length;
  }
  std::uint64_t mantissa = 0;
  std::size_t digits = 0;
  std::size_t fraction_digits = 0;
  p = scan_digits(p, limit, mantissa, digits);
  if (p < limit && *p == '.') {
    const std::size_t whole_digits = digits;
    p = scan_digits(p + 1, limit, mantissa, digits);
    fraction_digits = digits - whole_digits;
  }
  if (digits == 0) return nullptr;
  // Up to 19 digits the integer has not wrapped around.
  if (digits <= 19 && mantissa <= (std::uint64_t{1} << 53) && fraction_digits < std::size(kExactPowersOfTen)) {
    const double magnitude = static_cast<double>(mantissa) / kExactPowersOfTen[fraction_digits];
    value = negative ? -magnitude : magnitude;
  } else {
    const auto [stop, error] = std::from_chars(start, p, value);
    if (error != std::errc() || stop != p || !std::isfinite(value)) return nullptr;
  }
  return p;
}

// The row in its common form from `p` on, read no further than `limit`: the position after its last number
// (where the line must end), or null to leave the row to the full parsers.
const char* scan_row(const char* p, const char* limit, Candle& candle) {
  // The fields one after another rather than in a loop over them, which kept their addresses in memory.
  const auto comma = [limit](const char* at) { return at && at != limit && *at == ',' ? at + 1 : nullptr; };
  if (!(p = scan_time(p, limit, candle.time))) return nullptr;
  if (!(p = comma(scan_price(p, limit, candle.open)))) return nullptr;
  if (!(p = comma(scan_price(p, limit, candle.high)))) return nullptr;
  if (!(p = comma(scan_price(p, limit, candle.low)))) return nullptr;
  if (!(p = comma(scan_price(p, limit, candle.close)))) return nullptr;
  return scan_price(p, limit, candle.volume);
}

// Where a row has at least this many bytes of text after its start, scan_row_in_reach() reads it without
// looking for the text's end: it reads at most 65 bytes from the row's start (a time of at most 18 digits
// in at most three words, then five prices of at most seven characters, each read as one word after its
// sign and comma).
constexpr std::size_t kRowReach = 80;

// A price of one word after its sign (one_word_price): the position after it, or null for any other text.
[[gnu::always_inline]] inline const char* scan_short_price(const char* p, double& value) {
  // A branch rather than an addition of the comparison: the position of every field after this one would
  // otherwise wait for this byte's load.
  bool negative = false;
  if (*p == '-') [[unlikely]] {
    negative = true;
    ++p;
  }
  double magnitude;
  const int length = one_word_price(word_at(p) ^ 0x3030303030303030u, magnitude);
  if (length == 0) return nullptr;
  value = negative ? -magnitude : magnitude;
  return p + length;
}

// The last close read by scan_row_in_reach(): the bytes of its text after the sign up to and including the
// byte that ended it, and what one_word_price() made of them. That reading looks at no byte past the one
// that ends the number, so a text with the same bytes there reads the same. A bar mostly opens at the close
// of the bar before, so the open is first compared with it. It starts as "0," (0, one character).
struct LastClose {
  std::uint64_t text = '0' | (std::uint64_t{','} << 8);
  std::uint64_t mask = 0xFFFF;
  double magnitude = 0.0;
  int length = 1;
};

// scan_short_price() for the close, which it keeps in `last`.
[[gnu::always_inline]] inline const char* scan_short_close(const char* p, double& value, LastClose& last) {
  bool negative = false;
  if (*p == '-') [[unlikely]] {
    negative = true;
    ++p;
  }
  const std::uint64_t word = word_at(p);
  double magnitude;
  const int length = one_word_price(word ^ 0x3030303030303030u, magnitude);
  if (length == 0) return nullptr;
  // The length is at most seven: the bytes kept, its ending byte included, fit in the word.
  last.mask = ~std::uint64_t{0} >> (8 * (7 - length));
  last.text = word & last.mask;
  last.magnitude = magnitude;
  last.length = length;
  value = negative ? -magnitude : magnitude;
  return p + length;
}

// scan_short_price() for the open, which is first compared with the close before it.
[[gnu::always_inline]] inline const char* scan_short_open(const char* p, double& value, const LastClose& last) {
  bool negative = false;
  if (*p == '-') [[unlikely]] {
    negative = true;
    ++p;
  }
  const std::uint64_t word = word_at(p);
  double magnitude = last.magnitude;
  int length = last.length;
  if ((word & last.mask) != last.text) {
    length = one_word_price(word ^ 0x3030303030303030u, magnitude);
    if (length == 0) return nullptr;
  }
  value = negative ? -magnitude : magnitude;
  return p + length;
}

// scan_row() for a row with at least kRowReach bytes of text from `p`, in the form most files hold: a time
// of at most 18 digits and prices of one word each (scan_short_price). Null for anything else, which
// scan_row() then reads; where this gives a row, the row and its end are the ones scan_row() gives.
[[gnu::always_inline]] inline const char* scan_row_in_reach(const char* p, Candle& candle, LastClose& last) {
  bool negative = false;
  if (*p == '-') [[unlikely]] {
    negative = true;
    ++p;
  }
  std::uint64_t time = 0;
  std::size_t digits = 0;
  for (int word = 0; word < 3; ++word) {
    const std::uint64_t values = word_at(p) ^ 0x3030303030303030u;
    const int count = leading_digits(values);
    time = time * kPowersOfTenInt[count] + digits_value(values, count);
    digits += static_cast<std::size_t>(count);
    p += count;
    if (count < 8) break;
  }
  if (digits == 0 || digits > 18 || *p != ',') return nullptr;
  candle.time = negative ? -static_cast<std::int64_t>(time) : static_cast<std::int64_t>(time);
  const auto comma = [](const char* at) { return at && *at == ',' ? at + 1 : nullptr; };
  if (!(p = comma(scan_short_open(p + 1, candle.open, last)))) return nullptr;
  if (!(p = comma(scan_short_price(p, candle.high)))) return nullptr;
  if (!(p = comma(scan_short_price(p, candle.low)))) return nullptr;
  if (!(p = comma(scan_short_close(p, candle.close, last)))) return nullptr;
  return scan_short_price(p, candle.volume);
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

  // Takes every line of `text`; false once a line is refused. A row in the common form is read in place,
  // its end found by the scan itself; any other line is split off and goes through take().
  bool take_lines(std::string_view text) {
    FeedLines lines(text);
    // Every field of the candle is written by a scan that gives a row, so it is not cleared for each.
    Candle candle;
    for (;;) {
      const std::string_view rest = lines.rest();
      const char* stop = nullptr;
      if (rest.size() >= kRowReach) stop = scan_row_in_reach(rest.data(), candle, last_close_);
      if (!stop) stop = scan_row(rest.data(), rest.data() + rest.size(), candle);
      if (stop && lines.skip_line(static_cast<std::size_t>(stop - rest.data()))) {
        ++line_number_;
        if (!keep(candle)) return false;
        continue;
      }
      std::string_view line;
      if (!lines.next(line)) return true;
      if (!take(line)) return false;
    }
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
    if (scan_row(line.data(), line.data() + line.size(), candle) != line.data() + line.size()) {
      auto parsed = parse_row(line, line_number_);
      if (!parsed) {
        error_ = std::move(parsed).error();
        return false;
      }
      candle = *parsed;
    }
    return keep(candle);
  }

  // The row's candle after the checks that span rows; false when it is out of order.
  bool keep(const Candle& candle) {
    if (previous_time_ && candle.time <= *previous_time_) return out_of_order();
    previous_time_ = candle.time;

    if (drop_flat_ && candle.open == candle.close && candle.open == candle.low && candle.open == candle.high &&
        candle.volume == 0)
      return true;
    candles.push_back(candle);
    return true;
  }

  // Apart from keep(), whose every call would otherwise pay for the room this takes.
  [[gnu::noinline]] bool out_of_order() {
    error_ = EngineError("candles out of order at line " + std::to_string(line_number_));
    return false;
  }

  bool drop_flat_;
  LastClose last_close_;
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
