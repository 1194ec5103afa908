// Margin calls and the close at the daily filled-order limit.
#include "strategy/forced_closes.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "strategy/equity_terms.hpp"
#include "strategy/equity_trackers.hpp"
#include "strategy/held_bar_bounds.hpp"
#include "strategy/intrabar_path.hpp"
#include "strategy/order_prices.hpp"
#include "strategy/order_sizing.hpp"
#include "strategy/strategy_values.hpp"
#include "strategy/trade_bookkeeping.hpp"

namespace duru {

namespace {

const std::string kMarginCallExitId = "Close position order";
const std::string kMarginCallComment = "Margin call";
const std::string kDailyLimitExitId = "Close Position (Max number of filled orders in one day)";

bool positive_finite(double v) { return v > 0 && std::isfinite(v); }

// The fraction-of-a-segment order of two points, fractions in the IEEE total order.
bool point_before(std::uint64_t segment, double fraction, const FillPoint& target) {
  if (segment != target.segment) return segment < target.segment;
  FillPoint a{segment, fraction, 0, FillTrigger::Market};
  FillPoint b{segment, target.fraction, 0, FillTrigger::Market};
  return compare_fill_points(a, b) < 0;
}

// The walk over all four corners of a bar with trades open when nothing along it can change the trades: no
// margin call can fill and every trade is seen at every corner (none was opened on this bar). The corners'
// excursions then take the extreme prices only (widen_excursions_across, which also answers corners that are
// not finite), and not at all on the usual bar, whose prices lie inside the ones every trade has seen; the open
// profits at the four corners come from one pass over the trades, and the marks move with the four totals
// (corner by corner in the path's order only when the peak can rise). False, with nothing changed, when a
// trade was opened on this bar: it counts only from a later path position.
[[gnu::always_inline]] inline bool walk_all_corners_at_once(StrategyState& state, const Candle& candle,
                                                             const std::array<double, 4>& path,
                                                             const CornerPrices& corners,
                                                             const std::optional<PathSection>& section) {
  const std::array<double, 4>& prices = corners.prices;
  const double low = corners.low, high = corners.high;
  // One pass over the trades: whether their covers hold the bar, and the terms of the closed equity
  // (closed_equity) and of the open profits at the corners (open_profits_at), added in the trades' order.
  const std::int64_t bar = state.bar_index;
  const double fx = state.bar_fx_rate;
  const double tick = excursion_tick_size(state);
  bool covered = true;
  double adjustments = -0.0;
  std::array<double, 4> sums{-0.0, -0.0, -0.0, -0.0};
  for (const OpenTrade& t : state.open_trades) {
    if (t.entry_bar_index == bar) return false;
    covered = covered && excursion_covers(t, low, high, fx, tick);
    adjustments += trade_adjustment(t);
    for (std::size_t i = 0; i < 4; ++i) sums[i] += trade_profit_at(t, prices[i]);
  }
  if (!covered) widen_excursions_across(state, low, high, prices);
  const double closed = state.settings.initial_capital + (closed_sum(state) + adjustments);
  std::array<double, 4> total;
  for (std::size_t i = 0; i < 4; ++i) total[i] = closed + open_profit_from(sums[i], prices[i], fx);
  // The largest and the smallest total equity, totals that are NaN passed over.
  double top = -std::numeric_limits<double>::infinity(), bottom = std::numeric_limits<double>::infinity();
  for (const double t : total) {
    top = t > top ? t : top;
    bottom = t < bottom ? t : bottom;
  }
  // The peak and the drawdown move corner by corner: the drawdown at a corner is taken from the peak as that
  // corner left it. A corner raises the peak only outside the close pass and above the closed equity (it
  // takes the smaller of the closed and the total equity, the closed one for a NaN total); on most bars it
  // is at or above the closed equity already, and the corners leave it. The drawdown is then raised with the
  // largest of the four drops from the one peak, which is the drop to the smallest total: the drop is
  // monotonic in the total (NaN totals give a drop of 0 and are passed over), and raising a mark with several
  // values in turn, by comparisons that keep the mark on a tie, ends at the largest of them (ties among drops
  // are the same bits: a drop is positive or the literal 0).
  double peak = state.equity_peak;
  if (state.close_pass || closed <= peak) [[likely]] {
    const double drop = peak - bottom;
    state.max_drawdown = raise_to(state.max_drawdown, drop > 0 ? drop : 0.0);
  } else {
    double drawdown = state.max_drawdown;
    for (std::size_t i = 0; i < 4; ++i) {
      peak = raise_to(peak, std::min(closed, total[i]));  // keeps `closed` for a NaN
      const double drop = peak - total[i];
      drawdown = raise_to(drawdown, drop > 0 ? drop : 0.0);
    }
    state.equity_peak = peak;
    state.max_drawdown = drawdown;
  }
  // The closed-equity low and the run-up, which lower_and_run_up moves at every corner, once: the closed
  // equity is the same at all four, so the low is lowered by the first and left by the others, and the
  // run-up is raised with the largest of the four gains over that low, the gain of the largest total, as
  // with the drops above.
  lower_and_run_up(equity_extremes(state), closed, top);
  state.path_point = intrabar_path_point(candle, path, corner_segment(4), corner_fraction(4), section).position;
  return true;
}

// The margin percent of a side as a fraction.
double margin_fraction(const StrategyState& state, TradeDirection d) {
  return (d == TradeDirection::Long ? state.settings.margin_long : state.settings.margin_short) / 100;
}

// Whether a margin call can liquidate anything: trades are open and their side has a margin percent.
bool margin_applies(const StrategyState& state) {
  return !state.open_trades.empty() &&
         positive_finite(margin_fraction(state, state.open_trades.front().direction));
}

// The total equity at a corner's price as walk_all_corners_at_once adds it up, `closed` being closed_equity.
double total_equity_at(const StrategyState& state, double closed, double price) {
  double sum = -0.0;
  for (const OpenTrade& t : state.open_trades) sum += trade_profit_at(t, price);
  return closed + open_profit_from(sum, price, state.bar_fx_rate);
}

// Whether a corner at `price` leaves the drawdown and the run-up as they are: its drop from the peak and its
// gain over the closed-equity low raise neither (walk_all_corners_at_once's tests, on a finite total).
bool corner_leaves_marks(const StrategyState& state, double closed, double price) {
  const double total = total_equity_at(state, closed, price);
  const double drop = state.equity_peak - total;
  const double gain = total - state.closed_equity_low;
  return std::isfinite(total) && !((drop > 0 ? drop : 0.0) > state.max_drawdown) &&
         !((gain > 0 ? gain : 0.0) > state.max_runup);
}

// The held-bar range for the trades, the FX rate and the marks as they stand, or an empty one where the
// shortcut's reasoning does not hold: a margin call that can fill, trades of both directions or with
// quantities or entries that are not finite, marks or a closed equity that are not finite, or a closed
// equity that would raise the peak or lower the closed-equity low.
// Why a confirmed range holds: with every trade in one direction, a positive quantity and a finite entry,
// the total equity at a price above 0 is monotonic in the price (see held_bar_bounds.hpp), so the totals at
// corners inside the range lie between those at its ends, which are finite; a drop from the peak and a gain
// over the low are monotonic in the total, so neither exceeds the larger of the two found at the ends, which
// leave the drawdown and the run-up as they are. With the closed equity at or under the peak the corners take
// the branch that leaves the peak, and with it at or over the low they leave the low: the marks keep their
// bits, and the corners' path position is the close's as always.
void find_held_bar_range(const StrategyState& state, HeldBarBounds& b) {
  if (state.open_trades.empty() || b.margin_applies) return;
  const TradeDirection d = state.open_trades.front().direction;
  double qty = 0, cost = 0;  // for the estimate only
  for (const OpenTrade& t : state.open_trades) {
    if (t.direction != d || !positive_finite(t.qty) || !std::isfinite(t.entry_price)) return;
    qty += t.qty;
    cost += t.qty * t.entry_price;
    b.last_entry_bar = std::max(b.last_entry_bar, t.entry_bar_index);
  }
  const double fx = state.bar_fx_rate, peak = state.equity_peak, low = state.closed_equity_low;
  const double closed = closed_equity(state);
  if (!std::isfinite(fx) || !std::isfinite(closed) || !std::isfinite(peak) || !std::isfinite(low) ||
      !std::isfinite(state.max_drawdown) || !std::isfinite(state.max_runup) || !(closed <= peak) || closed < low)
    return;
  // The totals the marks allow run from peak - drawdown to low + run-up; the total is about closed +
  // slope x (price - average entry). The estimate is narrowed a little and confirmed at both ends.
  const double slope = (d == TradeDirection::Long ? qty : -qty) * fx;
  double from = std::numeric_limits<double>::min(), to = std::numeric_limits<double>::max();
  if (slope != 0) {
    const double average = cost / qty;
    const double a = average + (peak - state.max_drawdown - closed) / slope;
    const double c = average + (low + state.max_runup - closed) / slope;
    from = std::min(a, c);
    to = std::max(a, c);
  }
  for (const double slack : {1e-9, 1e-6, 1e-3}) {
    const double lo = std::max(from + std::fabs(from) * slack, std::numeric_limits<double>::min());
    const double hi = std::min(to - std::fabs(to) * slack, std::numeric_limits<double>::max());
    if (!(lo <= hi)) break;
    if (corner_leaves_marks(state, closed, lo) && corner_leaves_marks(state, closed, hi)) {
      b.low = lo;
      b.high = hi;
      break;
    }
  }
}

[[gnu::cold, gnu::noinline]] void take_held_bar_bounds(StrategyState& state) {
  HeldBarBounds& b = state.held_bar_bounds;
  b = HeldBarBounds{};
  b.fill_counter = state.fill_counter;
  b.open_bytes = state.open_trades.size() * sizeof(OpenTrade);
  b.closed_bytes = state.closed_profits.size() * sizeof(double);
  b.fx = state.bar_fx_rate;
  b.peak = state.equity_peak;
  b.drawdown = state.max_drawdown;
  b.closed_low = state.closed_equity_low;
  b.runup = state.max_runup;
  b.last_entry_bar = std::numeric_limits<std::int64_t>::min();
  b.margin_applies = margin_applies(state);
  find_held_bar_range(state, b);
}

// The range after a walk that did not stay inside it. A bar that deepened the drawdown or stretched the
// run-up, and changed nothing else the range was taken from, leaves it holding: its ends were confirmed
// against the smaller marks, and a drop or a gain not above a mark is not above a larger one. Then only the
// record moves, which spares the range's search on each bar of a run of such bars; the range is taken again
// in full when anything else changed, or when a bar outside a narrowed range moved no mark.
[[gnu::cold, gnu::noinline]] void renew_held_bar_bounds(StrategyState& state) {
  HeldBarBounds& b = state.held_bar_bounds;
  const bool others_kept = b.fill_counter == state.fill_counter &&
                           b.open_bytes == state.open_trades.size() * sizeof(OpenTrade) &&
                           b.closed_bytes == state.closed_profits.size() * sizeof(double) &&
                           same_bits(b.fx, state.bar_fx_rate) && same_bits(b.peak, state.equity_peak) &&
                           same_bits(b.closed_low, state.closed_equity_low);
  const bool marks_kept = same_bits(b.drawdown, state.max_drawdown) && same_bits(b.runup, state.max_runup);
  if (others_kept && !marks_kept && b.low <= b.high &&
      state.max_drawdown >= b.drawdown && state.max_runup >= b.runup) {
    b.drawdown = state.max_drawdown;
    b.runup = state.max_runup;
    b.narrowed = true;
    return;
  }
  take_held_bar_bounds(state);
}

}  // namespace

void margin_call(StrategyState& state, double price) {
  if (!margin_applies(state) || !positive_finite(price)) return;
  const TradeDirection d = state.open_trades.front().direction;
  const double m = margin_fraction(state, d);
  double q = -0.0;
  for (const OpenTrade& t : state.open_trades) q += t.qty;
  const double equity = equity_with_open_profit(state, price);
  const double required = q * price * state.bar_fx_rate * m;
  const double shortfall = equity - required;
  if (!(shortfall < 0) || !std::isfinite(shortfall)) return;
  const double n = floor_to_mincontract(state, (required - equity) / m / (price * state.bar_fx_rate));
  double liquidated;
  if (n != 0)
    liquidated = std::isnan(q) ? 4 * n : std::min(q, 4 * n);
  else
    liquidated = std::min(q, 1.0);
  if (!(liquidated > kQuantityEpsilon)) return;
  const double p = round_order_price(state, FillPoint{0, 0, price, FillTrigger::Market}, d, true).price;
  const std::uint64_t s = ++state.fill_counter;
  close_trades_fifo(state, p, liquidated, kMarginCallExitId, kMarginCallComment, s, std::nullopt, std::nullopt, true);
  for (OpenTrade& t : state.open_trades) widen_at_price(t, p, state.bar_fx_rate);
  update_equity_low_and_runup(state, price);
  state.position_size = signed_position(state);
  refresh_open_trades_copy(state);
}

void close_on_max_intraday_orders(StrategyState& state, double price) {
  state.daily_limit_hit = true;
  if (state.open_trades.empty()) return;
  const TradeDirection d = state.open_trades.front().direction;
  const double p = round_order_price(state, FillPoint{0, 0, price, FillTrigger::Market}, d, true).price;
  const std::uint64_t s = ++state.fill_counter;
  const std::size_t k = state.closed_trades.size();
  close_trades_fraction(state, p, std::nullopt, std::nullopt, 1.0, kDailyLimitExitId, std::nullopt, s);
  split_order_commission(state, k, s);
  state.position_size = 0;
  state.open_trades_copy.clear();
  update_equity_low_and_runup(state, price);
  strategy_series_values(state, price);
}

bool walk_held_bar_outside_range(StrategyState& state, const Candle& candle, const std::array<double, 4>& path,
                                 const CornerPrices& corners, bool current) {
  const HeldBarBounds& bounds = state.held_bar_bounds;
  const bool margin_live = current ? bounds.margin_applies : margin_applies(state);
  if (!margin_live && walk_all_corners_at_once(state, candle, path, corners, std::nullopt)) {
    if (!held_bar_bounds_current(state) || bounds.narrowed) [[unlikely]]
      renew_held_bar_bounds(state);
    return false;
  }
  return walk_general_whole_bar(state, candle);
}

bool walk_general_whole_bar(StrategyState& state, const Candle& candle) {
  const std::uint64_t fills_before = state.fill_counter;
  std::uint64_t cursor = 0;
  margin_check_along_path(state, candle, cursor, std::nullopt, std::nullopt);
  if (state.fill_counter != fills_before) return true;
  // The range (empty while a margin call can fill) also keeps the answer to margin_applies for the next bar.
  if (!held_bar_bounds_current(state) || state.held_bar_bounds.narrowed) renew_held_bar_bounds(state);
  return false;
}

void margin_check_along_path(StrategyState& state, const Candle& candle, std::uint64_t& cursor,
                             const std::optional<FillPoint>& target, const std::optional<PathSection>& section) {
  if (cursor > 3) return;
  if (state.open_trades.empty()) {
    // Without open trades the equity is the closed equity at every corner and no margin call can happen, so
    // the marks move once, as they would at each corner, and the path position is the last corner's.
    if (!target) {
      mark_flat_path_to_close(state, candle, cursor, section);
      return;
    }
    std::uint64_t last = cursor;
    while (last < 4 && point_before(corner_segment(last + 1), corner_fraction(last + 1), *target)) ++last;
    if (last == cursor) return;
    const PathPoint point = intrabar_path_point(candle, corner_segment(last), corner_fraction(last), section);
    update_equity_extremes(state, point.price, point.price, point.position, true);
    cursor = last;
    return;
  }
  // The corners only move excursions and marks, which leave the closed equity and the margin percent in
  // force as they were; only a margin call that fills changes them, so both are taken again after one.
  // Without a margin percent for the position's side, margin_call would return at once at every corner.
  // The path, the excursions' tick, the bar index and the FX rate are the same at every corner (a margin call
  // changes none of them), so they are read once into locals, which the compiler keeps in registers while the
  // corners write the excursions' and the marks' doubles; each corner then does what update_equity_extremes
  // does.
  bool margin_live = margin_applies(state);
  const std::array<double, 4> path = intrabar_path(candle);
  if (cursor == 0 && !target && !margin_live &&
      walk_all_corners_at_once(state, candle, path, corner_prices(candle, path, section), section)) {
    cursor = 4;
    return;
  }
  double closed = closed_equity(state);
  const ExcursionTick tick = excursion_tick(state);
  const std::int64_t bar = state.bar_index;
  const double fx = state.bar_fx_rate;
  // Corner i; false when the target is reached there. Unrolled by the switch below, so that each corner's
  // segment and fraction are constants.
  auto corner = [&](std::uint64_t i) __attribute__((always_inline)) -> bool {
    const std::uint64_t segment = corner_segment(i);
    const double fraction = corner_fraction(i);
    if (target && !point_before(segment, fraction, *target)) return false;
    const PathPoint point = intrabar_path_point(candle, path, segment, fraction, section);
    state.path_point = point.position;
    // After a margin call that closed every trade the excursions have nothing to move, as in
    // update_trade_excursions.
    if (state.open_trades.empty() ||
        widen_trade_excursions(state.open_trades, bar, fx, snap_to_excursion_tick(tick, point.price), point.position))
      move_equity_extremes(state, closed, point.price, true);
    if (margin_live) {
      const std::uint64_t fills_before = state.fill_counter;
      margin_call(state, point.price);
      if (state.fill_counter != fills_before) {
        closed = closed_equity(state);
        margin_live = margin_applies(state);
      }
    }
    cursor = i;
    return true;
  };
  switch (cursor) {
    case 0:
      if (!corner(1)) return;
      [[fallthrough]];
    case 1:
      if (!corner(2)) return;
      [[fallthrough]];
    case 2:
      if (!corner(3)) return;
      [[fallthrough]];
    default:
      corner(4);
  }
}

}  // namespace duru
