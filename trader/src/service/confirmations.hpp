// Confirmations: one-time tokens that bind an API operation to the exact body the user confirmed.
//
// An operation that moves money, changes a running strategy or deletes an account takes two requests: the
// user interface first asks for a token for the action and the body it is about to send, then sends that body
// with the token, and the operation begins by consuming it. The token is bound to the body by the canonical
// JSON hash, so key order does not matter but every value does (1 and 1.0 and "1" differ). A token is used at
// most once, whether the use succeeds or not, and lives 60 seconds on the monotonic clock. Tokens are UUID v4
// from the cryptographic random source and live in memory only.
//
// At most 256 tokens are pending; past that, the two actions that take risk off (stopping an instance, closing a
// position) still get theirs from a reserve of 64 more, so a burst of unused tokens cannot keep a user from
// stopping what is trading.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "common/breakable_mutex.hpp"
#include "support/error.hpp"

namespace duru::trader {

struct PendingConfirmation {
  std::string action;
  std::string payload_hash;  // the canonical JSON hash of the payload without "confirmation_token"
  std::chrono::steady_clock::time_point expiry;
};

class ConfirmationStore {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::size_t kCapacity = 256;
  // Room past kCapacity that only "instance.stop" and "position.close" may take.
  static constexpr std::size_t kRiskReserve = 64;
  static constexpr std::chrono::seconds kLifetime{60};

  // The clock is the monotonic one; tests give their own.
  explicit ConfirmationStore(Clock clock = [] { return std::chrono::steady_clock::now(); })
      : clock_(std::move(clock)) {}

 private:
  friend Result<nlohmann::json> create_confirmation(ConfirmationStore&, std::string_view, nlohmann::json);
  friend Status consume_confirmation(ConfirmationStore&, std::string_view, const nlohmann::json&);

  BreakableMutex mutex_;
  std::map<std::string, PendingConfirmation> pending_;
  Clock clock_;
};

// True for the nine actions a token can be issued for.
bool is_confirmation_action(std::string_view action);

// Issues a token for the action and the payload (its "confirmation_token" member, if any, left out of the
// hash): {"confirmation_token": token, "expires_in_seconds": 60}. Expired tokens are dropped first. Fails with
// "unknown confirmation action", "confirmation unavailable" or "too many pending confirmations" (256 pending;
// 320 for "instance.stop" and "position.close").
Result<nlohmann::json> create_confirmation(ConfirmationStore& store, std::string_view action, nlohmann::json payload);

// Consumes the body's "confirmation_token" for the expected action: "confirmation_token is required",
// "confirmation unavailable", "confirmation missing or already used", and "confirmation expired or payload
// changed" when the token is expired, was issued for another action or for another body. The token is gone
// after any of these checks.
Status consume_confirmation(ConfirmationStore& store, std::string_view expected_action, const nlohmann::json& body);

// The value without its "confirmation_token" member (values that are no object unchanged).
nlohmann::json strip_confirmation_token(nlohmann::json value);

}  // namespace duru::trader
