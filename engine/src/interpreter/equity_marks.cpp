// Equity figures and marks.
#include "interpreter/equity_marks.hpp"

#include <cmath>

#include "interpreter/engine_state.hpp"
#include "support/float_extremes.hpp"

namespace duru {

namespace {

// max and min that take the other operand when one is NaN.
double keep_max(double a, double b) { return std::isnan(b) ? a : std::isnan(a) ? b : (b > a ? b : a); }
double keep_min(double a, double b) { return std::isnan(b) ? a : std::isnan(a) ? b : (b < a ? b : a); }
// A NaN difference counts as 0.
double positive_part(double d) { return d > 0 ? d : 0.0; }

double unexpired_commission(const HeldTrade& t) {
  if (!(t.initial_quantity > 1e-9)) return 0.0;
  return t.entry_commission * fmin_inline(1.0, std::fabs(t.quantity) / t.initial_quantity);
}

double realized_equity(const Engine& e) { return net_profit(e.trading) + e.strategy.initial_capital; }

}  // namespace

double signed_quantity(const std::vector<HeldTrade>& trades) {
  double sum = -0.0;
  for (const HeldTrade& t : trades) sum += t.direction == TradeDirection::Short ? -t.quantity : t.quantity;
  return sum;
}

double net_profit(const TradingState& s) {
  if (s.closed_profits_summed > s.closed_trade_profits.size()) {
    s.closed_profits_sum = -0.0;
    s.closed_profits_summed = 0;
  }
  for (; s.closed_profits_summed < s.closed_trade_profits.size(); ++s.closed_profits_summed)
    s.closed_profits_sum += s.closed_trade_profits[s.closed_profits_summed];
  const double closed = s.closed_profits_sum;
  double open = -0.0;
  for (const HeldTrade& t : s.open_trades) open += t.carried_amount - unexpired_commission(t);
  return closed + open;
}

double open_profit(const std::vector<HeldTrade>& trades, double price, double fx_rate) {
  if (price <= 0) return 0.0;
  double sum = -0.0;
  for (const HeldTrade& t : trades)
    sum += (t.direction == TradeDirection::Long ? price - t.entry_price : t.entry_price - price) * t.quantity;
  return sum * fx_rate;
}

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
