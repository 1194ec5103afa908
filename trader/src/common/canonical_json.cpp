// Writing JSON values in their canonical text.
#include "common/canonical_json.hpp"

#include <charconv>

#include <nlohmann/json.hpp>

#include "support/json_writer.hpp"
#include "support/number_text.hpp"
#include "support/sha256.hpp"

namespace duru::trader {

namespace {

template <class Integer>
void append_integer(std::string& out, Integer value) {
  // The longest 64-bit values, -9223372036854775808 and 18446744073709551615, take 20 characters,
  // so to_chars always has room and its error code needs no check. It writes no terminating zero,
  // hence the append up to `end`.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

}  // namespace

void append_canonical_json(std::string& out, const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::boolean: out += value.get<bool>() ? "true" : "false"; return;
    case Type::number_integer: append_integer(out, value.get<std::int64_t>()); return;
    // Kept apart from the signed case: 18446744073709551615 read as a signed 64-bit integer would
    // come out as -1.
    case Type::number_unsigned: append_integer(out, value.get<std::uint64_t>()); return;
    case Type::number_float: append_json_number(out, value.get<double>()); return;
    case Type::string: append_json_string(out, value.get_ref<const std::string&>()); return;
    case Type::array: {
      out.push_back('[');
      // The comma goes before each element but the first, so an empty array gives "[]" and no
      // comma trails.
      bool first = true;
      for (const nlohmann::json& element : value) {
        if (!first) out.push_back(',');
        first = false;
        // Recurses once per nesting level, so stack use grows with the depth of the value.
        append_canonical_json(out, element);
      }
      out.push_back(']');
      return;
    }
    case Type::object: {
      // The object type keeps its members in a map ordered by the names' bytes.
      out.push_back('{');
      bool first = true;
      for (const auto& [name, member] : value.items()) {
        if (!first) out.push_back(',');
        first = false;
        append_json_string(out, name);
        out.push_back(':');
        append_canonical_json(out, member);
      }
      out.push_back('}');
      return;
    }
    // Binary and discarded values have no JSON text of their own; they share null's text and
    // therefore its hash.
    case Type::null:
    case Type::binary:
    case Type::discarded: out += "null"; return;
  }
  out += "null";
}

std::string canonical_json(const nlohmann::json& value) {
  std::string out;
  out.reserve(128);
  append_canonical_json(out, value);
  return out;
}

// Hashes exactly the bytes canonical_json returns, so a change to the text form changes the hash
// of the values it touches.
std::string json_sha256_hex(const nlohmann::json& value) { return sha256_hex(canonical_json(value)); }

}  // namespace duru::trader
