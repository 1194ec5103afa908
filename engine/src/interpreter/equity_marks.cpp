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

// The marks moved with the realized equity and the equity. MayBeNaN false: no mark is NaN, so keep_max and
// keep_min reduce to their comparison (each mark stays a number, as a number mark only takes a number).
template <bool MayBeNaN>
[[gnu::always_inline]] inline void move_marks(EquityMarks& m, double realized, double equity, bool close_pass) {
  auto up = [](double a, double b) { return MayBeNaN ? keep_max(a, b) : b > a ? b : a; };
  auto down = [](double a, double b) { return MayBeNaN ? keep_min(a, b) : b < a ? b : a; };
  m.equity_peak = up(m.equity_peak, equity);
  m.realized_trough = down(m.realized_trough, realized);
  m.max_runup = up(m.max_runup, positive_part(equity - m.realized_trough));
  if (!close_pass) m.drawdown_peak = up(m.drawdown_peak, keep_min(realized, equity));
  m.max_drawdown = up(m.max_drawdown, positive_part(m.drawdown_peak - equity));
}

double mark_equity(Engine& e, double price, double netprofit) {
  const double realized = netprofit + e.strategy.initial_capital;
  const double equity = open_profit(e.trading.open_trades, price, e.bar_fx_rate) + realized;
  EquityMarks& m = e.trading.marks;
  // One test for the five marks: their sum is NaN when one of them is (or two infinities cancel, which the
  // general moves handle as well).
  if (std::isnan(m.equity_peak + m.realized_trough + m.drawdown_peak + m.max_drawdown + m.max_runup)) [[unlikely]]
    move_marks<true>(m, realized, equity, e.trading.close_pass_active);
  else
    move_marks<false>(m, realized, equity, e.trading.close_pass_active);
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
