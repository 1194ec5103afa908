// Whether a for loop's outcome depends only on the closed trades and a few plain inputs, so that the loop
// can be replayed from its last run, or continued over the trades closed since.
#pragma once

#include <optional>

#include "interpreter/closed_trade_loop_hooks.hpp"
#include "syntax/ast.hpp"

namespace duru {

// The loop's inputs (names read from outside, sorted), outputs (loop variable and names written, sorted) and
// whether it can be continued over new trades; none when the loop reads anything else, has statements that
// cannot be replayed, or does not read the closed trades at all.
std::optional<ClosedTradesLoopAnalysis> analyze_closed_trades_loop(const For& loop);

}  // namespace duru
