// Issuing, holding and consuming confirmation tokens.
#include "service/confirmations.hpp"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "common/canonical_json.hpp"
#include "common/json_members.hpp"
#include "common/secure_random.hpp"

namespace duru::trader {

namespace {

// Keeps confirmation tokens in two maps under one lock: pending ones, which users may present, and
// held ones, which belong to requests in flight. Creating adds to the pending map, and taking
// moves an entry to the held map under a new private token. Consuming erases from either map
// before judging the entry. When a claim ends, its unconsumed entry leaves the held map and may
// return to the pending one.
constexpr std::array<std::string_view, 9> kActions = {
    "order",          "tpsl",          "cancel",           "position.close", "instance.start",
    "instance.resume", "instance.stop", "deployment.start", "account.delete"};

// The actions that take risk off, which may use the reserve.
bool takes_risk_off(std::string_view action) { return action == "instance.stop" || action == "position.close"; }

// How many pending tokens may be there before one more for the action is refused.
std::size_t room_for(std::string_view action) {
  // Gives 320 for the two risk-reducing actions and 256 for the rest. Issuing a token and giving
  // one back both use this limit.
  return ConfirmationStore::kCapacity + (takes_risk_off(action) ? ConfirmationStore::kRiskReserve : 0);
}

// The pending token issued for the action and payload, if any (the limit keeps the walk short).
auto find_pending(std::map<std::string, PendingConfirmation>& pending, std::string_view action,
                  const std::string& payload_hash) {
  return std::find_if(pending.begin(), pending.end(), [&](const auto& entry) {
    return entry.second.action == action && entry.second.payload_hash == payload_hash;
  });
}

// The 60 is written out here, so it must change together with kLifetime.
nlohmann::json confirmation_answer(const std::string& token) {
  return nlohmann::json{{"confirmation_token", token}, {"expires_in_seconds", 60}};
}

// The body's token when it is a non-empty text.
const std::string* body_token(const nlohmann::json& body) {
  const nlohmann::json* token = find_member(body, "confirmation_token");
  if (token == nullptr || !token->is_string() || token->get_ref<const std::string&>().empty()) return nullptr;
  // Points into the body, so it is valid only until that member is changed.
  return &token->get_ref<const std::string&>();
}

}  // namespace

bool is_confirmation_action(std::string_view action) {
  for (std::string_view known : kActions) {
    if (known == action) return true;
  }
  return false;
}

nlohmann::json strip_confirmation_token(nlohmann::json value) {
  if (value.is_object()) value.erase("confirmation_token");
  return value;
}

Result<nlohmann::json> create_confirmation(ConfirmationStore& store, std::string_view action,
                                           nlohmann::json payload) {
  if (!is_confirmation_action(action)) return EngineError("unknown confirmation action");
  const std::string payload_hash = json_sha256_hex(strip_confirmation_token(std::move(payload)));
  auto guard = store.mutex_.lock();
  if (!guard) return EngineError("confirmation unavailable");
  const auto now = store.clock_();
  // An entry whose expiry equals now is dropped, matching the strict comparison used when
  // consuming. This must run before the search and the count below, or an expired token could be
  // renewed or take up room.
  std::erase_if(store.pending_, [now](const auto& entry) { return entry.second.expiry <= now; });
  // Comes before the room check, so confirming the same thing again works even when the store is
  // full.
  if (const auto same = find_pending(store.pending_, action, payload_hash); same != store.pending_.end()) {
    same->second.expiry = now + ConfirmationStore::kLifetime;
    return confirmation_answer(same->first);
  }
  if (store.pending_.size() >= room_for(action)) return EngineError("too many pending confirmations");
  DURU_TRY_ASSIGN(std::string token, new_uuid_v4());
  store.pending_.emplace(token, PendingConfirmation{std::string(action), payload_hash, now + ConfirmationStore::kLifetime});
  return confirmation_answer(token);
}

Status consume_confirmation(ConfirmationStore& store, std::string_view expected_action, const nlohmann::json& body) {
  const std::string* token = body_token(body);
  if (token == nullptr) return EngineError("confirmation_token is required");
  PendingConfirmation pending;
  bool in_time = false;
  {
    auto guard = store.mutex_.lock();
    if (!guard) return EngineError("confirmation unavailable");
    if (auto it = store.pending_.find(*token); it != store.pending_.end()) {
      pending = std::move(it->second);
      // Erased before any check, so a wrong action or body also uses up the token.
      store.pending_.erase(it);
      in_time = store.clock_() < pending.expiry;
    } else if (auto held = store.held_.find(*token); held != store.held_.end()) {
      pending = std::move(held->second.pending);
      // A held token keeps the verdict from its arrival; the clock is not asked again.
      in_time = held->second.in_time;
      store.held_.erase(held);
    } else {
      return EngineError("confirmation missing or already used");
    }
  }
  // Hashing happens outside the lock; the three causes share one message so that a probe learns nothing.
  if (!in_time || pending.action != expected_action ||
      json_sha256_hex(strip_confirmation_token(body)) != pending.payload_hash) {
    return EngineError("confirmation expired or payload changed");
  }
  return Status();
}

ConfirmationClaim take_confirmation(ConfirmationStore& store, nlohmann::json& body) {
  const std::string* named = body_token(body);
  if (named == nullptr) return {};
  // Without a private token the body keeps the user's, which the route then judges when it consumes it.
  Result<std::string> held_as = new_uuid_v4();
  if (!held_as) return {};
  {
    auto guard = store.mutex_.lock();
    if (!guard) return {};
    auto it = store.pending_.find(*named);
    if (it == store.pending_.end()) return {};
    // The user's token is copied and the entry moved out before the erase below invalidates the
    // iterator.
    HeldConfirmation held{it->first, std::move(it->second), false};
    held.in_time = store.clock_() < held.pending.expiry;
    store.pending_.erase(it);
    store.held_.emplace(*held_as, std::move(held));
  }
  // The payload hash leaves this member out, so the swap does not make the body differ from the
  // confirmed one. It also ends the use of `named`, which points into this member.
  body["confirmation_token"] = *held_as;
  return ConfirmationClaim(store, std::move(*held_as));
}

Result<ConfirmationClaim> hold_confirmation(ConfirmationStore& store, std::string_view action,
                                            const nlohmann::json& payload) {
  if (!is_confirmation_action(action)) return EngineError("unknown confirmation action");
  const std::string payload_hash = json_sha256_hex(strip_confirmation_token(payload));
  DURU_TRY_ASSIGN(std::string held_as, new_uuid_v4());
  auto guard = store.mutex_.lock();
  if (!guard) return EngineError("confirmation unavailable");
  PendingConfirmation pending{std::string(action), payload_hash, store.clock_() + ConfirmationStore::kLifetime};
  // The empty user token tells release() that there is nothing to give back.
  store.held_.emplace(held_as, HeldConfirmation{"", std::move(pending), true});
  return ConfirmationClaim(store, std::move(held_as));
}

ConfirmationClaim& ConfirmationClaim::operator=(ConfirmationClaim&& other) noexcept {
  if (this != &other) {
    // Lets go of the current hold first; otherwise its entry would stay in the held map with no
    // claim left to end it.
    release();
    store_ = std::exchange(other.store_, nullptr);
    token_ = std::move(other.token_);
  }
  return *this;
}

void ConfirmationClaim::release() {
  // Clearing the pointer first makes a second release do nothing. The store must outlive its
  // claims, since this is a plain pointer to it.
  ConfirmationStore* store = std::exchange(store_, nullptr);
  if (store == nullptr) return;
  // The destructor and the noexcept move assignment call this, so an escaping exception would end
  // the process.
  try {
    auto guard = store->mutex_.lock();
    if (!guard) return;
    auto it = store->held_.find(token_);
    if (it == store->held_.end()) return;  // consumed
    HeldConfirmation held = std::move(it->second);
    store->held_.erase(it);
    if (held.token.empty() || !held.in_time || !(store->clock_() < held.pending.expiry)) return;
    // Both conditions may have changed while the request ran. Adding a second entry would break
    // the rule of one pending token per action and payload.
    if (store->pending_.size() >= room_for(held.pending.action) ||
        find_pending(store->pending_, held.pending.action, held.pending.payload_hash) != store->pending_.end()) {
      return;
    }
    // The old expiry is kept: a token taken 10 seconds after issue and returned at 30 has 30
    // seconds left.
    store->pending_.emplace(std::move(held.token), std::move(held.pending));
  } catch (...) {
    // Out of memory: the token is dropped, as a used one is.
  }
}

}  // namespace duru::trader
