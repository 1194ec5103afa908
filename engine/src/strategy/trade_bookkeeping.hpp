// The broker's book-keeping: commission, closed-trade records, partial and full closes of open trades, the
// per-order commission split and the entry fills that closes consume under the rule FIFO.
//
// None of these operations fails: a quantity too small to count (1e-9 or less) or an impossible close does
// nothing. The callers pick the price (already on the tick) and the fill sequence number (the fill counter
// after their own increment).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "strategy/strategy_state.hpp"

namespace duru {

// The commission of a fill of `qty` at `price` under the strategy's commission settings (cash per order: the
// whole order's value, spread afterwards by split_order_commission).
double fill_commission(const StrategyState& state, double qty, double price);

// Keeps an entry fill for later closes (rule FIFO only; under ANY nothing is kept).
void record_fill_event(StrategyState& state, const std::string& entry_id, TradeDirection direction, double qty,
                       std::uint64_t fill_seq);

// Appends the closed trade of `qty` of `trade` at `exit_price` and its profit. Offline a close of 1e-9 or
// less is not recorded; a live session records it.
void record_closed_trade(StrategyState& state, const OpenTrade& trade, double exit_price, double qty,
                         double profit, double commission, double cumulative_profit,
                         const std::optional<std::string>& exit_id, const std::optional<std::string>& exit_comment,
                         std::uint64_t exit_fill_seq);

// Closes `qty` (> 0, at most the trade's) of the open trade at `index` at `price` and records the closed piece;
// `running` is the cumulative profit carried through one closing operation (start it at closed_profit_sum).
// Returns whether the trade is still open (in place) or was removed.
bool close_trade_piece(StrategyState& state, std::size_t index, double qty, double price, const std::string& exit_id,
                       const std::optional<std::string>& exit_comment, std::uint64_t fill_seq, double& running);

// Closes the fraction (clamped to [0, 1]) of every open trade of `entry_filter` (all when absent) whose order
// was created at or before `created_limit` (any when absent).
void close_trades_fraction(StrategyState& state, double price, const std::optional<std::string>& entry_filter,
                           std::optional<std::int64_t> created_limit, double fraction, const std::string& exit_id,
                           const std::optional<std::string>& exit_comment, std::uint64_t fill_seq);

// Closes `qty` of the open trades, oldest first. With `seq_limit` only trades (and fill events) of that fill
// or earlier take part. A margin call counts what it takes from trades opened on this bar.
void close_trades_fifo(StrategyState& state, double price, double qty, const std::string& exit_id,
                       const std::optional<std::string>& exit_comment, std::uint64_t fill_seq,
                       const std::optional<std::string>& event_filter, std::optional<std::uint64_t> seq_limit,
                       bool margin_call);

// Spreads one cash-per-order commission over the trades closed from index `first_closed` on and the trades
// opened by fill `fill_seq`, by quantity.
void split_order_commission(StrategyState& state, std::size_t first_closed, std::uint64_t fill_seq);

// Appends a new open trade of `qty` at `price` (commission of the quantity at the price).
void open_new_trade(StrategyState& state, double price, const std::string& entry_id, TradeDirection direction,
                    double qty, std::uint64_t fill_seq, std::int64_t created_at,
                    const std::optional<std::string>& comment);

}  // namespace duru
