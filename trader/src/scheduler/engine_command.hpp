// The messages an engine-session thread takes, each but Stop with the one-shot channel its answer goes back
// on. The variant's order is the commands' code, 0 to 6.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/message_channel.hpp"
#include "common/one_shot.hpp"
#include "interpreter/candle.hpp"
#include "interpreter/chart_binding.hpp"
#include "live/live_intent.hpp"
#include "support/error.hpp"

namespace duru::trader {

// A confirmed chart bar to evaluate; its intents come back.
struct BarCommand {
  Candle candle;
  OneShotSender<Result<std::vector<LiveIntent>>> reply;
};

// A bar that closed while the instance was inactive: evaluated for history, its orders dropped.
struct InactiveBarCommand {
  Candle candle;
  OneShotSender<Status> reply;
};

// Which order of the strategy ended without a fill: an entry, or the close of the position entered under the
// entry id.
enum class CancelledOrder : unsigned char { Entry, Close };

// A Duru order whose exchange order ended unfilled (cancelled, refused or never sent).
struct CancelCommand {
  std::string entry_id;
  OneShotSender<Status> reply;
  CancelledOrder order = CancelledOrder::Entry;
};

// More bars of a timeframe the script requests.
struct RequestedFeedCommand {
  RequestedDataset dataset;
  OneShotSender<Status> reply;
};

// A confirmed fill in its stored JSON form.
struct FillCommand {
  nlohmann::json fill;
  OneShotSender<Status> reply;
};

// The session's equity, position and closed-trade count as an engine snapshot object.
struct SnapshotCommand {
  OneShotSender<nlohmann::json> reply;
};

struct StopCommand {};

using EngineCommand = std::variant<BarCommand, InactiveBarCommand, CancelCommand, RequestedFeedCommand, FillCommand,
                                   SnapshotCommand, StopCommand>;

using EngineCommandSender = ChannelSender<EngineCommand>;
using EngineCommandReceiver = ChannelReceiver<EngineCommand>;

}  // namespace duru::trader
