// Stored times and checked sums.
#include "scheduler/schedule_times.hpp"

#include <limits>

#include <nlohmann/json.hpp>

#include "common/json_integers.hpp"
#include "common/json_members.hpp"

namespace duru::trader {

// A missing member and one that is not a signed integer both read as 0.
std::int64_t stored_time(const nlohmann::json& record, std::string_view key) {
  const nlohmann::json* value = find_member(record, key);
  if (value == nullptr) return 0;
  return json_signed_integer(*value).value_or(0);
}

std::optional<std::int64_t> time_after(std::int64_t time, std::int64_t span) {
  std::int64_t sum = 0;
  // The builtin reports overflow instead of running into the undefined behaviour of a signed sum.
  if (__builtin_add_overflow(time, span, &sum)) return std::nullopt;
  return sum;
}

std::int64_t time_after_or_end(std::int64_t time, std::int64_t span) {
  const std::optional<std::int64_t> sum = time_after(time, span);
  if (sum) return *sum;
  // A sum can only overflow in the direction of the span, so its sign picks the end.
  return span < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
}

bool is_poll_due(const nlohmann::json& record, std::int64_t now_ms) {
  // A record without a poll time reads as 0 and is therefore due at once.
  return stored_time(record, "next_poll_ms") <= now_ms;
}

}  // namespace duru::trader
