// The signing deadline, the venues' request age limits and the retry grace of unsent records.
#include "broker/send_window.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "common/json_integers.hpp"
#include "common/json_members.hpp"
#include "exchanges/transport/hardened_adapter.hpp"

namespace duru::trader {
namespace {

// Computes the moments that decide when a record whose order may never have reached the venue can
// be settled. One calculation starts from the record's signing deadline, the other from its
// creation and the start of the process. A creation time that cannot be read as an integer becomes
// 0 here, while an unreadable signing deadline gives no moment at all.
std::int64_t integer_member_or_zero(const nlohmann::json& record, std::string_view key) {
  const nlohmann::json* value = find_member(record, key);
  if (value == nullptr) return 0;
  return json_signed_integer(*value).value_or(0);
}

}  // namespace

std::int64_t broker_now_ms(const BrokerContext& context) {
  return context.wall_clock_ms ? context.wall_clock_ms() : system_wall_clock_ms();
}

std::int64_t venue_request_age_limit_ms(std::string_view exchange) {
  if (exchange == "binance" || exchange == "bybit") return 5'000;
  if (exchange == "okx" || exchange == "bitget") return 30'000;
  return 60'000;
}

std::optional<std::int64_t> request_acceptance_end_ms(const nlohmann::json& record, std::string_view exchange) {
  const nlohmann::json* deadline = find_member(record, kSendDeadlineKey);
  if (deadline == nullptr) return std::nullopt;
  const std::optional<std::int64_t> signed_by = json_signed_integer(*deadline);
  if (!signed_by) return std::nullopt;
  // For "okx" and a deadline of 1'000'000 this gives 1'000'000 + 30'000 + 30'000 = 1'060'000.
  return *signed_by + venue_request_age_limit_ms(exchange) + kClockSkewMarginMs;
}

bool unsent_retry_grace_over(const BrokerContext& context, const nlohmann::json& record) {
  // The later moment counts: a record created at 100'000 in a process started at 500'000 has its
  // grace over at 530'000. Without a creation time, the process start alone decides.
  const std::int64_t since = std::max(integer_member_or_zero(record, "created_at"), context.started_at_ms);
  return broker_now_ms(context) - since >= kUnsentRetryGraceMs;
}

nlohmann::json absence_evidence(std::string_view venue_answer, std::int64_t checked_at, std::int64_t ended_at) {
  return nlohmann::json{
      {"venue_answer", venue_answer}, {"checked_at", checked_at}, {"acceptance_ended_at", ended_at}};
}

}  // namespace duru::trader
