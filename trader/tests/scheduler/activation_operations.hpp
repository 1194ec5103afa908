// Test support for activation: scripted scheduler operations whose candle loader gives exactly the closed
// one-minute bars asked for, or a scripted shortfall or gap in them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "scheduler/scheduler_fixture.hpp"

namespace duru::trader::testing {

inline constexpr std::int64_t kMinute = 60'000;

// Closed one-minute bars flat at 100: exactly the count asked for (less `short_by`), the newest opening at
// `newest_bar`, with the bar at `gap_at` (an open time) left out and one older bar added instead.
class ActivationOperations : public FakeSchedulerOperations {
 public:
  Result<std::vector<Candle>> load_closed_candles(const std::string& exchange, const std::string& environment,
                                                  const std::string& symbol, const std::string& market,
                                                  const std::string& timeframe, std::uint64_t count) override {
    DURU_TRY(FakeSchedulerOperations::load_closed_candles(exchange, environment, symbol, market, timeframe, count));
    std::vector<Candle> candles;
    std::int64_t time = *newest_bar - static_cast<std::int64_t>(count - short_by) * kMinute;
    if (gap_at) time -= kMinute;
    while (candles.size() < count - short_by) {
      time += kMinute;
      if (gap_at && time == *gap_at) continue;
      candles.push_back(Candle{time, 100, 100, 100, 100, 1});
    }
    return candles;
  }
  std::uint64_t short_by = 0;
  std::optional<std::int64_t> gap_at;
};

}  // namespace duru::trader::testing
