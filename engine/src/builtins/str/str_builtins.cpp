// The text builtins.
#include "builtins/str/str_builtins.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "builtins/str/text_case.hpp"
#include "interpreter/evaluator.hpp"
#include "support/decimal_to_double.hpp"
#include "support/number_text.hpp"
#include "support/unicode.hpp"
#include "values/array_value.hpp"
#include "values/coercions.hpp"
#include "values/text_length.hpp"
#include "values/value_text.hpp"

namespace duru {

namespace {

// Implements the script's text functions over UTF-8 strings. Handlers evaluate their argument
// expressions themselves, then check kinds and na, then compute. Positions and lengths that
// scripts see count UTF-16 units while the work is done on bytes, so searches convert a byte
// offset into units and cutting converts units back into bytes. How na is treated differs between
// the functions and often depends on the order of the checks, so that order is part of their
// behaviour.
bool is_na_value(const Value& v) {
  return v.is_na() || (v.is_number() && std::isnan(v.as_number()));
}

// The byte length of the UTF-8 character that starts with `lead`.
std::size_t char_bytes(unsigned char lead) {
  // The offset must stand on the first byte of a character. A continuation byte would be taken for
  // the start of a two-byte character and throw later steps out of line.
  return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// The strict reader: the first positional argument, or the argument named `arg_name` when the call has no
// positional argument at all. Nothing for na; only strings are accepted.
Result<std::optional<std::string>> read_string_arg(Engine& engine, const BuiltinCall& call,
                                                   std::string_view name, std::string_view arg_name) {
  const Expression* argument = positional_arg(call.args, 0);
  if (!argument) argument = find_named_arg(call.args, arg_name);
  if (!argument) return EngineError(std::string(name) + " missing argument " + std::string(arg_name));
  DURU_TRY_ASSIGN(Value v, eval_expression(engine, *argument));
  // An absent value here means na, which is distinct from an empty string; callers decide what na
  // gives.
  if (v.is_na()) return std::optional<std::string>();
  if (!v.is_string()) return EngineError(std::string(name) + " expected a string argument");
  return std::optional<std::string>(std::string(v.as_text()));
}

// The k-th positional argument, else the argument named `name`.
const Expression* positional_else_named(const BuiltinCall& call, std::size_t k, std::string_view name) {
  const Expression* argument = positional_arg(call.args, k);
  return argument ? argument : find_named_arg(call.args, name);
}

// A count from a number: negatives and NaN give 0, values of 2^64 and above the largest count.
std::uint64_t position_count(double x) {
  return saturating_to_u64(x);
}

// The byte offset of UTF-16 position `units` in the text; nothing when it falls inside a surrogate pair.
// Positions beyond the end give the text's size.
std::optional<std::size_t> byte_offset_of_units(std::string_view text, std::uint64_t units) {
  std::size_t byte = 0;
  std::uint64_t seen = 0;
  while (byte < text.size() && seen < units) {
    const std::size_t width = char_bytes(static_cast<unsigned char>(text[byte]));
    // A four-byte character takes two UTF-16 units, shorter ones take one. In a text of "a", one
    // such character and "b", unit 1 is byte 1 and unit 3 is byte 5, while unit 2 lies inside the
    // pair.
    seen += width == 4 ? 2 : 1;
    byte += width;
  }
  // The count can pass the target only by stepping over both halves of a pair at once.
  if (seen > units) return std::nullopt;
  return byte;
}

// Every piece of `text` between the non-overlapping matches of a non-empty separator, empty pieces kept.
std::vector<Value> split_by(std::string_view text, std::string_view separator) {
  std::vector<Value> pieces;
  std::size_t start = 0;
  // An empty separator would match at the same place again and the loop would not end, which is
  // why the caller handles that case itself.
  for (std::size_t at = text.find(separator); at != std::string_view::npos;
       at = text.find(separator, start)) {
    pieces.push_back(Value::string(text.substr(start, at - start)));
    start = at + separator.size();
  }
  // The rest after the last match is added even when empty: "a,,b," gives "a", "", "b" and "", and
  // an empty text gives one empty piece.
  pieces.push_back(Value::string(text.substr(start)));
  return pieces;
}

// A text argument under the given builtin name, turned into a Bool test against the source.
template <class Test>
Result<Value> text_test(Engine& engine, const BuiltinCall& call, std::string_view name, Test test) {
  DURU_TRY_ASSIGN(std::string source, eval_string_args(engine, call.args, 0, name));
  DURU_TRY_ASSIGN(std::string other, eval_string_args(engine, call.args, 1, name));
  return Value::boolean(test(std::string_view(source), std::string_view(other)));
}

// The accepted number grammar of str.tonumber: [+-] then digits [. digits*] or . digits.
bool is_plain_decimal(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  std::size_t before = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++before;
  std::size_t after = 0;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++after;
  }
  // "5.", ".5" and "+1" pass; "", ".", "1e5" and "1,000" do not, since something is left over or
  // no digit was seen.
  return i == t.size() && (before > 0 || after > 0);
}

// The text without White_Space characters at either end.
std::string_view trim_white_space(std::string_view text) {
  auto space_at = [&](std::size_t byte, std::size_t width) {
    // Bytes that do not decode are not white space, so trimming stops at them.
    std::optional<std::u32string> c = decode_utf8(text.substr(byte, width));
    return c && c->size() == 1 && is_white_space((*c)[0]);
  };
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t width = char_bytes(static_cast<unsigned char>(text[begin]));
    if (!space_at(begin, width)) break;
    begin += width;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Going backwards, continuation bytes (binary 10xxxxxx) are skipped until the character's
    // first byte is found, without going below what the forward pass already removed.
    std::size_t lead = end - 1;
    while (lead > begin && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) --lead;
    if (!space_at(lead, end - lead)) break;
    end = lead;
  }
  return text.substr(begin, end - begin);
}

}  // namespace

