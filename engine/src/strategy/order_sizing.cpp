// Default order sizes, contract-step rounding and exit quantities.
#include "strategy/order_sizing.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "strategy/equity_terms.hpp"
#include "strategy/fill_point.hpp"
#include "strategy/order_prices.hpp"

namespace duru {

// Works out how many contracts an order trades, at two moments: when it is queued and when it
// fills. Entries get a size from cash or equity divided by a price. Exits first measure the open
// quantity they cover, then subtract what competing exits claim through exit_reserved_qty and
// remaining_after_reserved, and take the smaller of their own wish and the rest. The functions
// read the strategy state without changing it, and the exit sizes they return pass through this
// rounding to the contract step.
double floor_to_mincontract(const StrategyState& state, double q) {
  if (!(q > 0) || !std::isfinite(q)) return q;
  double m = state.symbol.contract_step();
  double b = q / m;
  // The quotient can fall just short of a whole number: 0.3 / 0.1 gives 2.9999999999999996, and
  // flooring that would lose a whole step. Inside the tolerance q itself is returned, not a
  // recomputed product.
  if (std::fabs(b - std::round(b)) <= std::max(b, 1.0) * 2.220446049250313e-16 * 8) return q;
  return m * std::floor(b);
}

namespace {

// The price with a percent commission added, which percent-of-equity sizing pays on top of the price.
double price_with_commission(const StrategyState& state, double price) {
  if (state.settings.commission_type != CommissionType::Percent) return price;
  // A negative commission counts as zero, so it cannot enlarge the order. With 0.1 percent a price
  // of 100 becomes 100.1.
  return price * (1 + std::max(state.settings.commission_value, 0.0) / 100);
}

}  // namespace

double default_order_quantity(const StrategyState& state, double price) {
  double v = std::max(state.settings.default_qty_value, 0.0);
  // The negated comparison also catches a NaN price. The setting's raw value is then returned
  // whatever its type, so nothing is divided by zero.
  if (!(price > 0)) return v;
  switch (state.settings.default_qty_type) {
    case QuantityType::Fixed:
      return v;
    case QuantityType::Cash:
      return v / (price * state.bar_fx_rate);
    case QuantityType::PercentOfEquity:
      // With 10 percent, equity 10000, price 100 and rate 1 this gives 10 contracts, or about 9.99
      // when a commission of 0.1 percent is included.
      return v / 100 * equity_with_open_profit(state, price) /
             (state.bar_fx_rate * price_with_commission(state, price));
  }
  return v;
}

OrderQty queue_default_quantity(const StrategyState& state, const Value& direction, std::optional<double> stop,
                                std::optional<double> limit, double close) {
  if (state.settings.default_qty_type == QuantityType::Fixed || !std::isfinite(close)) return OrderQty::Default();
  double c = close;
  double expected = c;
  // A direction that is not a direction value leaves the close as the expected price, unless both
  // stop and limit are given.
  if (direction.is(ValueKind::Direction)) {
    TradeDirection d = direction.direction();
    bool long_side = d == TradeDirection::Long;
    if (!stop && limit) {
      // A limit the market has already passed fills at the close: for a long with close 100, a
      // limit of 95 expects 95 and a limit of 105 expects 100.
      expected = long_side ? std::min(c, *limit) : std::max(c, *limit);  // c when the limit is NaN
    } else if (!stop && !limit) {
      expected = round_order_price(state, FillPoint::at_open(c), d, false).price;
    } else if (stop && !limit) {
      // A long stop at 105 with close 100 expects 105, one at 95 is already reached and expects
      // 100. The Stop trigger adds slippage without snapping the price to the tick.
      FillPoint reached{0, 0, long_side ? std::max(c, *stop) : std::min(c, *stop), FillTrigger::Stop};
      expected = round_order_price(state, reached, d, false).price;
    }
  }
  if (stop && limit) expected = *limit;
  // An expected price that is not a positive finite number (a stop-limit whose limit is 0, negative or NaN, a
  // missing FX rate) sizes nothing now: the order is sized at its fill, never with an infinite, negative or
  // NaN quantity.
  const double per_unit = expected * state.bar_fx_rate;
  if (!(per_unit > 0) || !std::isfinite(per_unit)) return OrderQty::Default();
  double v = std::max(state.settings.default_qty_value, 0.0);
  if (state.settings.default_qty_type == QuantityType::Cash) return OrderQty::Fixed(v / per_unit);
  // Equity is valued at the close, while the contracts are paid for at the expected price, so the
  // two prices differ for limit and stop orders.
  double r = v * equity_with_open_profit(state, c) / 100;
  return OrderQty::Fixed(r / (price_with_commission(state, expected) * state.bar_fx_rate));
}

namespace {

// The time test keeps an exit away from trades whose entry was ordered after the exit, even when
// the id is the same.
bool issued_for(const OpenTrade& t, std::string_view from_entry, std::int64_t time) {
  return t.entry_id == from_entry && t.order_created_at <= time;
}

bool exit_with_from_entry(const StrategyOrder& o) { return o.is_exit() && o.action.from_entry.has_value(); }

}  // namespace

double exit_covered_quantity(const StrategyState& state, const StrategyOrder& order) {
  if (order.qty) return *order.qty;
  double sum = -0.0;
  if (state.open_trades.empty()) return 0;
  for (const OpenTrade& t : state.open_trades) {
    // A link to one entry takes precedence over the id, so other trades with that id are left out.
    // Without a link or a from_entry the whole position is covered.
    bool covered = order.linked_entry_seq    ? t.entry_seq == order.linked_entry_seq
                   : !exit_with_from_entry(order) ? true
                                              : issued_for(t, *order.action.from_entry, order.created_at);
    if (covered) sum += t.qty;
  }
  return sum;
}

double exit_reserved_qty(const StrategyState& state, const StrategyOrder& order) {
  if (order.qty) return floor_to_mincontract(state, *order.qty);
  double a = exit_covered_quantity(state, order);
  if (!(a > 0)) return 0;
  if (!order.qty_percent) return floor_to_mincontract(state, a);
  double base = a;
  // Under FIFO the percentage refers to the quantity at entry, not to what is left: 50 percent of
  // a trade that began with 10 and still holds 6 claims 5, not 3.
  if (exit_with_from_entry(order) && state.settings.close_entries_rule == CloseEntriesRule::Fifo) {
    base = -0.0;
    for (const OpenTrade& t : state.open_trades) {
      bool counted = order.linked_entry_seq ? t.entry_seq == order.linked_entry_seq
                                            : issued_for(t, *order.action.from_entry, order.created_at);
      if (counted) base += t.initial_qty;
    }
  }
  double share = std::min(1.0, std::max(0.0, *order.qty_percent / 100));
  return floor_to_mincontract(state, share * base);
}

namespace {

// The whole number of lots in x, when x is within one unit of the last place of that many lots.
std::optional<std::uint64_t> exact_lots(double x, double lot) {
  if (!std::isfinite(x) || x < 0) return std::nullopt;
  double ratio = x / lot;
  if (!(ratio >= 0 && ratio <= 4294967296.0)) return std::nullopt;
  double n = std::round(ratio);
  std::int64_t bx = std::bit_cast<std::int64_t>(x);
  // Neighbouring doubles of the same sign have bit patterns that differ by one as integers, so the
  // difference counts units of the last place.
  std::int64_t bn = std::bit_cast<std::int64_t>(lot * n);
  if (bx - bn > 1 || bn - bx > 1) return std::nullopt;
  return static_cast<std::uint64_t>(n);
}

}  // namespace

double remaining_after_reserved(const StrategyState& state, double open, std::span<const double> claims) {
  double claimed = 0;
  for (double c : claims) claimed += c;
  double r = std::fmax(open - claimed, 0.0);  // a NaN claim leaves nothing rather than NaN
  std::optional<double> lot = state.symbol.lot_step();
  if (!lot) return r;
  // Counting in lots removes subtraction noise: 0.3 - 0.1 gives 0.19999999999999998, but 3 lots
  // less 1 lot of 0.1 gives 0.2. Without this, rounding down later could cost a lot.
  std::optional<std::uint64_t> open_lots = exact_lots(open, *lot);
  if (!open_lots) return r;
  std::uint64_t claimed_lots = 0;
  for (double c : claims) {
    std::optional<std::uint64_t> n = exact_lots(c, *lot);
    // One claim that is not a whole number of lots, or a sum that overflows, falls back to the
    // plain difference for the entire result.
    if (!n || __builtin_add_overflow(claimed_lots, *n, &claimed_lots)) return r;
  }
  // The comparison comes first because the counts are unsigned and a negative difference would
  // wrap to a huge number.
  std::uint64_t lots = *open_lots > claimed_lots ? *open_lots - claimed_lots : 0;
  return std::max(r, *lot * static_cast<double>(lots));
}

double clamp_reused_qty(const StrategyState& state, double reused, double available) {
  double m = state.symbol.contract_step();
  double a = reused, b = available;
  bool finite = std::isfinite(m) && std::isfinite(a) && std::isfinite(b);
  double k = finite ? std::round(b / m) : 0;
  // The excess is tolerated only when the reused quantity is the very next double above the
  // available one and that one is a whole number of steps. Otherwise the smaller wins: 5 reused
  // with 3 available gives 3.
  bool keep = finite && a == std::nextafter(b, INFINITY) && b == k * m && k >= 1 && k <= 4294967296.0 && 0 < b &&
              b < a && a - b <= m * 9.5367431640625e-7;
  if (!keep) a = std::min(a, b);  // a when b is NaN
  return floor_to_mincontract(state, a);
}

double exit_fill_quantity(const StrategyState& state, const StrategyOrder& order,
                          std::span<const FillCandidate> due_exits, std::uint64_t queue_index) {
  if (order.qty) {
    double q = *order.qty;
    if (!order.fill_event_seqs || !exit_with_from_entry(order)) return floor_to_mincontract(state, q);
    const std::string& from = *order.action.from_entry;
    const std::vector<std::uint64_t>& seqs = *order.fill_event_seqs;
    auto listed = [&](std::uint64_t seq) { return std::find(seqs.begin(), seqs.end(), seq) != seqs.end(); };
    // A matching trade that was not listed when the exit was queued means the position has grown
    // since, so the queued quantity stands and is not cut to the listed fills.
    for (const OpenTrade& t : state.open_trades)
      if (issued_for(t, from, order.created_at) && !listed(t.fill_seq)) return floor_to_mincontract(state, q);
    double remaining = -0.0;
    for (const StrategyFillEvent& e : state.fill_events)
      if (e.entry_id == from && listed(e.fill_seq)) remaining += e.remaining_qty;
    // With 5 queued and only 3 remaining in the listed fills, the exit trades 3.
    return clamp_reused_qty(state, q, remaining);
  }
  double covered = exit_covered_quantity(state, order);
  if (!(covered > 0)) return 0;
  double claim = exit_reserved_qty(state, order);
  std::vector<double> claims;
  for (const FillCandidate& due : due_exits) {
    const StrategyOrder& other = due.order;
    // Only exits with a smaller queue index count, so two exits of 6 over a position of 10 get 6
    // and then 4. An exit without from_entry competes with those of every entry.
    if (due.queue_index >= queue_index || !other.is_exit()) continue;
    if (!other.action.from_entry || !order.action.from_entry || other.action.from_entry == order.action.from_entry)
      claims.push_back(exit_reserved_qty(state, other));
  }
  double left = remaining_after_reserved(state, covered, claims);
  return floor_to_mincontract(state, std::min(claim, left));  // the claim when what is left is NaN
}

const OpenTrade* next_trade_with_id(const StrategyState& state, std::string_view from_entry, std::int64_t time) {
  const OpenTrade* found = nullptr;
  for (const OpenTrade& t : state.open_trades) {
    if (!issued_for(t, from_entry, time)) continue;
    // A second matching trade makes the choice ambiguous, and no trade is returned.
    if (found) return nullptr;
    found = &t;
  }
  if (found && found->entry_bar_index == state.bar_index && found->margin_call_qty_on_entry_bar > 0 &&
      !found->closed_by_order)
    return found;
  return nullptr;
}

bool same_trade_sequence(const StrategyState& state, const std::vector<std::uint64_t>& seqs,
                         std::string_view from_entry, std::int64_t time) {
  std::size_t i = 0;
  for (const OpenTrade& t : state.open_trades) {
    if (!issued_for(t, from_entry, time)) continue;
    if (i == seqs.size() || seqs[i] != t.fill_seq) return false;
    ++i;
  }
  // Sequences left over at the end mean that a listed trade is no longer open.
  return i == seqs.size();
}

double open_quantity_for_entry(const StrategyState& state, std::string_view exit_id, std::string_view from_entry,
                               std::optional<double> qty, std::optional<double> qty_percent, std::int64_t time) {
  if (state.open_trades.empty()) return 0;
  double open = -0.0;
  double initial = -0.0;
  for (const OpenTrade& t : state.open_trades)
    if (issued_for(t, from_entry, time)) {
      open += t.qty;
      initial += t.initial_qty;
    }
  if (!(open > kQuantityEpsilon)) return 0;

  // An unchanged percentage exit re-issued over the same trades reuses the quantity it was given before.
  std::optional<double> reused;
  if (!qty && qty_percent) {
    for (const StrategyOrder& p : state.pending_orders) {
      if (p.is_exit() && p.id == exit_id && p.action.from_entry == from_entry && !p.explicit_qty &&
          p.qty_percent == qty_percent && p.open_trade_seqs &&
          same_trade_sequence(state, *p.open_trade_seqs, from_entry, time)) {
        // A pending order without a quantity leaves this empty, and the size is then computed
        // afresh below.
        reused = p.qty;
        break;
      }
    }
  }

  double base = open;
  if (state.duru_version == 6) {
    bool same_id_pending = std::any_of(state.pending_orders.begin(), state.pending_orders.end(),
                                       [&](const StrategyOrder& p) { return p.is_exit() && p.id == exit_id; });
    // The initial quantity replaces the open one only on the first issue of this exit id and only
    // when orders are handled neither on the close nor after fills.
    if (!state.settings.process_orders_on_close && !state.settings.calc_on_order_fills && !same_id_pending)
      if (const OpenTrade* t = next_trade_with_id(state, from_entry, time)) base = t->initial_qty;
  } else if (state.duru_version == 5) {
    // With 10 entered and 6 left, 50 percent asks for 5 in version 5; in version 6 it normally
    // asks for 3.
    base = initial;
  }

  double requested = qty           ? std::min(*qty, open)  // qty when the open quantity is NaN
                     : reused      ? *reused
                     : qty_percent ? std::min(1.0, std::max(0.0, *qty_percent / 100)) * base
                                   : open;

  std::vector<double> claims;
  // The pending exit with the same id makes no claim, since the order being sized is going to
  // replace it.
  for (const StrategyOrder& p : state.pending_orders)
    if (p.is_exit() && p.id != exit_id && (!p.action.from_entry || *p.action.from_entry == from_entry))
      claims.push_back(exit_reserved_qty(state, p));
  double left = remaining_after_reserved(state, open, claims);
  if (reused) return clamp_reused_qty(state, *reused, left);
  // Both roundings matter: at step 1 a request of 3.7 becomes 3, and if 2.5 is left, the result is
  // 2.
  return floor_to_mincontract(state, std::min(floor_to_mincontract(state, requested), left));
}

}  // namespace duru
