// An engine session started by the probe as the service starts one, but on a thread the probe joins, so that
// the process waits for the session to end before it exits.
#pragma once

#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "scheduler/engine_command.hpp"
#include "support/error.hpp"

namespace duru::trader::probe {

struct ProbeSession {
  EngineCommandSender sender;
  OneShotReceiver<Status> warmup_answer;
  std::thread thread;
};

// Starts the session of `instance` (its "symbol" charted as BTCUSDT with the offline instrument rules) over the
// candles of the file and the journal events.
Result<ProbeSession> start_probe_session(const nlohmann::json& instance, const std::string& candles_path,
                                         std::vector<nlohmann::json> journal);

}  // namespace duru::trader::probe
