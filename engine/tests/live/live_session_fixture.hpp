// Test support: live sessions of small strategies on a one-hour chart, started without the live admission so
// that the intents and fills can be watched for scripts the admission would refuse first.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "live/live_session.hpp"
#include "setup/chart_binders.hpp"
#include "setup/compile_entry.hpp"
#include "setup/strategy_declaration_reader.hpp"

namespace duru::testing {

inline constexpr std::int64_t kHourMs = 3'600'000;
inline constexpr std::int64_t kDay0 = 1'704'067'200'000;  // 2024-01-01 00:00 UTC

// Flat hourly candles at `price` opening at kDay0 + hour x one hour.
inline Candle hour_candle(std::int64_t hour, double price, double volume = 10) {
  return Candle{kDay0 + hour * kHourMs, price, price, price, price, volume};
}

inline std::vector<Candle> hour_candles(std::int64_t first_hour, std::int64_t count, double price) {
  std::vector<Candle> out;
  for (std::int64_t h = 0; h < count; ++h) out.push_back(hour_candle(first_hour + h, price));
  return out;
}

// A session of `script` (its own declaration as the settings) warmed up over `warmup` on a one-hour chart.
inline Result<LiveSession> start_session(const std::string& script, std::vector<Candle> warmup,
                                         ChartBinding binding = new_chart_binding("S")) {
  DURU_TRY_ASSIGN(Program program, compile_script(script, {}));
  DURU_TRY_ASSIGN(StrategyDeclaration settings, read_strategy_declaration(program));
  DURU_TRY(check_live_session_inputs(settings, binding, warmup));
  return start_live_session(std::move(program), std::move(settings), "60", 0, std::move(warmup), std::move(binding));
}

inline LiveFill entry_fill(const std::string& trade_id, double quantity, double price, std::int64_t timestamp,
                           const std::string& entry_id = "L", TradeDirection direction = TradeDirection::Long,
                           double fee = 0, const std::string& order_id = "o1") {
  return LiveFill{LiveFillAction::Entry, direction, quantity, price, fee, timestamp, trade_id, order_id, entry_id};
}

inline LiveFill close_fill(const std::string& trade_id, double quantity, double price, std::int64_t timestamp,
                           const std::string& entry_id = "L", TradeDirection direction = TradeDirection::Long,
                           double fee = 0, const std::string& order_id = "c1") {
  return LiveFill{LiveFillAction::Close, direction, quantity, price, fee, timestamp, trade_id, order_id, entry_id};
}

// "kind duru_id" of each intent, with its payload in a short form, for comparing a bar's intents in one line.
std::string describe(const std::vector<LiveIntent>& intents);

}  // namespace duru::testing
