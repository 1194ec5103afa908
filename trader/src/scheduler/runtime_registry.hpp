// The runtime registry: the command sender of every running engine session, by instance id.
//
// The service holds one registry. The lock guards only the map: a sender is cloned (or taken) out under it and
// used after it is released, so nothing waits on a session while holding it. A lock abandoned half way makes
// every later use fail with "runtime lock unavailable".
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/breakable_mutex.hpp"
#include "scheduler/engine_command.hpp"
#include "support/error.hpp"

namespace duru::trader {

class RuntimeRegistry {
 public:
  // Registers the instance's sender; a sender registered before for it is sent Stop and dropped.
  Status insert(const std::string& instance_id, EngineCommandSender sender);
  // Takes the instance's sender out; none when it has none.
  Result<std::optional<EngineCommandSender>> remove(std::string_view instance_id);
  // Takes every sender out, in instance-id order.
  Result<std::vector<EngineCommandSender>> take_all();
  // A clone of the instance's sender; none when it has none.
  Result<std::optional<EngineCommandSender>> find(std::string_view instance_id);

 private:
  BreakableMutex mutex_;
  std::map<std::string, EngineCommandSender, std::less<>> senders_;
};

// A clone of the instance's registered sender, none without one, or "runtime lock unavailable".
Result<std::optional<EngineCommandSender>> find_engine_sender(RuntimeRegistry& registry, std::string_view instance_id);

// Sends Stop; a session that has already ended refuses it, and that is ignored.
void send_stop_command(const EngineCommandSender& sender);

// Shut-down: takes every sender out (the lock held only for that), then sends each Stop and drops it;
// "runtime lock unavailable" (nothing sent) when the lock was abandoned.
Status stop_engine_sessions(RuntimeRegistry& registry);

}  // namespace duru::trader
