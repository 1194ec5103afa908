// Issuing and consuming confirmation tokens.
#include "service/confirmations.hpp"

#include <array>

#include <nlohmann/json.hpp>

#include "common/canonical_json.hpp"
#include "common/json_members.hpp"
#include "common/secure_random.hpp"

namespace duru::trader {

namespace {

constexpr std::array<std::string_view, 9> kActions = {
    "order",          "tpsl",          "cancel",           "position.close", "instance.start",
    "instance.resume", "instance.stop", "deployment.start", "account.delete"};

// The actions that take risk off, which may use the reserve.
bool takes_risk_off(std::string_view action) { return action == "instance.stop" || action == "position.close"; }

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
  auto guard = store.mutex_.lock();
  if (!guard) return EngineError("confirmation unavailable");
  const auto now = store.clock_();
  std::erase_if(store.pending_, [now](const auto& entry) { return entry.second.expiry <= now; });
  const std::size_t room =
      ConfirmationStore::kCapacity + (takes_risk_off(action) ? ConfirmationStore::kRiskReserve : 0);
  if (store.pending_.size() >= room) return EngineError("too many pending confirmations");
  DURU_TRY_ASSIGN(std::string token, new_uuid_v4());
  PendingConfirmation pending{std::string(action), json_sha256_hex(strip_confirmation_token(std::move(payload))),
                              now + ConfirmationStore::kLifetime};
  store.pending_.emplace(token, std::move(pending));
  return nlohmann::json{{"confirmation_token", std::move(token)}, {"expires_in_seconds", 60}};
}

Status consume_confirmation(ConfirmationStore& store, std::string_view expected_action, const nlohmann::json& body) {
  const nlohmann::json* token = find_member(body, "confirmation_token");
  if (token == nullptr || !token->is_string() || token->get_ref<const std::string&>().empty()) {
    return EngineError("confirmation_token is required");
  }
  PendingConfirmation pending;
  {
    auto guard = store.mutex_.lock();
    if (!guard) return EngineError("confirmation unavailable");
    auto it = store.pending_.find(token->get_ref<const std::string&>());
    if (it == store.pending_.end()) return EngineError("confirmation missing or already used");
    pending = std::move(it->second);
    store.pending_.erase(it);
  }
  // Hashing happens outside the lock; the three causes share one message so that a probe learns nothing.
  if (!(store.clock_() < pending.expiry) || pending.action != expected_action ||
      json_sha256_hex(strip_confirmation_token(body)) != pending.payload_hash) {
    return EngineError("confirmation expired or payload changed");
  }
  return Status();
}

}  // namespace duru::trader
