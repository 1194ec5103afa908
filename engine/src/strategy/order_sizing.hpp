// How many contracts an order trades: the default size of entries and orders, the rounding of every quantity
// down to the symbol's contract step, and the size of exits, which follows the open position of their entry
// and what other exits already claim of it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "strategy/strategy_state.hpp"
#include "values/value.hpp"

namespace duru {

// q rounded down to a multiple of the contract step, unless it lies within eight units of the last place of
// one; 0, negative and non-finite quantities unchanged.
double floor_to_mincontract(const StrategyState& state, double q);

// The default quantity of an entry or order filled at `price` (not rounded to the contract step).
double default_order_quantity(const StrategyState& state, double price);

// The quantity an entry or order issued without one gets at queueing: fixed at the cash or percent-of-equity
// size at its expected price, or left to the fill. `direction` is the script's direction argument as given
// (known only when it is a direction value); `close` the bar's close.
OrderQty queue_default_quantity(const StrategyState& state, const Value& direction, std::optional<double> stop,
                                std::optional<double> limit, double close);

// The open quantity an exit covers.
double exit_covered_quantity(const StrategyState& state, const StrategyOrder& order);

// The quantity an exit claims of its position.
double exit_reserved_qty(const StrategyState& state, const StrategyOrder& order);

// What is left of `open` for one exit after the claims of others, in whole lots when the symbol's contract
// step allows it.
double remaining_after_reserved(const StrategyState& state, double open, std::span<const double> claims);

// A reused exit quantity fitted to what is available; kept when it exceeds it only by rounding noise.
double clamp_reused_qty(const StrategyState& state, double reused, double available);

// The quantity of an exit at its fill. `due_exits` are the pass's due orders with their queue indexes; the
// exits queued before this one claim their share first.
double exit_fill_quantity(const StrategyState& state, const StrategyOrder& order,
                          std::span<const FillCandidate> due_exits, std::uint64_t queue_index);

// The trade a version 6 percentage exit is based on: the only open trade of `from_entry` issued at or before
// `time`, when it was entered on this bar, lost quantity to a margin call on that bar and was not closed by
// an order. None otherwise.
const OpenTrade* next_trade_with_id(const StrategyState& state, std::string_view from_entry, std::int64_t time);

// Whether `seqs` are, in order and in number, the fill_seq of the open trades of `from_entry` issued at or
// before `time`.
bool same_trade_sequence(const StrategyState& state, const std::vector<std::uint64_t>& seqs,
                         std::string_view from_entry, std::int64_t time);

// The quantity of an exit of `from_entry` at queueing under the rule FIFO. `qty` and `qty_percent` are
// present when the script gave valid ones; `time` is the order's time.
double open_quantity_for_entry(const StrategyState& state, std::string_view exit_id, std::string_view from_entry,
                               std::optional<double> qty, std::optional<double> qty_percent, std::int64_t time);

}  // namespace duru
