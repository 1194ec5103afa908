// str.format.
#include "builtins/str/str_format.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "interpreter/evaluator.hpp"
#include "support/number_text.hpp"
#include "support/pattern_quotes.hpp"
#include "support/text_trim.hpp"
#include "support/time/time_zone.hpp"
#include "values/coercions.hpp"
#include "values/value_text.hpp"

namespace duru {

namespace {

// Expands a format text in one pass from left to right: ordinary characters go straight to the
// output, and a brace outside quotes is cut into an index part and a modifier. The index part is
// parsed by read_placeholder_index, with a running counter as fallback, and the chosen argument is
// evaluated on the spot and appended as plain text or through append_date. The two-digit helper
// serves month and day and needs values of 0 to 99. An error from an evaluation or conversion ends
// the call, and the text built so far is dropped.
void append_two(std::string& out, unsigned v) {
  out += static_cast<char>('0' + v / 10);
  out += static_cast<char>('0' + v % 10);
}

// The "date" modifier (`rest` is what follows the word): the UTC date of a time in seconds (below 1e10 in
// magnitude) or milliseconds under "yyyy-MM-dd" or "yyyy/MM/dd"; any other pattern prints the plain text.
Status append_date(std::string& out, const Value& value, std::string_view rest) {
  if (value.is_na()) {
    out += "na";
    return {};
  }
  DURU_TRY_ASSIGN(double x, to_number(value));
  if (std::isnan(x)) {
    out += "na";
    return {};
  }
  while (!rest.empty() && rest.front() == ',') rest.remove_prefix(1);
  std::string_view pattern = trim(rest);
  char separator;
  if (pattern == "yyyy-MM-dd")
    separator = '-';
  else if (pattern == "yyyy/MM/dd")
    separator = '/';
  else
    return append_value_text(out, value);
  // A time of 1700000000 is taken as seconds and becomes 1700000000000, while 1700000000000 is
  // already past the bound and stays as it is.
  if (std::fabs(x) < 1e10) x *= 1000;
  DURU_TRY_ASSIGN(ZonedDateTime t, local_datetime_in_zone(saturating_to_i64(x), std::nullopt));
  const std::int32_t year = t.year();
  // Widening before the negation keeps the smallest 32-bit year from overflowing.
  std::string digits = std::to_string(year < 0 ? -static_cast<std::int64_t>(year) : year);
  if (year < 0) out += '-';
  // The sign counts towards the four places, so year 33 gives "0033" and year -5 gives "-005".
  for (std::size_t used = digits.size() + (year < 0 ? 1 : 0); used < 4; ++used) out += '0';
  out += digits;
  out += separator;
  append_two(out, t.month());
  out += separator;
  append_two(out, t.day());
  return {};
}

}  // namespace

std::optional<std::uint64_t> read_placeholder_index(std::string_view text) {
  text = trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // A number too big for 64 bits yields nothing here; wrapped round, it could become a small
    // index and pick a real argument.
    if (__builtin_mul_overflow(value, 10u, &value) ||
        __builtin_add_overflow(value, static_cast<std::uint64_t>(c - '0'), &value))
      return std::nullopt;
  }
  return value;
}

Result<Value> builtin_str_format(Engine& engine, const BuiltinCall& call) {
  DURU_TRY_ASSIGN(std::string format, eval_string_args(engine, call.args, 0, "str.format"));
  std::vector<const Expression*> values;
  // Only the expressions are gathered, from position 1 since 0 is the format; the first missing
  // position ends the list.
  for (std::size_t k = 1; const Expression* e = positional_arg(call.args, k); ++k) values.push_back(e);

  std::string out;
  bool quoted = false;
  std::uint64_t next = 0;
  std::size_t i = 0;
  const std::string_view text = format;
  while (i < text.size()) {
    const char c = text[i];
    if (take_pattern_quote(text, i, quoted, out)) continue;
    if (c != '{' || quoted) {
      out += c;
      ++i;
      continue;
    }
    // A placeholder runs to the next "}" or, without one, to the end of the text.
    std::size_t close = text.find('}', i + 1);
    std::string_view content = text.substr(i + 1, close == std::string_view::npos ? std::string_view::npos : close - i - 1);
    i = close == std::string_view::npos ? text.size() : close + 1;

    std::size_t split = content.find_first_of(",:");
    std::string_view index_part = content.substr(0, split);
    std::string_view modifier = split == std::string_view::npos ? std::string_view() : content.substr(split + 1);
    std::uint64_t chosen = read_placeholder_index(index_part).value_or(next);
    // The counter follows explicit indexes too: "{} {3} {}" takes arguments 0, 3 and 4. It moves
    // before the range test, so a missing argument still uses up its place, and it stays at the
    // maximum because wrapping to 0 would start over at the first argument.
    next = chosen == std::numeric_limits<std::uint64_t>::max() ? chosen : chosen + 1;
    if (chosen >= values.size()) continue;
    DURU_TRY_ASSIGN(Value v, eval_expression(engine, *values[chosen]));
    modifier = trim(modifier);
    if (modifier.starts_with("date"))
      DURU_TRY(append_date(out, v, modifier.substr(4)));
    else
      DURU_TRY(append_value_text(out, v));
  }
  return Value::string(out);
}

void register_str_format(BuiltinHandlerTable& table) { table.set(HandlerId::builtin_str_format, builtin_str_format); }

}  // namespace duru
