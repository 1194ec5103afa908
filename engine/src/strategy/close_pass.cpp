// The close pass. Every fill is priced on the close bar (a candle whose four prices are the close), so all
// fills of the pass happen at the close before rounding and slippage.
#include "strategy/close_pass.hpp"

#include <cmath>
#include <cstdio>
#include <string>

#include "strategy/equity_trackers.hpp"
#include "strategy/exit_levels.hpp"
#include "strategy/fill_candidate_order.hpp"
#include "strategy/fill_handlers.hpp"
#include "strategy/fill_points.hpp"
#include "strategy/order_pass.hpp"
#include "strategy/order_prices.hpp"
#include "strategy/order_sizing.hpp"
#include "strategy/order_statements.hpp"
#include "strategy/position_fills.hpp"
#include "strategy/trade_bookkeeping.hpp"
#include "support/env_switch.hpp"
#include "support/stable_sort.hpp"

namespace duru {

namespace {

// Fills the due pending orders at the close of one candle. apply_orders_on_close takes the queue
// out of the state, sorts it when closes follow the FIFO rule, lists the due exits, then hands
// each order to a fill helper by its kind. The helpers share one OrderPass, which carries the
// orders to keep, the entries still unfilled, the quantities filled per OCA group and the last
// fill. The flag worked out for each order decides whether equity and the daily order count are
// updated after it. The orders kept go back into the state at the end.
constexpr const char* kClosePositionExitId = "Close position order";

bool is_fifo(const StrategyState& s) { return s.settings.close_entries_rule == CloseEntriesRule::Fifo; }

std::optional<TradeDirection> first_direction(const StrategyState& s) {
  if (s.open_trades.empty()) return std::nullopt;
  return s.open_trades.front().direction;
}

FillPoint at_close(const Candle& bar) { return FillPoint{0, 0, bar.close, FillTrigger::Market}; }

// Entries and orders. False when the order did not reach its price (kept, no end-of-order step).
bool fill_opening_order(OrderPass& p, StrategyOrder& o) {
  StrategyState& s = p.state;
  const TradeDirection d = o.action.direction;
  FillPoint fp = fill_point_for(s, o, p.candle, d, p.last_fill);
  // Once its stop is reached the order goes on as a limit order: the trigger is recorded, the stop
  // removed and the fill point looked up again. The limit can therefore fill in this same pass,
  // and if it does not, the order is kept below with its stop already triggered.
  if (fp.trigger == FillTrigger::StopLimit) {
    o.stop_triggered = StopTriggered{p.candle.time, fp};
    o.stop.reset();
    fp = fill_point_for(s, o, p.candle, d, p.last_fill);
  }
  if (!fp.reached()) {
    p.remaining.push_back(o);
    return false;
  }
  fp = round_order_price(s, fp, d, false);
  // The number is used up even when the fill is then refused, so fill numbers can have gaps.
  const std::uint64_t seq = ++s.fill_counter;
  // A default quantity is worked out from the price after rounding, so the rounding above has to
  // come first.
  const double qty = floor_to_mincontract(s, o.action.qty.is_default ? default_order_quantity(s, fp.price)
                                                                     : o.action.qty.fixed);
  bool filled = false;
  bool reversal = false;
  if (o.kind() == OrderKind::Entry) {
    // Read before the fill, because afterwards the front trade may be the one this entry opened.
    reversal = !s.open_trades.empty() && s.open_trades.front().direction != d;
    // Erased whether or not the entry then fills, so an exit linked to it that finds no trade
    // later in the pass is no longer kept waiting.
    if (o.entry_seq) p.unfilled_entry_seqs.erase(*o.entry_seq);
    filled = fill_strategy_entry(s, fp.price, o.action.id, d, qty, seq, o.created_at, o.comment,
                                 o.action.margin_check, std::nullopt, !o.stop && !o.limit && !o.stop_triggered);
    if (filled) {
      // The trades this fill opened are found by its fill number. They are marked before the copy
      // of the open trades is refreshed.
      for (OpenTrade& t : s.open_trades)
        if (t.fill_seq == seq) t.entry_seq = o.entry_seq;
      refresh_open_trades_copy(s);
    }
  } else {
    // An order may add to, reduce, close or flip the position, so the direction is compared before
    // and after. Going from long to flat or to short counts as a reversal; starting from flat
    // never does.
    const std::optional<TradeDirection> before = first_direction(s);
    filled = fill_entry_order(s, fp.price, o.action.id, d, qty, seq, o.created_at, o.comment);
    const std::optional<TradeDirection> after = first_direction(s);
    reversal = before && (!after || *after != *before);
  }
  // A refused order is not kept, but it still takes the end-of-order step.
  if (!filled) return true;
  p.last_fill = fp;
  if (o.oca_cancel) cancel_oca_group(o, p.remaining, p.cancelled_oca_group);
  // Quantities add up per group name: fills of 2 and 3 leave 5. Orders later in the queue are
  // checked against this total when their turn comes, and the kept ones when the pass settles.
  if (std::isfinite(qty) && qty > kQuantityEpsilon && o.oca_reduce && o.oca_name) p.oca_filled[*o.oca_name] += qty;
  // Exits kept so far belonged to the position that is gone. With the set cleared, later exits
  // that find no trade are not kept for an entry either.
  if (reversal) {
    p.unfilled_entry_seqs.clear();
    std::erase_if(p.remaining, [](const StrategyOrder& r) { return r.is_exit(); });
  }
  return true;
}

// Needs at least one open trade, which the caller checks, since the front trade gives the side for
// rounding.
void fill_close_all(OrderPass& p, const StrategyOrder& o) {
  StrategyState& s = p.state;
  const std::uint64_t seq = ++s.fill_counter;
  const double price = round_order_price(s, at_close(p.candle), s.open_trades.front().direction, true).price;
  // Trades from this index on were closed by this fill, which lets the calls below tell them from
  // older ones.
  const std::size_t closed_before = s.closed_trades.size();
  close_trades_fraction(s, price, std::nullopt, std::nullopt, 1.0, kClosePositionExitId, o.comment, seq);
  if (is_fifo(s)) split_order_commission(s, closed_before, seq);
  update_equity_peak_after_closes(s, closed_before, price);
  p.last_fill = at_close(p.candle);
}

void fill_close(OrderPass& p, const StrategyOrder& o, double q) {
  StrategyState& s = p.state;
  const std::uint64_t seq = ++s.fill_counter;
  TradeDirection side = s.open_trades.front().direction;
  // The first trade with the order's entry id gives the side for rounding; without a match the
  // front trade's side stands.
  for (const OpenTrade& t : s.open_trades)
    if (t.entry_id == o.action.id) {
      side = t.direction;
      break;
    }
  const double price = round_order_price(s, at_close(p.candle), side, true).price;
  const std::size_t closed_before = s.closed_trades.size();
  fill_close_order(s, price, o.action.id, q, o, o.comment, seq);
  update_equity_peak_after_closes(s, closed_before, price);
  p.last_fill = at_close(p.candle);
}

// Exits. False when the exit was dropped or kept without reaching the close (no end-of-order step), except
// that an exit kept because its price was not reached still takes the step.
bool fill_exit(OrderPass& p, StrategyOrder& o, std::uint64_t queue_index) {
  StrategyState& s = p.state;
  const OpenTrade* trade = exit_target_trade(s, o);
  // With no trade to close, the exit is kept in two cases: its own entry is still waiting in this
  // pass, or it names no entry and the position has not gone flat. Otherwise it is dropped from
  // the due exits too.
  if (!trade) {
    if (o.action.from_entry && o.linked_entry_seq && p.unfilled_entry_seqs.contains(*o.linked_entry_seq)) {
      p.remaining.push_back(o);
    } else if (!p.went_flat && !o.action.from_entry) {
      p.remaining.push_back(o);
    } else {
      p.drop_due_exit(queue_index);
    }
    return false;
  }
  const TradeDirection side = trade->direction;
  // The quantity is worked out against the other due exits, so an exit that is filled or dropped
  // must also leave that list.
  const double q = exit_fill_quantity(s, o, p.due_exits, queue_index);
  // Written as a negation so that a NaN quantity is dropped as well.
  if (!(q > kQuantityEpsilon)) {
    p.drop_due_exit(queue_index);
    return false;
  }
  fix_fifo_exit_quantity(p, o, queue_index, q, side);
  FillPoint fp = fill_point_for(s, o, p.candle, side, p.last_fill);
  if (!fp.reached()) {
    p.remaining.push_back(o);
    return true;
  }
  fp = round_order_price(s, fp, side, true);
  const std::uint64_t seq = ++s.fill_counter;
  const std::size_t closed_before = s.closed_trades.size();
  close_for_exit(p, o, fp.price, q, fp, seq);
  update_equity_peak_after_closes(s, closed_before, fp.price);
  p.last_fill = fp;
  p.drop_due_exit(queue_index);
  // A later fill of the same exit id replaces the entry recorded here.
  if (o.id) s.filled_exit_ids[*o.id] = o.action.from_entry;
  if (o.oca_cancel) cancel_oca_group(o, p.remaining, p.cancelled_oca_group);
  return true;
}

}  // namespace

void apply_orders_on_close(StrategyState& s, const Candle& candle, bool on_close) {
  apply_orders_on_close(s, candle, on_close, env_switch_set("DURU_LOG_EXIT"));
}

void apply_orders_on_close(StrategyState& s, const Candle& candle, bool on_close, bool trace) {
  if (trace)
    std::fputs(("APPLY_ORDERS_ON_CLOSE bar=" + std::to_string(s.bar_index) +
                " pending_before_take=" + std::to_string(s.pending_orders.size()) + "\n")
                   .c_str(),
               stderr);
  if (s.pending_orders.empty()) {
    // Nothing to fill at the close.
    if (trace)
      std::fputs(("APPLY_ORDERS_ON_CLOSE_DONE bar=" + std::to_string(s.bar_index) + " remaining=0\n").c_str(),
                 stderr);
    return;
  }
  const Candle bar{candle.time, candle.close, candle.close, candle.close, candle.close, candle.volume};
  OrderPass p(s, bar, std::nullopt);
  // The state's queue stays empty while the pass runs, so an order not pushed to p.remaining is
  // gone. The clear is needed because a moved-from vector has no guaranteed content.
  std::vector<StrategyOrder> taken = std::move(s.pending_orders);
  s.pending_orders.clear();
  // Collected from the whole queue before anything fills, so that an exit standing ahead of its
  // entry can still be kept for it.
  p.unfilled_entry_seqs = pending_entry_seqs(taken);

  if (is_fifo(s)) {
    const CloseOrderTables tables = build_close_order_tables(s, taken);
    // Equal keys keep their queue order. The sort must come before the loops below, which identify
    // exits by their index in this order.
    stable_merge_sort(taken, [&](const StrategyOrder& a, const StrategyOrder& b) {
      return close_order_sort_key(a, tables) < close_order_sort_key(b, tables);
    });
  }
  // All due exits are listed before the first fill, so that each exit's quantity can take account
  // of those after it.
  for (std::size_t i = 0; i < taken.size(); ++i) {
    StrategyOrder& o = taken[i];
    if (!o.is_exit()) continue;
    if (o.created_at == candle.time) update_exit_levels(s, o, bar);
    if (on_close || o.created_at == candle.time) p.due_exits.push_back(FillCandidate{FillPoint::not_reached(), i, o});
  }

  for (std::size_t i = 0; i < taken.size(); ++i) {
    StrategyOrder& o = taken[i];
    // Both OCA checks drop the order, and they come before the due check so that an order not yet
    // due is reduced or dropped too.
    if (!apply_oca_reduce(o, p.oca_filled)) continue;
    if (p.cancelled_oca_group && o.oca_cancel && o.oca_name == p.cancelled_oca_group) continue;
    if (!on_close && (!o.immediately || o.created_at != candle.time)) {
      p.remaining.push_back(std::move(o));
      continue;
    }
    update_equity_extremes(s, candle.close, candle.close, s.path_point, true);
    // Counting stops once the daily limit has been hit.
    const bool daily = s.max_intraday_filled_orders && !s.daily_limit_hit;
    double open_before = 0;
    const std::size_t closed_before = s.closed_trades.size();
    if (daily)
      for (const OpenTrade& t : s.open_trades) open_before += t.qty;

    const bool had_trades = !s.open_trades.empty();
    bool end_step = false;
    switch (o.kind()) {
      case OrderKind::Entry:
      case OrderKind::Order:
        end_step = fill_opening_order(p, o);
        break;
      case OrderKind::CloseAll:
        if (s.open_trades.empty()) break;
        fill_close_all(p, o);
        end_step = true;
        break;
      case OrderKind::Close: {
        // A close meant for one side is dropped when the position is flat or on the other side.
        if (o.position_side != kNoPositionSide &&
            (s.open_trades.empty() || static_cast<std::uint8_t>(s.open_trades.front().direction) != o.position_side))
          break;
        const double q = close_quantity_for(s, o.action.id, o);
        if (s.open_trades.empty() || !(q > kQuantityEpsilon)) break;
        fill_close(p, o, q);
        end_step = true;
        break;
      }
      case OrderKind::Exit:
        end_step = fill_exit(p, o, i);
        break;
    }
    // Entries and orders are left out because fill_opening_order does its own clean-up on a
    // reversal.
    if (o.kind() != OrderKind::Entry && o.kind() != OrderKind::Order) p.flat_cleanup(had_trades);
    refresh_position(s);
    if (!end_step) continue;
    update_equity_low_and_runup(s, candle.close);
    if (daily) {
      double open_after = 0;
      for (const OpenTrade& t : s.open_trades) open_after += t.qty;
      // Both tests are needed: turning long 2 into short 2 leaves the open quantity at 2, and only
      // the closed trades show the fill.
      if (open_after != open_before || s.closed_trades.size() != closed_before) {
        ++s.daily_filled_orders;
        if (s.daily_filled_orders >= *s.max_intraday_filled_orders) {
          s.daily_limit_hit = true;
          s.close_at_next_open = true;
        }
      }
    }
  }

  if (trace) {
    std::string out = "APPLY_ORDERS_ON_CLOSE_DONE bar=" + std::to_string(s.bar_index) +
                      " remaining=" + std::to_string(p.remaining.size()) + "\n";
    for (const StrategyOrder& o : p.remaining) {
      out += "  REMAIN id=";
      append_debug_text(out, o.id);
      out += " action=";
      append_debug_kind(out, o.kind());
      out += '\n';
    }
    std::fputs(out.c_str(), stderr);
  }
  // An order may have been kept before a later fill of its OCA group, so the full totals are
  // applied once more before the queue goes back.
  settle_remaining_orders(s, p.remaining, p.oca_filled);
  s.pending_orders = std::move(p.remaining);
}

}  // namespace duru
