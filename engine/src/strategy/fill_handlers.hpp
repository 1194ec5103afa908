// The kind handlers of the open pass: entries and orders, which open or add to a position, and closes,
// close_all and exits, which reduce or close it. Each settles its fill point against the pass's place on the
// path, fills through the book-keeping, and brings the rest of the pass in line with the new position.
#pragma once

#include "strategy/order_pass.hpp"

namespace duru {

Handled handle_entry(OrderPass& pass, const FillCandidate& candidate, StrategyOrder& order);
Handled handle_order(OrderPass& pass, const FillCandidate& candidate, StrategyOrder& order);
Handled handle_close_all(OrderPass& pass, const FillCandidate& candidate, StrategyOrder& order);
Handled handle_close(OrderPass& pass, const FillCandidate& candidate, StrategyOrder& order);
Handled handle_exit(OrderPass& pass, const FillCandidate& candidate, StrategyOrder& order);

// The open trade an exit applies to in a pass, or none.
const OpenTrade* exit_target_trade(const StrategyState& state, const StrategyOrder& exit);

// The open quantity behind an exit without a quantity: its linked trade, else all trades when it names no
// entry, else the trades of its entry opened no later than the exit.
double exit_basis_quantity(const StrategyState& state, const StrategyOrder& exit);

// Under the rule FIFO an exit of an entry without a quantity is sized once, at its first fill attempt.
void fix_fifo_exit_quantity(OrderPass& pass, StrategyOrder& exit, std::uint64_t queue_index, double q,
                            TradeDirection side);

// Closes an exit's `q` with the exit's rules for the kind of quantity it has.
void close_for_exit(OrderPass& pass, const StrategyOrder& exit, double price, double q, const FillPoint& point,
                    std::uint64_t fill_seq);

}  // namespace duru
