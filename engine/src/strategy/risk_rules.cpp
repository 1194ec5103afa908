// Loss limits, halting and the position-size cap.
#include "strategy/risk_rules.hpp"

#include <algorithm>
#include <cmath>

#include "strategy/equity_terms.hpp"
#include "strategy/equity_trackers.hpp"
#include "strategy/order_sizing.hpp"
#include "strategy/strategy_values.hpp"
#include "strategy/trade_bookkeeping.hpp"

namespace duru {

namespace {

// The trackers the risk check moves at a price: risk peak, closed-equity low, run-up, equity peak, drawdown
// and the day's peak. Returns the equity at the price.
double update_risk_trackers(StrategyState& state, double price) {
  const double closed = state.settings.initial_capital + closed_profit_sum(state);
  const double equity = closed + open_profit_at(state, price);
  state.risk_equity_peak = raise_to(state.risk_equity_peak, equity);
  // The low must take in the current closed equity before the run-up is measured from it.
  state.closed_equity_low = lower_to(state.closed_equity_low, closed);
  state.max_runup = raise_to(state.max_runup, std::fmax(equity - state.closed_equity_low, 0.0));
  double peak = state.equity_peak;
  // The drawdown peak stands still during a close pass. Otherwise it rises to the lower of the
  // two, so open profit alone cannot lift it: closed 1050 with equity 1080 gives at most 1050.
  if (!state.close_pass) {
    peak = raise_to(state.equity_peak, std::fmin(closed, equity));
    state.equity_peak = peak;
  }
  state.max_drawdown = raise_to(state.max_drawdown, std::fmax(peak - equity, 0.0));
  state.day_equity_peak = raise_to(state.day_equity_peak, equity);
  return equity;
}

bool positive_finite(double v) { return v > 0 && std::isfinite(v); }

}  // namespace

bool entries_blocked(const StrategyState& state) {
  return state.halted || state.daily_limit_hit ||
         (state.loss_day && state.loss_stop_day && *state.loss_day == *state.loss_stop_day);
}

void halt_strategy(StrategyState& state, double price, bool permanent) {
  state.pending_orders.clear();
  // A stop that is not permanent stores the current day key, so it ends by itself once loss_day
  // moves on.
  if (permanent)
    state.halted = true;
  else if (state.loss_day)
    state.loss_stop_day = state.loss_day;
  // Orders are dropped and the stop is recorded before this return, so both hold for a flat
  // strategy too.
  if (state.open_trades.empty()) return;
  const std::uint64_t s = ++state.fill_counter;
  close_trades_fraction(state, price, std::nullopt, std::nullopt, 1.0, "strategy.risk", std::nullopt, s);
  strategy_series_values(state, price);
  // Closing turned open profit into closed profit, so the trackers that follow closed equity are
  // moved again.
  update_risk_trackers(state, price);
}

void check_risk_rules(StrategyState& state, std::optional<double> close) {
  if (!close || !std::isfinite(*close)) return;
  const double c = *close;
  const double equity = update_risk_trackers(state, c);

  const RiskLimit& drawdown = state.max_drawdown_rule;
  if (drawdown.type != RiskLimitType::Off) {
    double d = std::fmax(state.risk_equity_peak - equity, 0.0);
    // The small addition lets a drawdown that rounding left just under the limit still break it.
    if (d != 0 && !std::isinf(d)) d += 1e-9;
    // With a peak of 2000, a 10 percent rule breaks at a drawdown of 200.
    const bool broken = drawdown.type == RiskLimitType::Cash
                            ? drawdown.value <= d
                            : positive_finite(state.risk_equity_peak) &&
                                  d >= state.risk_equity_peak * drawdown.value / 100;
    if (broken) halt_strategy(state, c, true);
  }
  if (state.halted) return;

  const RiskLimit& intraday = state.max_intraday_loss_rule;
  if (intraday.type == RiskLimitType::Off) return;
  const double loss = std::fmax(state.day_equity_peak - equity, 0.0);
  if (loss == 0 || std::isinf(loss)) return;
  double limit = intraday.value;
  // The percentage is taken of the day's peak, not of the initial capital: 5 percent of 2000 gives
  // a limit of 100.
  if (intraday.type == RiskLimitType::PercentOfEquity) {
    if (!positive_finite(state.day_equity_peak)) return;
    limit = intraday.value / 100 * state.day_equity_peak;
  }
  if (limit <= loss + 1e-9) halt_strategy(state, c, false);
}

OrderQty cap_entry_quantity(const StrategyState& state, const std::string& entry_id, TradeDirection direction,
                            OrderQty qty, double close) {
  if (!state.max_position_size) return qty;
  auto size_of = [&](const OrderQty& q) { return q.is_default ? default_order_quantity(state, close) : q.fixed; };
  double d = signed_position(state);
  for (const StrategyOrder& o : state.pending_orders) {
    if (o.kind() != OrderKind::Entry || o.stop || o.limit || o.action.id == entry_id) continue;
    double f = size_of(o.action.qty);
    if (o.action.direction == TradeDirection::Short) f = -f;
    // An order against the running position replaces it instead of netting: long 3 followed by a
    // pending short 2 gives -2, and a further short 1 gives -3.
    d = d * f < 0 ? f : d + f;
  }
  // A position on the other side takes up no room, so a reversing entry may use the whole maximum.
  const bool same_side = direction == TradeDirection::Long ? d > 0 : d < 0;
  const double held = same_side ? std::fabs(d) : 0.0;
  const double room = std::fmax(*state.max_position_size - held, 0.0);
  // With a maximum of 5 and 3 held, an entry of 4 is cut to 2. Rounding down keeps the result
  // within the maximum, and a full position yields a fixed quantity of 0.
  return OrderQty::Fixed(floor_to_mincontract(state, std::fmin(size_of(qty), room)));
}

}  // namespace duru