Result<Value> builtin_str_length(Engine& engine, const BuiltinCall& call) {
  DURU_TRY_ASSIGN(auto text, read_string_arg(engine, call, "str.length", "string"));
  // A na text has length 0, not na.
  if (!text) return Value::number(0);
  return Value::number(static_cast<double>(utf16_length(*text)));
}

Result<Value> builtin_str_pos(Engine& engine, const BuiltinCall& call) {
  const Expression* source_arg = positional_else_named(call, 0, "source");
  if (!source_arg) return EngineError("str.pos expects source");
  // Both arguments are evaluated before na is looked at, so an error in the second one is reported
  // even when the first is na.
  DURU_TRY_ASSIGN(Value source, eval_expression(engine, *source_arg));
  const Expression* searched_arg = positional_else_named(call, 1, "str");
  if (!searched_arg) return EngineError("str.pos expects str");
  DURU_TRY_ASSIGN(Value searched, eval_expression(engine, *searched_arg));
  if (is_na_value(source) || is_na_value(searched)) return Value::na();
  if (!source.is_string() || !searched.is_string()) return EngineError("str.pos arguments must be strings");
  const std::string_view text = source.as_text();
  // Searching bytes is enough, because in valid UTF-8 a character's encoding cannot begin in the
  // middle of another.
  const std::size_t at = text.find(searched.as_text());
  if (at == std::string_view::npos) return Value::na();
  // The text before the match is measured in UTF-16 units: "=" in "é=1" is found at byte 2 and
  // reported as 1. An empty search text is found at 0.
  return Value::number(static_cast<double>(utf16_length(text.substr(0, at))));
}

Result<Value> builtin_str_contains(Engine& engine, const BuiltinCall& call) {
  return text_test(engine, call, "str.contains", [](std::string_view s, std::string_view t) {
    // An empty text is found in any source, so the result is then true.
    return s.find(t) != std::string_view::npos;
  });
}

Result<Value> builtin_str_startswith(Engine& engine, const BuiltinCall& call) {
  return text_test(engine, call, "str.startswith", [](std::string_view s, std::string_view t) {
    return s.substr(0, t.size()) == t && t.size() <= s.size();
  });
}

