// One order intent of a live bar: what the exchange side should do for the strategy, identified so that a
// session rebuilt from the same journal hands out the same identifiers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "values/value.hpp"

namespace duru {

struct LiveEntryIntent {
  TradeDirection direction = TradeDirection::Long;
  double quantity = 0;
  std::optional<double> limit;  // absent for a market order
};

// A close of the position entered under `entry_id`, or of everything when it is absent.
struct LiveCloseIntent {
  std::optional<std::string> entry_id;
};

// A fixed stop and/or limit for the position of `entry_id`; at least one of the prices is present.
struct LiveBracketIntent {
  std::optional<double> stop;
  std::optional<double> limit;
  std::string entry_id;
};

struct LiveCancelIntent {};
struct LiveCancelAllIntent {};

using LiveIntentBody =
    std::variant<LiveEntryIntent, LiveCloseIntent, LiveBracketIntent, LiveCancelIntent, LiveCancelAllIntent>;

struct LiveIntent {
  std::string intent_id;  // "<bar open ms>:<intent counter>"
  std::string duru_id;    // entry id, exit id, cancelled id, or empty for a close or cancel of everything
  std::int64_t timestamp = 0;  // open time of the bar that emitted it, ms
  LiveIntentBody body;
};

}  // namespace duru
