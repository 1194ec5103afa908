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
// stopping what is trading. One action and payload have at most one pending token: confirming them again answers
// that token, good for another 60 seconds, so repeating a confirmation never fills the store.
//
// A token is judged when its request arrives, not when the route gets to it: the request takes it out of the
// store at once (`take_confirmation`) and holds it, under a private name only the request knows, for as long
// as it waits for its turn and runs. A token that arrived in time stays good however long the request waits;
// one the route never consumed (a refusal before the confirmation step) goes back to the store as it was.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "common/breakable_mutex.hpp"
#include "support/error.hpp"

namespace duru::trader {

struct PendingConfirmation {
  std::string action;
  std::string payload_hash;  // the canonical JSON hash of the payload without "confirmation_token"
  std::chrono::steady_clock::time_point expiry;
};

class ConfirmationClaim;

// A confirmation taken out of the store by a request in flight.
struct HeldConfirmation {
  std::string token;  // the one the user was given, empty for a confirmation the service issued itself
  PendingConfirmation pending;
  bool in_time = true;  // judged when the request arrived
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
  friend class ConfirmationClaim;
  friend ConfirmationClaim take_confirmation(ConfirmationStore&, nlohmann::json&);
  friend Result<ConfirmationClaim> hold_confirmation(ConfirmationStore&, std::string_view, const nlohmann::json&);

  BreakableMutex mutex_;
  std::map<std::string, PendingConfirmation> pending_;
  // Taken by requests in flight, under their private tokens; they take no room of the pending limit.
  std::map<std::string, HeldConfirmation> held_;
  Clock clock_;
};

// A request's hold on a confirmation it took out of the store. Ending the hold drops the confirmation if the
// request consumed it or it had expired on arrival; otherwise the user's token goes back to the store with its
// own expiry, unless that has passed, the store has no room for it, or the same action and payload got another
// token meanwhile.
class ConfirmationClaim {
 public:
  ConfirmationClaim() = default;
  ConfirmationClaim(ConfirmationClaim&& other) noexcept
      : store_(std::exchange(other.store_, nullptr)), token_(std::move(other.token_)) {}
  ConfirmationClaim& operator=(ConfirmationClaim&& other) noexcept;
  ConfirmationClaim(const ConfirmationClaim&) = delete;
  ConfirmationClaim& operator=(const ConfirmationClaim&) = delete;
  ~ConfirmationClaim() { release(); }

  // The private token the request carries in place of the user's; empty when nothing is held.
  const std::string& token() const { return token_; }

 private:
  friend ConfirmationClaim take_confirmation(ConfirmationStore&, nlohmann::json&);
  friend Result<ConfirmationClaim> hold_confirmation(ConfirmationStore&, std::string_view, const nlohmann::json&);
  ConfirmationClaim(ConfirmationStore& store, std::string token) : store_(&store), token_(std::move(token)) {}
  void release();

  ConfirmationStore* store_ = nullptr;
  std::string token_;
};

// True for the nine actions a token can be issued for.
bool is_confirmation_action(std::string_view action);

// Issues a token for the action and the payload (its "confirmation_token" member, if any, left out of the
// hash): {"confirmation_token": token, "expires_in_seconds": 60}. Expired tokens are dropped first; a token
// pending for the same action and payload is answered again with a new 60 seconds. Fails with "unknown
// confirmation action", "confirmation unavailable" or "too many pending confirmations" (256 pending; 320 for
// "instance.stop" and "position.close").
Result<nlohmann::json> create_confirmation(ConfirmationStore& store, std::string_view action, nlohmann::json payload);

// Consumes the body's "confirmation_token" for the expected action: "confirmation_token is required",
// "confirmation unavailable", "confirmation missing or already used", and "confirmation expired or payload
// changed" when the token is expired (for a token its request holds: was so on arrival), was issued for another
// action or for another body. The token is gone after any of these checks.
Status consume_confirmation(ConfirmationStore& store, std::string_view expected_action, const nlohmann::json& body);

// On a request's arrival: takes the body's "confirmation_token", if it names a pending token, out of the store,
// judges its expiry now, and puts the claim's private token in its place, so that the route consuming it later
// finds it as it was on arrival and no other request can use it. Any other body is left as it is and nothing is
// held.
ConfirmationClaim take_confirmation(ConfirmationStore& store, nlohmann::json& body);

// A confirmation the service issues for an operation that a consumed confirmation already covers (the order of
// a confirmed position close), held for the caller at once: it takes no room and does not expire while held.
// Fails with "unknown confirmation action" or "confirmation unavailable".
Result<ConfirmationClaim> hold_confirmation(ConfirmationStore& store, std::string_view action,
                                            const nlohmann::json& payload);

// The value without its "confirmation_token" member (values that are no object unchanged).
nlohmann::json strip_confirmation_token(nlohmann::json value);

}  // namespace duru::trader
