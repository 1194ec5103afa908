// The engine session's snapshot.
#include "scheduler/engine_snapshot.hpp"

#include <nlohmann/json.hpp>

#include "support/number_text.hpp"

namespace duru::trader {
namespace {

// A flat position is -0.0 to the engine; its text is "0" all the same.
std::string float_text(double value) { return shortest_decimal_text(value == 0 ? 0.0 : value); }

}  // namespace

nlohmann::json engine_snapshot(const LiveSession& session) {
  const std::vector<LiveOpenTrade> open = live_session_open_trades(session);
  return nlohmann::json{
      {"closed_trades", live_closed_trade_count(session)},
      {"equity", float_text(live_equity(session))},
      {"position_avg_price", open.empty() ? nlohmann::json() : nlohmann::json(float_text(open.front().entry_price))},
      {"position_quantity", float_text(live_position_quantity(session))},
  };
}

}  // namespace duru::trader
