// Structural equality of JSON values.
#include "common/json_equality.hpp"

#include <nlohmann/json.hpp>

#include "common/json_members.hpp"

namespace duru::trader {
namespace {

// Compares two values recursively: integers by value whatever their signedness, containers by
// their contents, and the remaining kinds by the library once their types match. Absent members
// are read as one shared null, so lookups can return references without copying.
const nlohmann::json& null_json() {
  static const nlohmann::json null;
  return null;
}

const nlohmann::json& member_or_null(const nlohmann::json& value, std::string_view key) {
  const nlohmann::json* member = find_member(value, key);
  return member != nullptr ? *member : null_json();
}

bool integers_equal(const nlohmann::json& a, const nlohmann::json& b) {
  // Compared unsigned, since values above INT64_MAX do not fit the signed type.
  if (a.is_number_unsigned() && b.is_number_unsigned())
    return a.get<std::uint64_t>() == b.get<std::uint64_t>();
  if (a.is_number_unsigned() || b.is_number_unsigned()) {
    // One side may be a negative signed integer that no unsigned value equals.
    const nlohmann::json& signed_side = a.is_number_unsigned() ? b : a;
    const nlohmann::json& unsigned_side = a.is_number_unsigned() ? a : b;
    const std::int64_t value = signed_side.get<std::int64_t>();
    // The sign is tested before the cast: -1 would otherwise become 18446744073709551615 and equal
    // that unsigned value.
    return value >= 0 && static_cast<std::uint64_t>(value) == unsigned_side.get<std::uint64_t>();
  }
  return a.get<std::int64_t>() == b.get<std::int64_t>();
}

}  // namespace

// Nesting is bounded where JSON enters the program (read_json_text), so the recursion here is too.
bool json_equal(const nlohmann::json& a, const nlohmann::json& b) {
  // Settled before the type check, because the library gives signed and unsigned integers
  // different types, and a signed 5 must equal an unsigned 5.
  if (a.is_number_integer() || b.is_number_integer()) {
    return a.is_number_integer() && b.is_number_integer() && integers_equal(a, b);
  }
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case nlohmann::json::value_t::array: {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (!json_equal(a[i], b[i])) return false;
      }
      return true;
    }
    case nlohmann::json::value_t::object: {
      for (const auto& [key, value] : a.items()) {
        if (!json_equal(value, member_or_null(b, key))) return false;
      }
      // The first pass saw only the members of a. This one catches those b alone has: {} against
      // {"x":1} fails here, while {"x":null} passes.
      for (const auto& [key, value] : b.items()) {
        if (find_member(a, key) == nullptr && !value.is_null()) return false;
      }
      return true;
    }
    default:
      return a == b;
  }
}

bool json_member_equal(const nlohmann::json& a, const nlohmann::json& b, std::string_view key) {
  return json_equal(member_or_null(a, key), member_or_null(b, key));
}

}  // namespace duru::trader
