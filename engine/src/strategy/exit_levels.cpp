// Exit levels, trailing stops and orphaned exits.
#include "strategy/exit_levels.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "strategy/intrabar_path.hpp"

namespace duru {

namespace {

// The trailing walk for a long trade. A short trade runs the same walk on negated prices, which turns
// rising into falling, max into min and X - o into X + o.
struct TrailWalk {
  std::array<double, 4> path;  // corner points, negated for a short trade
  std::optional<double> activation;
  double offset = 0;
  std::optional<double> extreme;
  bool version4 = false;
};

struct TrailResult {
  std::optional<FillPoint> planned;  // on the walk's own (possibly negated) prices
  std::optional<double> extreme;
};

TrailResult walk_trail(TrailWalk w) {
  const auto& p = w.path;
  double open = p[0];
  std::optional<double> x = w.extreme;
  std::optional<double> a = w.activation;
  auto at_open = [&] { return TrailResult{FillPoint{0, 0, open, FillTrigger::Stop}, x}; };
  if (x) {
    if (open <= *x - w.offset) return at_open();
    if (w.version4) x = std::max(*x, open);
  } else if (!a || open >= *a) {
    if (w.offset == 0) return at_open();
    x = open;
  } else if (w.offset == 0) {  // the trail starts and fills where the price first rises to the activation
    for (std::uint64_t s = 0; s < 3; ++s) {
      double from = p[s], to = p[s + 1];
      if (from < *a && *a <= to) return {FillPoint{s, (*a - from) / (to - from), *a, FillTrigger::Stop}, x};
    }
    return {std::nullopt, x};
  }
  for (std::uint64_t s = 0; s < 3; ++s) {
    double from = p[s], to = p[s + 1];
    if (!x) {
      if (from < *a && *a <= to) x = to;
    } else if (to > from) {
      x = std::max(*x, to);
    } else if (to < from) {
      double k = *x - w.offset;
      if (to <= k && k <= from) return {FillPoint{s, (from - k) / (from - to), k, FillTrigger::Stop}, x};
    }
  }
  return {std::nullopt, x};
}

std::optional<double> negated(const std::optional<double>& v) {
  return v ? std::optional<double>(-*v) : std::nullopt;
}

}  // namespace

void update_exit_levels(const StrategyState& state, StrategyOrder& order, const Candle& candle) {
  if (!order.is_exit()) return;
  order.planned_fill.reset();
  order.stop = order.exit_stop;

  const OpenTrade* trade = nullptr;
  for (const OpenTrade& t : state.open_trades)
    if (!order.action.from_entry || t.entry_id == *order.action.from_entry) {
      trade = &t;
      break;
    }
  if (!trade) return;
  order.trail_trade_key = trade->fill_seq;
  double entry = trade->entry_price;
  bool long_trade = trade->direction == TradeDirection::Long;
  double tick = state.symbol.exit_level_tick();
  bool v6 = state.duru_version.value_or(1) > 5;
  // A distance in ticks from the entry, in the trade's favour (+) or against it (-).
  auto from_entry = [&](double ticks, int favour) {
    return long_trade == (favour > 0) ? entry + ticks * tick : entry - ticks * tick;
  };
  // The nearer to the entry of two levels on the favourable (+) or unfavourable (-) side.
  auto nearer = [&](double a, double b, int favour) {
    return long_trade == (favour > 0) ? std::min(a, b) : std::max(a, b);
  };

  if (order.profit && (!order.limit || v6)) {
    double p = from_entry(*order.profit, +1);
    order.limit = order.limit ? nearer(*order.limit, p, +1) : p;
  }
  if (order.loss && (!order.stop || v6)) {
    double p = from_entry(*order.loss, -1);
    order.stop = order.stop ? nearer(*order.stop, p, -1) : p;
  }

  if (!order.trail_points && !order.trail_offset && !order.trail_price) return;
  std::optional<double> activation;
  if (order.trail_points) {
    activation = from_entry(*order.trail_points, +1);
    if (order.trail_price) activation = v6 ? nearer(*activation, *order.trail_price, +1) : *order.trail_price;
  } else {
    activation = order.trail_price;
  }
  order.trail_stop = activation;
  double offset = order.trail_offset ? *order.trail_offset * tick : 0;
  if (trade->entry_bar_index == state.bar_index && order.created_at == candle.time) return;

  TrailWalk walk{intrabar_path(candle), activation, offset, order.trail_extreme, state.duru_version == 4};
  if (!long_trade) {
    for (double& v : walk.path) v = -v;
    walk.activation = negated(walk.activation);
    walk.extreme = negated(walk.extreme);
  }
  TrailResult result = walk_trail(walk);
  if (result.planned) {
    if (!long_trade) result.planned->price = -result.planned->price;
    order.planned_fill = result.planned;
  } else {
    order.trail_extreme = long_trade ? result.extreme : negated(result.extreme);
  }
}

void drop_orphan_exits(const StrategyState& state, std::vector<StrategyOrder>& orders) {
  std::vector<std::uint64_t> pending_entries;
  for (const StrategyOrder& o : orders)
    if (o.kind() == OrderKind::Entry && o.entry_seq) pending_entries.push_back(*o.entry_seq);
  auto orphan = [&](const StrategyOrder& o) {
    if (!o.linked_entry_seq || o.qty) return false;
    std::uint64_t seq = *o.linked_entry_seq;
    if (o.is_exit() && o.action.from_entry &&
        std::find(pending_entries.begin(), pending_entries.end(), seq) != pending_entries.end())
      return false;
    for (const OpenTrade& t : state.open_trades)
      if (t.entry_seq == seq) return false;
    return true;
  };
  orders.erase(std::remove_if(orders.begin(), orders.end(), orphan), orders.end());
}

}  // namespace duru
