// Tick snapping, slippage and the limit-fill assumption.
#include "strategy/order_prices.hpp"

#include <cmath>

#include "strategy/decimal_step.hpp"

namespace duru {

// Puts order prices on the symbol's tick grid and moves them for slippage and the limit-fill
// assumption. A price is divided by the tick, tick_count settles on a whole number of ticks, and
// that count is multiplied back into a price, mostly through mul_decimal_step. The side of the
// trade decides which way a price between two ticks goes. round_order_price differs from the rest
// in that it works on a fill point, whose trigger decides what is done.
double mul_decimal_step(double n, double step) { return decimal_steps(decimal_step(step), n); }

namespace {

// Whole ticks: the nearest count within `tolerance`, else rounded up or down.
double tick_count(double q, double tolerance, bool up) {
  // With tolerance 0.0001 a quotient of 20.00001 stays 20 even when rounding up, while 20.6
  // becomes 21 up or 20 down.
  double r = std::round(q);
  if (std::fabs(q - r) <= tolerance) return r;
  return up ? std::ceil(q) : std::floor(q);
}

}  // namespace

double adjust_stop_price(const StrategyState& state, double stop, TradeDirection direction, bool closing) {
  if (!closing || !std::isfinite(stop)) return stop;
  double tick = state.symbol.order_tick();
  return mul_decimal_step(tick_count(stop / tick, 0.0001, direction == TradeDirection::Short), tick);
}

double adjust_limit_price_to_tick(const StrategyState& state, double price, TradeDirection direction,
                                  bool closing) {
  if (!std::isfinite(price)) return price;
  double tick = state.symbol.order_tick();
  double tolerance = closing ? 0.0001 : 1e-9;
  return mul_decimal_step(tick_count(price / tick, tolerance, !is_buy(direction, closing)), tick);
}

double adjust_limit_price(const StrategyState& state, const StrategyOrder& order, double limit,
                          TradeDirection direction, bool closing) {
  double tick = state.symbol.order_tick();
  double q = limit / tick;
  // At tick 0.5 a quotient within 0.005 of a whole number takes that number; otherwise long limits
  // go down and short ones up.
  if (state.duru_version == 6 && order.kind() == OrderKind::Entry && !order.stop && !order.stop_triggered &&
      state.settings.backtest_fill_limits_assumption == 0 && std::isfinite(limit) && std::isfinite(q))
    return tick * tick_count(q, 0.01 * tick, direction == TradeDirection::Short);
  return adjust_limit_price_to_tick(state, limit, direction, closing);
}

double shift_limit_by_assumption(const StrategyState& state, double price, TradeDirection direction,
                                 bool closing) {
  std::uint64_t k = state.settings.backtest_fill_limits_assumption;
  if (k == 0) return price;
  // With k 2 and a shift tick of 0.5, a buy limit of 10 becomes 9.
  double d = static_cast<double>(k) * state.symbol.limit_shift_tick();
  return is_buy(direction, closing) ? price - d : price + d;
}

FillPoint round_order_price(const StrategyState& state, FillPoint point, TradeDirection direction, bool closing) {
  bool market = point.trigger == FillTrigger::Market;
  if (!market && point.trigger != FillTrigger::Stop && point.trigger != FillTrigger::Planned) return point;
  std::uint64_t slippage = state.settings.slippage;
  if (!market && slippage == 0) return point;
  double tick = state.symbol.order_tick();
  if (market) point.price = mul_decimal_step(std::round(point.price / tick), tick);
  if (slippage != 0) {
    double d = static_cast<double>(slippage) * tick;
    // A shift that is not finite leaves the price unslipped. With slippage 2 and tick 0.5 a long
    // entry at 10 moves to 11, the exit of a long to 9.
    if (d > 0 && std::isfinite(d)) {
      point.price = is_buy(direction, closing) ? point.price + d : point.price - d;
      if (market && (tick == 0.1 || tick == 0.01)) point.price = std::round(point.price / tick) * tick;
    }
  }
  return point;
}

}  // namespace duru
