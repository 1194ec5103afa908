// Parsing the whole-number fields of feed files.
#include "setup/feed_numbers.hpp"

namespace duru {

namespace {

// Reads whole numbers strictly, with no spaces allowed and an error in place of wrap-around. A
// shared routine builds the unsigned magnitude under a limit that each public parser picks for its
// own type and sign.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The magnitude of "[+-]digits" when it is at most `limit`; the sign is the caller's to apply.
Result<std::uint64_t> parse_magnitude(std::string_view text, std::uint64_t limit) {
  if (text.empty()) return EngineError("cannot parse integer from empty string");
  const bool negative = text[0] == '-';
  std::string_view digits = text;
  if (digits[0] == '+' || digits[0] == '-') digits.remove_prefix(1);
  if (digits.empty()) return EngineError("invalid digit found in string");
  std::uint64_t magnitude = 0;
  for (char c : digits) {
    if (!is_digit(c)) return EngineError("invalid digit found in string");
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so the magnitude cannot pass the limit. With limit 4294967295 and
    // 429496729 read so far, a next digit 5 is accepted, while 6 gives 429496728 on the right and
    // is refused.
    if (magnitude > (limit - d) / 10)
      return EngineError(negative ? "number too small to fit in target type" : "number too large to fit in target type");
    magnitude = magnitude * 10 + d;
  }
  return magnitude;
}

}  // namespace

Result<std::int64_t> parse_feed_integer(std::string_view text) {
  const bool negative = !text.empty() && text[0] == '-';
  DURU_TRY_ASSIGN(std::uint64_t magnitude,
                  parse_magnitude(text, negative ? 9223372036854775808ull : 9223372036854775807ull));
  if (!negative) return static_cast<std::int64_t>(magnitude);
  // The magnitude 9223372036854775808 does not fit the signed type, so one is taken off before the
  // cast and again after negating. Zero is split off because 0 - 1 would wrap.
  return magnitude == 0 ? std::int64_t{0} : -static_cast<std::int64_t>(magnitude - 1) - 1;
}

Result<std::uint32_t> parse_feed_u32(std::string_view text) {
  // Refuses "-0" as well, which the magnitude parser would accept as zero.
  if (!text.empty() && text[0] == '-') return EngineError("invalid digit found in string");
  DURU_TRY_ASSIGN(std::uint64_t magnitude, parse_magnitude(text, 4294967295ull));
  return static_cast<std::uint32_t>(magnitude);
}

}  // namespace duru
