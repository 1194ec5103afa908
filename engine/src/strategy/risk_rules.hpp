// The risk rules a strategy sets itself: the loss limits that close everything and stop trading, and the
// largest position an entry may build.
#pragma once

#include <optional>
#include <string>

#include "strategy/strategy_state.hpp"

namespace duru {

// Moves the risk trackers with the equity at `close` (risk peak, closed-equity low, run-up, equity peak,
// drawdown and the day's peak), then breaks the drawdown rule (stopping for good) or the intraday-loss rule
// (stopping for the day) when its limit is reached. Does nothing without a finite close.
void check_risk_rules(StrategyState& state, std::optional<double> close);

// Drops every pending order, stops trading (for good or for the current loss day) and closes every open trade
// at `price` with the exit id "strategy.risk".
void halt_strategy(StrategyState& state, double price, bool permanent);

// The quantity of a new entry cut to what strategy.risk.max_position_size leaves beside the open position
// and the pending market entries of other ids; unchanged while no maximum is set.
OrderQty cap_entry_quantity(const StrategyState& state, const std::string& entry_id, TradeDirection direction,
                            OrderQty qty, double close);

// Whether entries and orders are refused now: the strategy was halted, the day's filled-order limit was
// reached, or the intraday-loss rule stopped the current day.
bool entries_blocked(const StrategyState& state);

}  // namespace duru
