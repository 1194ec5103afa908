// The runtime registry of engine-session senders.
#include "scheduler/runtime_registry.hpp"

namespace duru::trader {
namespace {

EngineError lock_unavailable() { return EngineError("runtime lock unavailable"); }

}  // namespace

Status RuntimeRegistry::insert(const std::string& instance_id, EngineCommandSender sender) {
  auto guard = mutex_.lock();
  if (!guard) return lock_unavailable();
  auto [it, inserted] = senders_.try_emplace(instance_id, sender);
  if (!inserted) {
    // The replaced session is told to end before anyone can find the new one: two sessions of one instance
    // must never both be reachable. Sending never waits, so the lock may be held for it.
    const EngineCommandSender replaced = std::move(it->second);
    it->second = std::move(sender);
    send_stop_command(replaced);
  }
  return {};
}

Result<std::optional<EngineCommandSender>> RuntimeRegistry::remove(std::string_view instance_id) {
  auto guard = mutex_.lock();
  if (!guard) return lock_unavailable();
  const auto it = senders_.find(instance_id);
  if (it == senders_.end()) return std::optional<EngineCommandSender>();
  std::optional<EngineCommandSender> sender(std::move(it->second));
  senders_.erase(it);
  return sender;
}

Result<std::vector<EngineCommandSender>> RuntimeRegistry::take_all() {
  auto guard = mutex_.lock();
  if (!guard) return lock_unavailable();
  std::vector<EngineCommandSender> taken;
  for (auto& [id, sender] : senders_) taken.push_back(std::move(sender));
  senders_.clear();
  return taken;
}

Result<std::optional<EngineCommandSender>> RuntimeRegistry::find(std::string_view instance_id) {
  auto guard = mutex_.lock();
  if (!guard) return lock_unavailable();
  const auto it = senders_.find(instance_id);
  if (it == senders_.end()) return std::optional<EngineCommandSender>();
  return std::optional<EngineCommandSender>(it->second);
}

Result<std::optional<EngineCommandSender>> find_engine_sender(RuntimeRegistry& registry, std::string_view instance_id) {
  return registry.find(instance_id);
}

void send_stop_command(const EngineCommandSender& sender) {
  // A refused Stop means the session has already ended, which is all Stop asks for.
  (void)sender.send(StopCommand{});
}

Status stop_engine_sessions(RuntimeRegistry& registry) {
  DURU_TRY_ASSIGN(std::vector<EngineCommandSender> senders, registry.take_all());
  for (const EngineCommandSender& sender : senders) send_stop_command(sender);
  return {};
}

}  // namespace duru::trader