Result<Value> builtin_str_endswith(Engine& engine, const BuiltinCall& call) {
  return text_test(engine, call, "str.endswith", [](std::string_view s, std::string_view t) {
    // The size test has to come first: with a longer suffix the unsigned subtraction would wrap,
    // and substr would throw for a start beyond the end.
    return t.size() <= s.size() && s.substr(s.size() - t.size()) == t;
  });
}

Result<Value> builtin_str_lower(Engine& engine, const BuiltinCall& call) {
  DURU_TRY_ASSIGN(std::string text, eval_string_args(engine, call.args, 0, "str.lower"));
  DURU_TRY_ASSIGN(std::string lower, lower_case_text(text));
  return Value::string(lower);
}

Result<Value> builtin_str_upper(Engine& engine, const BuiltinCall& call) {
  DURU_TRY_ASSIGN(std::string text, eval_string_args(engine, call.args, 0, "str.upper"));
  DURU_TRY_ASSIGN(std::string upper, upper_case_text(text));
  return Value::string(upper);
}

Result<Value> builtin_str_split(Engine& engine, const BuiltinCall& call) {
  DURU_TRY_ASSIGN(std::string text, eval_string_args(engine, call.args, 0, "str.split"));
  DURU_TRY_ASSIGN(std::string separator, eval_string_args(engine, call.args, 1, "str.split"));
  if (!separator.empty()) return make_array_value(split_by(text, separator));
  // An empty separator splits into characters (code points).
  std::vector<Value> characters;
  // Each piece is a whole character of one to four bytes. An empty text gives an empty array here,
  // unlike the split by a separator.
  for (std::size_t byte = 0; byte < text.size();) {
    const std::size_t width = char_bytes(static_cast<unsigned char>(text[byte]));
    characters.push_back(Value::string(std::string_view(text).substr(byte, width)));
    byte += width;
  }
  return make_array_value(std::move(characters));
}

Result<Value> builtin_str_substring(Engine& engine, const BuiltinCall& call) {
  // A na source does not end the call yet. The positions are still read, so their errors come
  // before the na result.
  DURU_TRY_ASSIGN(auto source, read_string_arg(engine, call, "str.substring", "source"));
  const Expression* begin_arg = positional_arg(call.args, 1);
  if (!begin_arg) return EngineError("str.substring expects begin_pos");
  DURU_TRY_ASSIGN(double begin_number, read_number(engine, *begin_arg));
  std::uint64_t begin = position_count(begin_number);
  const std::string_view text = source ? std::string_view(*source) : std::string_view();
  const std::uint64_t length = utf16_length(text);
  // Without a third argument the cut runs to the end of the text.
  std::uint64_t end = length;
  if (const Expression* end_arg = positional_arg(call.args, 2)) {
    DURU_TRY_ASSIGN(double end_number, read_number(engine, *end_arg));
    end = position_count(end_number);
  }
  if (!source) return Value::na();
  // The end is limited first and the start then to the end, which turns a start past the end into
  // an empty result. For "abcdef", 2 and 99 become 2 and 6 and give "cdef"; 5 and 2 become 2 and
  // 2.
  end = std::min(end, length);
  begin = std::min(begin, end);
  if (begin == end) return Value::string("");
  // Both positions now lie within the text, so a missing offset can only mean a split pair.
  const std::optional<std::size_t> from = byte_offset_of_units(text, begin);
  const std::optional<std::size_t> to = byte_offset_of_units(text, end);
  if (!from || !to)
    return EngineError("str.substring splitting a UTF-16 surrogate pair is not yet supported");
  return Value::string(text.substr(*from, *to - *from));
}

