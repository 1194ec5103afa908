// Member lookups that never fail.
#include "exchanges/market_data/json_members.hpp"

namespace duru::trader {

// Looks members up without throwing: a value that is no object or lacks the key yields a reference
// to one shared static null, and a found member yields a reference into `value`, which must
// outlive it.
const nlohmann::json& member_or_null(const nlohmann::json& value, std::string_view key) {
  static const nlohmann::json kNull;
  if (!value.is_object()) return kNull;
  auto it = value.find(key);
  return it == value.end() ? kNull : *it;
}

bool member_is_text(const nlohmann::json& value, std::string_view key, std::string_view text) {
  const nlohmann::json& member = member_or_null(value, key);
  return member.is_string() && member.get_ref<const std::string&>() == text;
}

}  // namespace duru::trader
