// The trading state at the start of a run.
#include "interpreter/trading_state.hpp"

namespace duru {

TradingState::TradingState(double initial_capital) {
  marks.equity_peak = initial_capital;
  marks.realized_trough = initial_capital;
  marks.drawdown_peak = initial_capital;
  day_peak_equity = initial_capital;
}

}  // namespace duru