Result<Value> builtin_str_repeat(Engine& engine, const BuiltinCall& call) {
  const Expression* source_arg = positional_else_named(call, 0, "source");
  if (!source_arg) return EngineError("str.repeat expects source");
  DURU_TRY_ASSIGN(Value source, eval_expression(engine, *source_arg));
  const Expression* count_arg = positional_else_named(call, 1, "repeat");
  if (!count_arg) return EngineError("str.repeat expects repeat");
  DURU_TRY_ASSIGN(double count_number, read_number(engine, *count_arg));
  Value separator = Value::string("");
  if (const Expression* separator_arg = positional_else_named(call, 2, "separator")) {
    DURU_TRY_ASSIGN(separator, eval_expression(engine, *separator_arg));
  }
  // This comes before the kind and range checks, so a na source with a negative count gives na,
  // not an error.
  if (is_na_value(source) || std::isnan(count_number)) return Value::na();
  // A na separator matters only for a count of 0; for other counts it is treated as empty further
  // down.
  if (count_number == 0 && is_na_value(separator)) return Value::na();
  if (!source.is_string()) return EngineError("str.repeat source must be a string");
  if (is_na_value(separator)) separator = Value::string("");
  if (!separator.is_string()) return EngineError("str.repeat separator must be a string");
  // Infinity equals its own truncation, so the test for whole numbers would let it through without
  // the separate check.
  if (count_number < 0 || std::isinf(count_number) || count_number != std::trunc(count_number))
    return EngineError("str.repeat repeat must be a nonnegative integer");
  const std::uint64_t count = position_count(count_number);

  const std::string_view text = source.as_text();
  const std::string_view between = separator.as_text();
  // Both sizes are computed and checked before anything is built.
  const std::uint64_t separators = count == 0 ? 0 : count - 1;
  // Bytes serve for reserving memory, UTF-16 units for the script's limit. "ab" three times with
  // "-" between needs 6 + 2 = 8 bytes.
  std::uint64_t text_bytes = 0, between_bytes = 0, bytes = 0, text_units = 0;
  std::optional<std::uint64_t> units;
  // The chain stops at the first overflow and leaves units empty, which is reported as an error
  // just below.
  if (!__builtin_mul_overflow(static_cast<std::uint64_t>(text.size()), count, &text_bytes) &&
      !__builtin_mul_overflow(static_cast<std::uint64_t>(between.size()), separators, &between_bytes) &&
      !__builtin_add_overflow(text_bytes, between_bytes, &bytes) &&
      !__builtin_mul_overflow(static_cast<std::uint64_t>(utf16_length(text)), count, &text_units))
    units = repeat_output_size(between, count, text_units);
  if (!units) return EngineError("str.repeat output size overflow");
  if (*units > engine.string_limit) return string_too_long_error(*units, engine.string_limit);

  // Within the limit the count is small unless both texts are empty.
  if (bytes == 0) return Value::string("");
  std::string out;
  out.reserve(static_cast<std::size_t>(bytes));
  for (std::uint64_t i = 0; i < count; ++i) {
    if (i > 0) out.append(between);
    out.append(text);
  }
  return Value::string(out);
}

Result<Value> builtin_str_replace(Engine& engine, const BuiltinCall& call) {
  DURU_TRY_ASSIGN(auto source, read_string_arg(engine, call, "str.replace", "source"));
  DURU_TRY_ASSIGN(std::string target, eval_string_args(engine, call.args, 1, "str.replace"));
  DURU_TRY_ASSIGN(std::string replacement, eval_string_args(engine, call.args, 2, "str.replace"));
  // Counts from zero: 0 replaces the first match, 1 the second.
  std::uint64_t occurrence = 0;
  if (const Expression* occurrence_arg = positional_else_named(call, 3, "occurrence")) {
    DURU_TRY_ASSIGN(double d, read_number(engine, *occurrence_arg));
    occurrence = position_count(d);
  }
  // As in str.substring, na is returned only after the other arguments have been evaluated.
  if (!source) return Value::na();
  const std::string& text = *source;
  if (target.empty()) {
    // The occurrence is a UTF-16 position; one inside a surrogate pair or beyond the end changes nothing.
    const std::optional<std::size_t> at = byte_offset_of_units(text, occurrence);
    // An offset beyond the end comes back as the text's size, so the length has to be compared
    // separately. An occurrence equal to the length is valid and appends the replacement.
    if (!at || occurrence > utf16_length(text)) return Value::string(text);
    return Value::string(text.substr(0, *at) + replacement + text.substr(*at));
  }
  std::size_t at = text.find(target);
  // The search resumes after the whole match, so overlapping ones do not count: in "aaaa",
  // occurrence 1 of "aa" is at byte 2.
  for (std::uint64_t skipped = 0; at != std::string::npos && skipped < occurrence; ++skipped)
    at = text.find(target, at + target.size());
  // With fewer matches than asked for, the text comes back unchanged.
  if (at == std::string::npos) return Value::string(text);
  return Value::string(text.substr(0, at) + replacement + text.substr(at + target.size()));
}

