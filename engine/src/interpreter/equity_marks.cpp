// Equity figures and marks.
#include "interpreter/equity_marks.hpp"

#include <cmath>

#include "interpreter/engine_state.hpp"
#include "support/float_extremes.hpp"

namespace duru {

namespace {

// max and min of a mark `a` and a candidate `b` that take the other operand when one is NaN. A NaN candidate
// loses the comparison and leaves the mark, so only a NaN mark, which a run rarely has, needs a test of its
// own: the usual case is one test and one max or min instruction.
double keep_max(double a, double b) {
  if (std::isnan(a)) [[unlikely]]
    return std::isnan(b) ? a : b;
  return b > a ? b : a;
}
double keep_min(double a, double b) {
  if (std::isnan(a)) [[unlikely]]
    return std::isnan(b) ? a : b;
  return b < a ? b : a;
}
// A NaN difference counts as 0.
double positive_part(double d) { return d > 0 ? d : 0.0; }

double realized_equity(const Engine& e) { return net_profit(e.trading) + e.strategy.initial_capital; }

}  // namespace

double mark_equity(Engine& e, double price) { return mark_equity(e, price, net_profit(e.trading)); }

double mark_equity(Engine& e, double price, double netprofit) {
  const double realized = netprofit + e.strategy.initial_capital;
  const double equity = open_profit(e.trading.open_trades, price, e.bar_fx_rate) + realized;
  EquityMarks& m = e.trading.marks;
  m.equity_peak = keep_max(m.equity_peak, equity);
  m.realized_trough = keep_min(m.realized_trough, realized);
  m.max_runup = keep_max(m.max_runup, positive_part(equity - m.realized_trough));
  if (!e.trading.close_pass_active) m.drawdown_peak = keep_max(m.drawdown_peak, keep_min(realized, equity));
  m.max_drawdown = keep_max(m.max_drawdown, positive_part(m.drawdown_peak - equity));
  return equity;
}

void mark_drawdown_at_close(Engine& e, double close) {
  const double realized = realized_equity(e);
  const double equity = open_profit(e.trading.open_trades, close, e.bar_fx_rate) + realized;
  EquityMarks& m = e.trading.marks;
  m.drawdown_peak = keep_max(m.drawdown_peak, keep_min(realized, equity));
  m.max_drawdown = keep_max(m.max_drawdown, positive_part(m.drawdown_peak - equity));
}

}  // namespace duru
