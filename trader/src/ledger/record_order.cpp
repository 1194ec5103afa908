// The orderings of listed records.
#include "ledger/record_order.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/json_integers.hpp"
#include "common/json_members.hpp"
#include "ledger/record_filters.hpp"

namespace duru::trader {
// Orders JSON fills by time and trade id, and instances by how close they are to stopping. Each
// comparison derives small keys from both records and compares only those, so a malformed member
// changes a record's place instead of raising an error. The two fill orderings share the key
// readers and differ only in where a fill with an unusable key lands.
std::optional<std::int64_t> fill_timestamp(const nlohmann::json& fill) {
  const nlohmann::json* value = find_member(fill, "timestamp");
  if (value == nullptr) return std::nullopt;
  return json_signed_integer(*value);
}

namespace {

// The view points into the fill's own string, so it is valid only while that JSON value lives
// unchanged.
std::optional<std::string_view> name_key(const nlohmann::json& fill) {
  const nlohmann::json* value = find_member(fill, "trade_id");
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return std::string_view(value->get_ref<const std::string&>());
}

int stop_key(const nlohmann::json& instance) {
  const nlohmann::json* stop_requested = find_member(instance, "stop_requested");
  if (member_text_equals(instance, "status", "stopping") ||
      (stop_requested != nullptr && stop_requested->is_boolean() && stop_requested->get<bool>())) {
    return 0;
  }
  return member_text_equals(instance, "status", "running") ? 1 : 2;
}

}  // namespace

bool compare_fills_by_time(const nlohmann::json& a, const nlohmann::json& b) {
  const std::int64_t ta = fill_timestamp(a).value_or(0);
  const std::int64_t tb = fill_timestamp(b).value_or(0);
  if (ta != tb) return ta < tb;
  return name_key(a).value_or("") < name_key(b).value_or("");
}

// With one fill lacking a timestamp and one at -5, the missing one comes first here, while
// compare_fills_by_time counts it as 0 and puts it second.
bool compare_fills_by_optional_time(const nlohmann::json& a, const nlohmann::json& b) {
  // std::optional orders an absent value before every present one.
  const std::optional<std::int64_t> ta = fill_timestamp(a);
  const std::optional<std::int64_t> tb = fill_timestamp(b);
  if (ta != tb) return ta < tb;
  return name_key(a) < name_key(b);
}

bool compare_instances_by_stop_state(const nlohmann::json& a, const nlohmann::json& b) {
  return stop_key(a) < stop_key(b);
}

}  // namespace duru::trader
