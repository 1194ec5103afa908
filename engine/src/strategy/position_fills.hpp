// The fills that change the position: the netting fill of strategy.order, the fill of strategy.entry with its
// pyramiding, reversal, direction and margin rules, and the fill of strategy.close for one entry id.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "strategy/strategy_state.hpp"

namespace duru {

// The netting fill: adds to a position of the same direction (margin permitting), else closes oldest first
// and opens the remainder in the order's direction. A quantity that is not a positive finite number does not
// fill. Returns whether the order filled.
bool fill_entry_order(StrategyState& state, double price, const std::string& entry_id, TradeDirection direction,
                      double qty, std::uint64_t fill_seq, std::int64_t created_at,
                      const std::optional<std::string>& comment);

// The fill of a strategy.entry order. `given_equity` is the equity at the start of a version 6 entry run the
// entry belongs to; `plain_market` marks an entry without stop, limit and triggered stop.
bool fill_strategy_entry(StrategyState& state, double price, const std::string& entry_id, TradeDirection direction,
                         double qty, std::uint64_t fill_seq, std::int64_t created_at,
                         const std::optional<std::string>& comment, MarginCheck margin_check,
                         std::optional<double> given_equity, bool plain_market);

// The fill of a strategy.close order of `entry_id`, taking at most `cap`.
void fill_close_order(StrategyState& state, double price, const std::string& entry_id, double cap,
                      const StrategyOrder& order, const std::optional<std::string>& comment, std::uint64_t fill_seq);

// The quantity a strategy.close order of `entry_id` may take now.
double close_quantity_for(const StrategyState& state, const std::string& entry_id, const StrategyOrder& order);

// The comment of an exit's fill: the trigger's own comment when given and not empty, else `comment` when
// given and not empty, else `fallback`.
std::string exit_comment_for(const StrategyOrder& exit, FillTrigger trigger, const std::optional<std::string>& comment,
                             const std::string& fallback);

}  // namespace duru
