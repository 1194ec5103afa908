// Commission, closed-trade records, closes and fill events.
#include "strategy/trade_bookkeeping.hpp"

#include <algorithm>
#include <cmath>

#include "strategy/equity_terms.hpp"
#include "support/huge_pages.hpp"

namespace duru {

// Turns fills into changes of the strategy state: open trades shrink or vanish, closed records are
// appended and entry fills are used up. Both closing loops pick the quantities and hand each piece
// to close_trade_piece, which settles the commission, writes the record and then lowers the trade.
// Only after the loop is the total closed taken from the fill events. With a commission in cash
// per order each piece first carries the full value, so split_order_commission has to run after
// the closes and the opening of the same fill.
bool close_trade_piece(StrategyState& state, std::size_t index, double o, double price, const std::string& exit_id,
                     const std::optional<std::string>& exit_comment, std::uint64_t fill_seq, double& running) {
  OpenTrade& t = state.open_trades[index];
  // The piece takes its part of the entry commission still uncharged. With a basis of 10, a
  // commission of 5 and 4 closed, it takes 2 and leaves 3 on a basis of 6, so later pieces pay at
  // the same rate.
  const double w =
      t.commission_basis_qty > kQuantityEpsilon ? std::min(1.0, o / t.commission_basis_qty) * t.entry_commission : 0.0;
  const double j = fill_commission(state, o, price);
  const double gross = trade_unit_profit(t, price, 1.0) * o * state.bar_fx_rate;
  const double profit = gross - (w + j);
  running += w + profit;
  // Has to come before the basis and commission are lowered, because record_closed_trade works out
  // the same entry share again from those two fields.
  record_closed_trade(state, t, price, o, profit, j + w, running, exit_id, exit_comment, fill_seq);
  t.commission_basis_qty = std::max(0.0, t.commission_basis_qty - o);
  t.entry_commission = std::max(0.0, t.entry_commission - w);
  t.qty -= o;
  // A remainder of 1e-9 or less counts as closed, so the trade is erased and any reference to it
  // or to a later trade becomes invalid.
  if (t.qty > kQuantityEpsilon) return true;
  state.open_trades.erase(state.open_trades.begin() + static_cast<std::ptrdiff_t>(index));
  return false;
}

namespace {

// Takes `c` from the fill events: first those of `filter`, then any, in list order; spent events go.
void consume_fill_events(StrategyState& state, double c, const std::optional<std::string>& filter,
                         std::optional<std::uint64_t> seq_limit) {
  // The negated comparison also turns away a NaN quantity.
  if (state.settings.close_entries_rule != CloseEntriesRule::Fifo || !(c > kQuantityEpsilon)) return;
  auto take = [&](StrategyFillEvent& e) {
    double d = std::min(e.remaining_qty, c);
    e.remaining_qty -= d;
    c -= d;
  };
  auto within = [&](const StrategyFillEvent& e) { return !seq_limit || e.fill_seq <= *seq_limit; };
  // Events of the filter go first, and what they can't cover falls to the others in list order.
  // Taking 5 with filter A from B 4 and A 3 empties A, then takes 2 from B.
  if (filter) {
    for (StrategyFillEvent& e : state.fill_events) {
      if (!(c > kQuantityEpsilon)) break;
      if (e.entry_id == *filter && within(e)) take(e);
    }
  }
  for (StrategyFillEvent& e : state.fill_events) {
    if (!(c > kQuantityEpsilon)) break;
    if (within(e)) take(e);
  }
  std::erase_if(state.fill_events, [](const StrategyFillEvent& e) { return e.remaining_qty <= kQuantityEpsilon; });
}

}  // namespace

double fill_commission(const StrategyState& state, double qty, double price) {
  const double v = state.settings.commission_value;
  switch (state.settings.commission_type) {
    case CommissionType::Percent:
      // The price is converted at the bar's FX rate; the two cash types below are used as they
      // stand. At 0.1 percent, 20 units at 50 with a rate of 1 cost 1.
      return v / 100 * price * qty * state.bar_fx_rate;
    case CommissionType::CashPerContract:
      return v * qty;
    case CommissionType::CashPerOrder:
      return v;
  }
  return 0;
}

void record_fill_event(StrategyState& state, const std::string& entry_id, TradeDirection direction, double qty,
                       std::uint64_t fill_seq) {
  if (state.settings.close_entries_rule == CloseEntriesRule::Any) return;
  state.fill_events.push_back(StrategyFillEvent{entry_id, fill_seq, qty, qty, direction});
}

void record_closed_trade(StrategyState& state, const OpenTrade& trade, double exit_price, double qty,
                         double profit, double commission, double cumulative_profit,
                         const std::optional<std::string>& exit_id, const std::optional<std::string>& exit_comment,
                         std::uint64_t exit_fill_seq) {
  if (!(qty > 0)) return;
  if (qty <= kQuantityEpsilon && !state.live_mode) return;
  state.closed_profits.push_back(profit);
  // The exit price counts towards the excursion too, so a trade closed before any excursion was
  // noted still gets one. The change is made on a copy, leaving the open trade's own excursion
  // alone, and a profit that isn't finite is left out.
  const double u = trade_unit_profit(trade, exit_price, state.bar_fx_rate);
  std::optional<TradeExcursion> excursion = trade.excursion;
  if (std::isfinite(u)) {
    if (excursion)
      excursion = TradeExcursion{std::max(excursion->best_unit_profit, u), std::min(excursion->worst_unit_profit, u)};
    else
      excursion = TradeExcursion{u, u};
  }
  const double share = trade.commission_basis_qty > kQuantityEpsilon
                           ? std::min(1.0, qty / trade.commission_basis_qty) * trade.entry_commission
                           : 0.0;
  ClosedTrade c;
  c.entry_id = trade.entry_id;
  c.entry_comment = trade.entry_comment;
  c.exit_id = exit_id;
  c.exit_comment = exit_comment;
  c.entry_fill_seq = trade.fill_seq;
  c.exit_fill_seq = exit_fill_seq;
  c.entry_time = trade.entry_time;
  c.entry_bar_index = trade.entry_bar_index;
  c.exit_time = state.bar_time;
  c.exit_bar_index = state.bar_index;
  c.entry_price = trade.entry_price;
  c.entry_fx_rate = trade.entry_fx_rate;
  c.exit_price = exit_price;
  c.size = trade.direction == TradeDirection::Long ? qty : -qty;
  c.profit = profit;
  c.cumulative_profit = cumulative_profit;
  c.commission = commission;
  c.entry_commission_share = share;
  if (excursion) {
    // Both figures include the entry share and never drop below zero. With 2 units, a best of 3, a
    // worst of -2 and a share of 1, the run-up is 2 x 3 - 1 = 5 and the drawdown 1 + 2 x 2 = 5.
    c.max_runup = std::max(0.0, excursion->best_unit_profit * qty - share);
    c.max_drawdown = std::max(0.0, share - qty * excursion->worst_unit_profit);
  }
  c.direction = trade.direction;
  make_room_on_huge_pages(state.closed_trades);
  state.closed_trades.push_back(std::move(c));
}

void close_trades_fraction(StrategyState& state, double price, const std::optional<std::string>& entry_filter,
                           std::optional<std::int64_t> created_limit, double fraction, const std::string& exit_id,
                           const std::optional<std::string>& exit_comment, std::uint64_t fill_seq) {
  const double f = std::min(fraction, 1.0);
  // Stops on a zero, negative or NaN fraction; std::min passes a NaN first argument through.
  if (!(f > 0)) return;
  double running = closed_profit_sum(state);
  double total = 0;
  for (std::size_t i = 0; i < state.open_trades.size();) {
    OpenTrade& t = state.open_trades[i];
    const bool takes_part = (!entry_filter || t.entry_id == *entry_filter) &&
                            (!created_limit || t.order_created_at <= *created_limit);
    // The fraction applies to each trade's present quantity, so 0.5 of trades of 4 and 2 closes 2
    // and 1.
    const double o = std::clamp(f * t.qty, 0.0, std::max(t.qty, 0.0));
    if (!takes_part || !(o > 0)) {
      ++i;
      continue;
    }
    t.closed_by_order = true;
    total += o;
    // The index moves on only if the trade stays; after an erase the next trade already sits at
    // this index.
    if (close_trade_piece(state, i, o, price, exit_id, exit_comment, fill_seq, running)) ++i;
  }
  consume_fill_events(state, total, entry_filter, std::nullopt);
}

void close_trades_fifo(StrategyState& state, double price, double qty, const std::string& exit_id,
                       const std::optional<std::string>& exit_comment, std::uint64_t fill_seq,
                       const std::optional<std::string>& event_filter, std::optional<std::uint64_t> seq_limit,
                       bool margin_call) {
  if (!(qty > kQuantityEpsilon)) return;
  double running = closed_profit_sum(state);
  double a = qty, total = 0;
  for (std::size_t i = 0; i < state.open_trades.size();) {
    OpenTrade& t = state.open_trades[i];
    // Closing 5 from trades of 3 and 4 takes 3, then 2. Once nothing is left to close, this gives
    // 0 and the remaining trades are passed over.
    const double o = std::min(t.qty, a);
    if ((seq_limit && t.fill_seq > *seq_limit) || !(o > 0)) {
      ++i;
      continue;
    }
    // Must be set before the close, which may erase the trade. The mark stays on a partly closed
    // trade, so a later margin call on its entry bar no longer adds to the counter.
    if (!margin_call)
      t.closed_by_order = true;
    else if (t.entry_bar_index == state.bar_index && !t.closed_by_order)
      t.margin_call_qty_on_entry_bar += o;
    a -= o;
    total += o;
    if (close_trade_piece(state, i, o, price, exit_id, exit_comment, fill_seq, running)) ++i;
  }
  // Passes what was really closed, which is less than the request when the eligible trades run
  // out.
  consume_fill_events(state, total, event_filter, seq_limit);
}

void split_order_commission(StrategyState& state, std::size_t first_closed, std::uint64_t fill_seq) {
  if (state.settings.commission_type != CommissionType::CashPerOrder) return;
  const double v = state.settings.commission_value;
  double total = 0;
  // Sizes are negative for short trades, hence the absolute value.
  for (std::size_t k = first_closed; k < state.closed_trades.size(); ++k) total += std::fabs(state.closed_trades[k].size);
  for (const OpenTrade& t : state.open_trades)
    if (t.fill_seq == fill_seq) total += t.qty;
  if (!(total > 0)) return;
  double r = 0;
  for (std::size_t k = first_closed; k < state.closed_trades.size(); ++k) {
    ClosedTrade& c = state.closed_trades[k];
    // Replaces the full exit commission with a share by quantity and keeps the entry share. With a
    // value of 6, 2 closed and 1 opened, the closed trade pays 4 and its profit rises by 2; the
    // new trade pays 2.
    const double commission = std::fabs(c.size) * v / total + c.entry_commission_share;
    const double delta = c.commission - commission;
    c.commission = commission;
    c.profit += delta;
    correct_closed_profit(state, k, delta);
    // Cumulative profits build on one another, so each record takes its own correction plus those
    // of the records before it.
    r += delta;
    c.cumulative_profit += r;
  }
  for (OpenTrade& t : state.open_trades)
    if (t.fill_seq == fill_seq) t.entry_commission = t.qty * v / total;
}

void open_new_trade(StrategyState& state, double price, const std::string& entry_id, TradeDirection direction,
                    double qty, std::uint64_t fill_seq, std::int64_t created_at,
                    const std::optional<std::string>& comment) {
  OpenTrade t;
  t.entry_id = entry_id;
  t.entry_comment = comment;
  t.order_created_at = created_at;
  t.fill_seq = fill_seq;
  t.entry_time = state.bar_time;
  t.entry_bar_index = state.bar_index;
  t.entry_path_point = state.path_point;
  t.entry_price = price;
  t.entry_fx_rate = state.bar_fx_rate;
  // All three start equal, but closes lower only the open quantity and the commission basis.
  t.commission_basis_qty = t.initial_qty = t.qty = qty;
  t.entry_commission = fill_commission(state, qty, price);
  t.direction = direction;
  state.open_trades.push_back(std::move(t));
}

}  // namespace duru
