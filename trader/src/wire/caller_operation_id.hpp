// The operation ID a caller of the HTTP API names its order, protection or cancellation by.
//
// The server keys records of its own under names built from an operation ID and a colon: a protection's leg
// orders are "{protection}:take_profit" and "{protection}:stop_loss", an instance's intents "{instance}:{intent}".
// A caller's ID with a colon could name one of those and be taken for it (a manual order "p9:stop_loss" would
// stand in for protection p9's stop-loss leg), so the colon is the server's alone.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "support/error.hpp"

namespace duru::trader {

// A body whose "operation_id" is text holding ":" is refused: "operation_id must not contain \":\" (reserved
// for the server's own order and leg IDs)". Any other body passes; the operation's own checks read the ID.
Status check_caller_operation_id(const nlohmann::json& body);

}  // namespace duru::trader
