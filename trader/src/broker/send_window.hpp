// When an order that may never have reached its venue is known never to take effect there.
//
// A record is stored "unknown" just before its write is sent, and is given a signing deadline with it: the
// account's adapter refuses to sign a write after that moment (sign_writes_by), so whatever the process did
// next, killed or not, the write's own timestamp is no later than the deadline. Every venue refuses a signed
// request older than its receive window (the window this system sends on Binance and Bybit, the documented
// maximum request age on the others). Once the deadline, the window and a margin for the difference between
// this machine's clock and the venue's have passed, the venue can no longer accept the write; an order it
// then says does not exist was never placed and is settled "rejected".
//
// A record still "prepared" never reached the send at all. The operation's own retry carries it on; one that
// nobody retries within a grace period (counted from its creation and from this process's start, so a restart
// leaves the caller time to retry) is settled "rejected" as never submitted.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "broker/broker_context.hpp"

namespace duru::trader {

// The longest a placement may take from the durable "unknown" to the signing of its last write.
inline constexpr std::int64_t kSendWindowMs = 20'000;
// How far this machine's clock may run ahead of a venue's, and the venue's own processing delay.
inline constexpr std::int64_t kClockSkewMarginMs = 30'000;
// How long a "prepared" record waits for the retry of its operation.
inline constexpr std::int64_t kUnsentRetryGraceMs = 30'000;

// The record key of the signing deadline.
inline constexpr std::string_view kSendDeadlineKey = "send_deadline_ms";

// The context's clock, or the system's when the context has none.
std::int64_t broker_now_ms(const BrokerContext& context);

// The age past which the venue refuses a signed request: 5 s on Binance and Bybit (the receive window sent),
// 30 s on OKX and Bitget, 60 s on Gate. An unknown name gets the longest.
std::int64_t venue_request_age_limit_ms(std::string_view exchange);

// The moment after which the venue can no longer accept the record's write: its signing deadline plus the
// venue's request age limit and the clock margin. None for a record without a deadline (stored before
// deadlines existed, or not a number): its write is never settled by absence.
std::optional<std::int64_t> request_acceptance_end_ms(const nlohmann::json& record, std::string_view exchange);

// A "prepared" record nobody has retried for the grace period: since its creation and since this process
// started.
bool unsent_retry_grace_over(const BrokerContext& context, const nlohmann::json& record);

// What a record settled by absence keeps as evidence: {"venue_answer": the lookup's error, "checked_at": now,
// "acceptance_ended_at": the moment of request_acceptance_end_ms}.
nlohmann::json absence_evidence(std::string_view venue_answer, std::int64_t checked_at, std::int64_t ended_at);

}  // namespace duru::trader
