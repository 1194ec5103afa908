// Fill points of pending orders along the intrabar path.
#include "strategy/fill_points.hpp"

#include <array>
#include <cmath>

#include "strategy/intrabar_path.hpp"
#include "strategy/order_prices.hpp"

namespace duru {

// Finds where on a bar's path each pending order would fill. order_fill_point chooses the
// direction by order kind, fill_point_for collects the stop, limit and planned points and keeps
// the earliest, and level_reach_point walks the three path segments for the first crossing. `from`
// is the place of an earlier fill, and points before it do not count. fill_point_for leaves the
// final price rounding to its callers.
FillPoint level_reach_point(const Candle& candle, double level, bool falling,
                            const std::optional<FillPoint>& from) {
  double open = candle.open;
  // A level the open already meets fills at the open price, not at the level: a falling level of
  // 101 with an open of 100 fills at 100.
  bool at_open = falling ? level >= open : level <= open;
  // Valid only while the path is still at its start; after that the level has to be crossed again.
  if (at_open && (!from || (from->segment == 0 && from->fraction <= 0))) return FillPoint::at_open(open);
  // The comparison is strict, so a level that the bar's extreme just touches is still reached.
  if (falling ? candle.low > level : candle.high < level) return FillPoint::not_reached();
  std::array<double, 4> p = intrabar_path(candle);
  for (std::uint64_t s = 0; s < 3; ++s) {
    double a = p[s], b = p[s + 1];
    double fraction;
    // The start is excluded and the end included, so a level at a corner belongs to the segment
    // that arrives there. From 100 to 110, a level of 104 gives fraction 0.4. The strict a/b test
    // also rules out a zero divisor.
    if (!falling && b > a && a < level && level <= b)
      fraction = (level - a) / (b - a);
    else if (falling && b < a && b <= level && level < a)
      fraction = (a - level) / (a - b);
    else
      continue;
    // A crossing exactly at `from` still counts, and an earlier one is passed over because a later
    // segment may cross the level again.
    if (from && (s < from->segment || (s == from->segment && fraction < from->fraction))) continue;
    // The trigger is provisional; stop_candidate and limit_candidate replace it with their own.
    return FillPoint{s, fraction, level, FillTrigger::Market};
  }
  return FillPoint::not_reached();
}

namespace {

bool has_trade_levels(const StrategyOrder& o) {
  return o.profit || o.loss || o.trail_points || o.trail_offset || o.trail_price;
}

const OpenTrade* trade_with_entry_seq(const StrategyState& state, std::uint64_t seq) {
  for (const OpenTrade& t : state.open_trades)
    if (t.entry_seq == seq) return &t;
  return nullptr;
}

// The stop point, with the trigger it is reported under, or none when the stop is not reached.
std::optional<FillPoint> stop_candidate(const StrategyState& state, const StrategyOrder& order,
                                        const Candle& candle, TradeDirection direction,
                                        const std::optional<FillPoint>& from) {
  bool closing = order.is_exit();
  bool sell = !is_buy(direction, closing);
  double s = adjust_stop_price(state, *order.stop, direction, closing);
  std::optional<FillPoint> point;
  // An exit of a trade entered on this bar whose stop the price already stands beyond at `from` fills there.
  if (closing && order.linked_entry_seq && from && from->segment < 3) {
    const OpenTrade* trade = trade_with_entry_seq(state, *order.linked_entry_seq);
    if (trade && trade->entry_bar_index == state.bar_index) {
      double price = intrabar_path_point(candle, from->segment, from->fraction).price;
      // The fill takes the price at `from`, not the stop: a sell stop at 98 with the path already
      // at 97 fills at 97.
      if (sell ? price <= s : price >= s) point = FillPoint{from->segment, from->fraction, price, FillTrigger::Stop};
    }
  }
  if (!point) {
    FillPoint reached = level_reach_point(candle, s, sell, from);
    if (!reached.reached()) return std::nullopt;
    point = reached;
  }
  if (state.duru_version == 6 && order.kind() == OrderKind::Entry && !order.limit &&
      !(point->segment == 0 && point->fraction == 0)) {
    double tick = state.symbol.order_tick();
    double q = point->price / tick;
    // A price already on a tick is kept. Otherwise a long goes up and a short goes down: with a
    // tick of 0.25, 100.10 becomes 100.25 or 100.00.
    if (mul_decimal_step(std::round(q), tick) != point->price)
      point->price =
          mul_decimal_step(direction == TradeDirection::Long ? std::ceil(q) : std::floor(q), tick);
  }
  point->trigger = FillTrigger::Stop;
  return point;
}

std::optional<FillPoint> limit_candidate(const StrategyState& state, const StrategyOrder& order,
                                         const Candle& candle, TradeDirection direction,
                                         const std::optional<FillPoint>& from) {
  bool closing = order.is_exit();
  bool buy = is_buy(direction, closing);
  // The limit is adjusted first and the fill assumption then shifts the adjusted value; all tests
  // below use the result.
  double l = shift_limit_by_assumption(
      state, adjust_limit_price(state, order, *order.limit, direction, closing), direction, closing);
  if (const auto& st = order.stop_triggered) {
    // If the limit already accepts the price at which the stop was reached, the order can fill at
    // that very point, without a new crossing.
    bool fillable = buy ? l >= st->point.price : l <= st->point.price;
    // The recorded point holds only for the bar on which the stop was reached, and only if no
    // later fill has passed it.
    if (st->bar_time == candle.time && fillable && (!from || compare_fill_points(st->point, *from) >= 0)) {
      FillPoint point = st->point;
      double tick = state.symbol.order_tick();
      double q = point.price / tick;
      double r = std::round(q);
      // The tolerance keeps floating-point noise in the division from moving an on-tick price by a
      // whole tick.
      if (std::fabs(q - r) > 1e-9) r = direction == TradeDirection::Long ? std::ceil(q) : std::floor(q);
      point.price = mul_decimal_step(r, tick);
      point.trigger = FillTrigger::Limit;
      return point;
    }
  }
  FillPoint reached = level_reach_point(candle, l, buy, from);
  if (!reached.reached()) return std::nullopt;
  reached.trigger = FillTrigger::Limit;
  return reached;
}

}  // namespace

FillPoint fill_point_for(const StrategyState& state, const StrategyOrder& order, const Candle& candle,
                         TradeDirection direction, const std::optional<FillPoint>& from) {
  // An order without prices is a market fill, but one that still carries trade-relative levels has
  // to wait until they become prices.
  if (!order.stop && !order.limit && !order.planned_fill)
    return has_trade_levels(order) ? FillPoint::not_reached() : FillPoint::at_open(candle.open);

  // Candidates in the order that wins a tie: stop, limit, planned.
  std::optional<FillPoint> candidates[3];
  if (order.stop) {
    candidates[0] = stop_candidate(state, order, candle, direction, from);
    if (order.limit && !order.is_exit()) {  // a stop-limit order: the stop only arms the limit
      if (!candidates[0]) return FillPoint::not_reached();
      candidates[0]->trigger = FillTrigger::StopLimit;
      return *candidates[0];
    }
  }
  if (order.limit) candidates[1] = limit_candidate(state, order, candle, direction, from);
  // A plan made earlier may lie behind the last fill, and then it cannot be used.
  if (order.planned_fill && (!from || compare_fill_points(*order.planned_fill, *from) >= 0)) {
    candidates[2] = *order.planned_fill;
    candidates[2]->trigger = FillTrigger::Planned;
  }
  std::optional<FillPoint> best;
  // A tie needs equal segment, fraction and price; at one place on the path the lower price wins.
  for (const auto& c : candidates)
    if (c && (!best || compare_fill_points(*c, *best) < 0)) best = c;
  return best ? *best : FillPoint::not_reached();
}

namespace {

// The open trade an exit applies to, or none.
const OpenTrade* exit_trade(const StrategyState& state, const StrategyOrder& exit) {
  const auto& trades = state.open_trades;
  if (exit.linked_entry_seq) {
    if (const OpenTrade* t = trade_with_entry_seq(state, *exit.linked_entry_seq)) return t;
  } else if (!exit.action.from_entry) {
    if (!trades.empty()) return &trades.front();
  } else {
    for (const OpenTrade& t : trades)
      if (t.entry_id == *exit.action.from_entry && t.order_created_at <= exit.created_at) return &t;
  }
  // A sized FIFO exit may outlive its own trade. It then takes the first open trade on its
  // recorded side, also when a linked trade is gone.
  if (state.settings.close_entries_rule == CloseEntriesRule::Fifo && exit.qty &&
      exit.position_side != kNoPositionSide) {
    for (const OpenTrade& t : trades)
      if (static_cast<std::uint8_t>(t.direction) == exit.position_side) return &t;
  }
  return nullptr;
}

FillPoint market_close_point(const StrategyState& state, const Candle& candle, const OpenTrade* trade) {
  FillPoint point = FillPoint::at_open(candle.open);
  // With no open trade there is no side to round for, so the plain open is returned.
  return trade ? round_order_price(state, point, trade->direction, true) : point;
}

}  // namespace

FillPoint order_fill_point(const StrategyState& state, const StrategyOrder& order, const Candle& candle) {
  const auto& trades = state.open_trades;
  switch (order.kind()) {
    case OrderKind::Entry:
    case OrderKind::Order: {
      // No `from` is given, so the search covers the whole path from the open.
      FillPoint point = fill_point_for(state, order, candle, order.action.direction, std::nullopt);
      return point.reached() ? round_order_price(state, point, order.action.direction, false) : point;
    }
    case OrderKind::CloseAll:
      return market_close_point(state, candle, trades.empty() ? nullptr : &trades.front());
    case OrderKind::Close: {
      // The front trade is the fallback when no open trade carries the close's id.
      const OpenTrade* trade = trades.empty() ? nullptr : &trades.front();
      for (const OpenTrade& t : trades)
        if (t.entry_id == order.action.id) {
          trade = &t;
          break;
        }
      return market_close_point(state, candle, trade);
    }
    case OrderKind::Exit: {
      const OpenTrade* trade = exit_trade(state, order);
      if (!trade) return FillPoint::not_reached();
      FillPoint point = fill_point_for(state, order, candle, trade->direction, std::nullopt);
      return point.reached() ? round_order_price(state, point, trade->direction, true) : point;
    }
  }
  return FillPoint::not_reached();
}

std::vector<FillCandidate> collect_fill_candidates(const StrategyState& state,
                                                   std::vector<std::pair<std::uint64_t, StrategyOrder>> orders,
                                                   const Candle& candle) {
  std::vector<FillCandidate> candidates;
  candidates.reserve(orders.size());
  for (auto& [queue_index, order] : orders) {
    // Computed before the order is moved into its candidate. Orders that are not reached are
    // collected too, so the result has one candidate for each order, in the order given.
    FillPoint point = order_fill_point(state, order, candle);
    candidates.push_back(FillCandidate{point, queue_index, std::move(order)});
  }
  return candidates;
}

}  // namespace duru
