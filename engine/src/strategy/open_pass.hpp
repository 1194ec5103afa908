// The open pass: fills pending orders while the price travels through a bar. The orders that can fill on the
// bar are ordered by where they would fill on the bar's assumed path and executed one after another; between
// fills the pass runs the margin checks at the path points it passes, keeps the equity extremes current,
// counts filled orders for the daily limit and applies one-cancels-all groups. What cannot fill is put back.
#pragma once

#include <cstdint>
#include <optional>

#include "interpreter/candle.hpp"
#include "strategy/forced_closes.hpp"
#include "strategy/intrabar_path.hpp"
#include "strategy/strategy_state.hpp"

namespace duru {

// The trace of the pending orders at the start of the open pass.
void trace_pending_orders(const StrategyState& state);
// The open pass over a non-empty list of pending orders, its trace written when `trace` is set.
void fill_pending_orders(StrategyState& state, const Candle& candle, bool before_script,
                         const std::optional<PathSection>& section, bool trace);

// `before_script`: the pass before the script runs (orders issued on this bar for the close are put aside
// when orders are processed on close); `section`: the part of the whole bar this candle stands for. Writes
// its trace to standard error when DURU_LOG_EXIT is set.
void apply_pending_orders(StrategyState& state, const Candle& candle, bool before_script,
                          const std::optional<PathSection>& section);
// The same with the trace switch as read where the run of bars started: the environment is searched once per
// run, not on every bar. Inline: most bars of most scripts have nothing pending, and then the pass is only its
// walk along the bar's path (equity marks, excursions and margin calls), the order lists staying empty.
inline void apply_pending_orders(StrategyState& state, const Candle& candle, bool before_script,
                                 const std::optional<PathSection>& section, bool trace) {
  if (trace) [[unlikely]]
    trace_pending_orders(state);
  if (!state.pending_orders.empty()) {
    fill_pending_orders(state, candle, before_script, section, trace);
    return;
  }
  std::uint64_t cursor = 0;
  if (state.open_trades.empty())
    mark_flat_path_to_close(state, candle, cursor, section);
  else
    margin_check_along_path(state, candle, cursor, std::nullopt, section);
}

// Whether the open pass takes the order on this bar: it has a planned fill, no price at all, is a close, or
// its stop or limit is touched by the candle.
bool is_fill_candidate(const StrategyState& state, const StrategyOrder& order, const Candle& candle);

}  // namespace duru
