// The running equity trackers of a run and the open trades' excursions, as prices move along a bar's path and
// as closes happen.
#pragma once

#include <cstddef>

#include "strategy/strategy_state.hpp"

namespace duru {

// Moves the excursions of the open trades with the unit profit at `price` (snapped to the tick); trades opened
// on this bar count only from a later path position. False when every open trade was skipped.
bool update_trade_excursions(StrategyState& state, double price, double path_position);

// Lowers closed_equity_low to the closed equity and raises max_runup with the total equity at `price`.
void update_equity_low_and_runup(StrategyState& state, double price);

// While the close pass runs: raises equity_peak with the equity rebuilt at each close from closed-trade index
// `first_closed` on.
void update_equity_peak_after_closes(StrategyState& state, std::size_t first_closed, double price);

// Records the path position, moves the excursions with `excursion_price` and the equity peak and drawdown (and
// on request the closed-equity low and the run-up) with `equity_price`.
void update_equity_extremes(StrategyState& state, double equity_price, double excursion_price, double path_position,
                            bool with_low_and_runup);

// The initial capital plus the closed profits and the open trades' adjustments: the equity without open
// profit, as the equity peak and the run-up take it.
double closed_equity(const StrategyState& state);

// The equity peak and drawdown (and on request the closed-equity low and the run-up) moved with the equity at
// `equity_price`, `closed` being closed_equity(state): update_equity_extremes after its excursions, for
// callers that visit several prices while the closed equity stays put.
void move_equity_extremes(StrategyState& state, double closed, double equity_price, bool with_low_and_runup);

// max(current, candidate), keeping current when the candidate is NaN.
inline double raise_to(double current, double candidate) { return candidate > current ? candidate : current; }
// min(current, candidate), keeping current when the candidate is NaN.
inline double lower_to(double current, double candidate) { return candidate < current ? candidate : current; }

}  // namespace duru