Result<Value> builtin_str_replace_all(Engine& engine, const BuiltinCall& call) {
  DURU_TRY_ASSIGN(std::string text, eval_string_args(engine, call.args, 0, "str.replace_all"));
  DURU_TRY_ASSIGN(std::string target, eval_string_args(engine, call.args, 1, "str.replace_all"));
  DURU_TRY_ASSIGN(std::string replacement, eval_string_args(engine, call.args, 2, "str.replace_all"));
  std::string out;
  // Replacing an empty target in "ab" with "-" gives "-a-b-"; an empty text gives the replacement
  // once.
  if (target.empty()) {
    // Before every character and once more at the end.
    for (std::size_t byte = 0; byte < text.size();) {
      const std::size_t width = char_bytes(static_cast<unsigned char>(text[byte]));
      out += replacement;
      out.append(text, byte, width);
      byte += width;
    }
    out += replacement;
    return Value::string(out);
  }
  std::size_t start = 0;
  // The search runs over the original text and not over the output, so a replacement that contains
  // the target, such as "aa" for "a", is not replaced again.
  for (std::size_t at = text.find(target); at != std::string::npos; at = text.find(target, start)) {
    out.append(text, start, at - start);
    out += replacement;
    start = at + target.size();
  }
  out.append(text, start, std::string::npos);
  return Value::string(out);
}

Result<Value> builtin_str_tonumber(Engine& engine, const BuiltinCall& call) {
  const Expression* argument = positional_arg(call.args, 0);
  if (!argument) return EngineError("str.tonumber() expects a value");
  DURU_TRY_ASSIGN(Value v, eval_expression(engine, *argument));
  // The argument need not be a string: its printed text is what gets read, and a value that cannot
  // be printed fails here.
  DURU_TRY_ASSIGN(std::string text, value_to_string(v));
  const std::string_view trimmed = trim_white_space(text);
  // Text outside the accepted grammar gives na instead of an error, so the conversion below sees
  // only plain decimals.
  if (!is_plain_decimal(trimmed)) return Value::na();
  return Value::number(decimal_to_double(trimmed));
}

// The handlers share one signature, so pairing an id with the wrong one would still compile; the
// matching names are the guide.
void register_str_builtins(BuiltinHandlerTable& table) {
  table.set(HandlerId::builtin_str_length, builtin_str_length);
  table.set(HandlerId::builtin_str_pos, builtin_str_pos);
  table.set(HandlerId::builtin_str_contains, builtin_str_contains);
  table.set(HandlerId::builtin_str_startswith, builtin_str_startswith);
  table.set(HandlerId::builtin_str_endswith, builtin_str_endswith);
  table.set(HandlerId::builtin_str_lower, builtin_str_lower);
  table.set(HandlerId::builtin_str_upper, builtin_str_upper);
  table.set(HandlerId::builtin_str_split, builtin_str_split);
  table.set(HandlerId::builtin_str_substring, builtin_str_substring);
  table.set(HandlerId::builtin_str_repeat, builtin_str_repeat);
  table.set(HandlerId::builtin_str_replace, builtin_str_replace);
  table.set(HandlerId::builtin_str_replace_all, builtin_str_replace_all);
  table.set(HandlerId::builtin_str_tonumber, builtin_str_tonumber);
}

}  // namespace duru
