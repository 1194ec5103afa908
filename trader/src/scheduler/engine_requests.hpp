// Asking an engine session something: send the command with a fresh reply channel, then wait for the answer
// no longer than the caller allows. A session that has ended refuses the send ("sending on a closed
// channel"); one that drops the command unanswered gives "channel closed"; a wait that runs out gives the
// caller's message, and the session may still carry the command out afterwards.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "scheduler/engine_command.hpp"

namespace duru::trader {

using SessionWait = std::chrono::milliseconds;

Result<std::vector<LiveIntent>> ask_session_bar(const EngineCommandSender& sender, const Candle& candle,
                                                SessionWait wait, std::string_view timeout_message);
Status ask_session_inactive_bar(const EngineCommandSender& sender, const Candle& candle, SessionWait wait,
                                std::string_view timeout_message);
Status ask_session_cancel(const EngineCommandSender& sender, std::string entry_id, SessionWait wait,
                          std::string_view timeout_message, CancelledOrder order = CancelledOrder::Entry);
Status ask_session_requested_feed(const EngineCommandSender& sender, RequestedDataset dataset, SessionWait wait,
                                  std::string_view timeout_message);
Status ask_session_fill(const EngineCommandSender& sender, nlohmann::json fill, SessionWait wait,
                        std::string_view timeout_message);
Result<nlohmann::json> ask_session_snapshot(const EngineCommandSender& sender, SessionWait wait,
                                            std::string_view timeout_message);

}  // namespace duru::trader
