// The open pass.
#include "strategy/open_pass.hpp"

#include <cmath>
#include <cstdio>
#include <string>

#include "strategy/equity_terms.hpp"
#include "strategy/equity_trackers.hpp"
#include "strategy/exit_levels.hpp"
#include "strategy/fill_candidate_order.hpp"
#include "strategy/fill_handlers.hpp"
#include "strategy/fill_points.hpp"
#include "strategy/forced_closes.hpp"
#include "strategy/order_pass.hpp"
#include "strategy/order_prices.hpp"
#include "support/env_switch.hpp"

namespace duru {

namespace {

// Fills the pending orders that a bar can reach, in path order. fill_pending_orders takes the
// whole queue out of the state, sets aside what waits for the close, splits the rest with
// is_fill_candidate and hands the candidates one by one to the handler for their kind. The
// OrderPass carries what the fills share: the margin cursor, the current run of entries, the
// quantities filled by group and the orders to keep. The state's queue is overwritten from
// p.remaining as the last step, so an order that must survive the pass has to be put there.
void write_trace(const std::string& text) { std::fputs(text.c_str(), stderr); }

void append_order_line(std::string& out, const char* label, const StrategyOrder& o, bool with_created) {
  out += label;
  out += " id=";
  append_debug_text(out, o.id);
  out += " action=";
  append_debug_kind(out, o.kind());
  out += " stop=";
  append_debug_price(out, o.stop);
  out += " limit=";
  append_debug_price(out, o.limit);
  if (with_created) out += " created_at=" + std::to_string(o.created_at);
  out += '\n';
}

// The side an order's stop and limit are tested for: its own direction when it opens, the direction of the
// trade it closes otherwise. None when the order is taken without a test.
struct TestSide {
  TradeDirection direction = TradeDirection::Long;
  bool closing = false;
};

// Looks for the trade the exit closes in three steps: the entry it is linked to, then a trade with
// the named entry id whose order is no newer than the exit, then simply the first open trade. The
// result is empty only when no trade is open.
std::optional<TestSide> exit_test_side(const StrategyState& s, const StrategyOrder& e) {
  const OpenTrade* trade = nullptr;
  for (const OpenTrade& t : s.open_trades)
    if (e.linked_entry_seq && t.entry_seq == e.linked_entry_seq) {
      trade = &t;
      break;
    }
  if (!trade && e.action.from_entry)
    for (const OpenTrade& t : s.open_trades)
      if (t.entry_id == *e.action.from_entry && t.order_created_at <= e.created_at) {
        trade = &t;
        break;
      }
  if (!trade && !s.open_trades.empty()) trade = &s.open_trades.front();
  if (trade) return TestSide{trade->direction, true};
  return std::nullopt;
}

bool is_close_kind(const StrategyOrder& o) { return o.kind() == OrderKind::Close || o.kind() == OrderKind::CloseAll; }

}  // namespace

// A coarse test against the candle's range. It admits an order when either of its prices is
// touched, so a stop-limit order may pass on its limit alone; where and whether it fills is worked
// out afterwards from its fill point.
bool is_fill_candidate(const StrategyState& s, const StrategyOrder& o, const Candle& candle) {
  if (o.planned_fill || (!o.stop && !o.limit) || is_close_kind(o)) return true;
  TestSide side{o.action.direction, false};
  if (o.is_exit()) {
    std::optional<TestSide> found = exit_test_side(s, o);
    if (!found) {
      // An exit with no trade to apply to: taken when nothing narrows it down, else by its position side.
      if (!o.qty || o.position_side == kNoPositionSide ||
          s.settings.close_entries_rule == CloseEntriesRule::Any || s.open_trades.empty())
        return true;
      bool some = false;
      for (const OpenTrade& t : s.open_trades)
        if (static_cast<std::uint8_t>(t.direction) == o.position_side) some = true;
      if (!some) return true;
      found = TestSide{static_cast<TradeDirection>(o.position_side), true};
    }
    side = *found;
  }
  const bool buy = is_buy(side.direction, side.closing);
  if (o.stop) {
    // The test uses the adjusted price, not the one stored in the order. With an adjusted buy stop
    // of 105, an open of 100 and a high of 106, 105 <= 106 holds and the order is taken; with a
    // high of 104 it is not.
    const double stop = adjust_stop_price(s, *o.stop, side.direction, side.closing);
    const bool touched = buy ? (stop <= candle.open || stop <= candle.high) : (stop >= candle.open || stop >= candle.low);
    if (touched) return true;
  }
  if (o.limit) {
    double limit = adjust_limit_price(s, o, *o.limit, side.direction, side.closing);
    limit = shift_limit_by_assumption(s, limit, side.direction, side.closing);
    return buy ? (limit >= candle.open || limit >= candle.low) : (limit <= candle.open || limit <= candle.high);
  }
  return false;
}

void apply_pending_orders(StrategyState& s, const Candle& candle, bool before_script,
                          const std::optional<PathSection>& section) {
  apply_pending_orders(s, candle, before_script, section, env_switch_set("DURU_LOG_EXIT"));
}

void trace_pending_orders(const StrategyState& s) {
  std::string out = "APPLY_PENDING_ORDERS bar=" + std::to_string(s.bar_index) +
                    " pending_before=" + std::to_string(s.pending_orders.size()) +
                    " process_oc=" + (s.settings.process_orders_on_close ? "true" : "false") + "\n";
  for (const StrategyOrder& o : s.pending_orders) append_order_line(out, "  PENDING", o, true);
  write_trace(out);
}

void fill_pending_orders(StrategyState& s, const Candle& candle, bool before_script,
                         const std::optional<PathSection>& section, bool trace) {
  OrderPass p(s, candle, section);
  const std::size_t closed_at_start = s.closed_trades.size();
  std::vector<StrategyOrder> taken = std::move(s.pending_orders);
  s.pending_orders.clear();
  // Collected from the full queue, before any order is deferred or moved, so that flat_cleanup can
  // tell exits whose entry was still pending from exits that have lost their trade.
  p.unfilled_entry_seqs = pending_entry_seqs(taken);

  for (StrategyOrder& o : taken)
    if (o.is_exit()) update_exit_levels(s, o, candle);

  std::vector<StrategyOrder> deferred;
  if (before_script && s.settings.process_orders_on_close) {
    std::vector<StrategyOrder> kept;
    // Only closes and exits created at this bar's time wait. They stay out of the candidates, the
    // due exits and p.remaining until the loop is over, so a flat_cleanup during the loop can't
    // remove them.
    for (StrategyOrder& o : taken)
      (((is_close_kind(o) || o.is_exit()) && o.created_at == candle.time) ? deferred : kept).push_back(std::move(o));
    taken = std::move(kept);
    if (trace && !deferred.empty()) {
      std::string out = "DEFER_TO_CLOSE bar=" + std::to_string(s.bar_index) +
                        " count=" + std::to_string(deferred.size()) + "\n";
      for (const StrategyOrder& o : deferred) append_order_line(out, "  DEFER", o, false);
      write_trace(out);
    }
  }

  // The exits are copied here because the next loop moves the orders out of the list. Both loops
  // use the same index as queue index, which is how drop_due_exit finds the copy of a candidate.
  for (std::size_t i = 0; i < taken.size(); ++i)
    if (taken[i].is_exit()) p.due_exits.push_back(FillCandidate{FillPoint::not_reached(), i, taken[i]});
  for (std::size_t i = 0; i < taken.size(); ++i) {
    if (is_fill_candidate(s, taken[i], candle)) {
      const FillPoint point = order_fill_point(s, taken[i], candle);
      p.candidates.push_back(FillCandidate{point, i, std::move(taken[i])});
    } else {
      p.remaining.push_back(std::move(taken[i]));
    }
  }
  if (p.candidates.size() > 1) sort_fill_candidates(p.candidates, 0, build_fill_order_tables(s, p.candidates));

  const bool saved_close_pass = s.close_pass;
  bool close_run = false;
  std::size_t close_run_closed = 0;
  // Ends a run of market closes at the open and updates the marks once for the whole run. The peak
  // is offered the lower of the equity with and without open profit. With 10100 closed equity and
  // an open loss of 50, that is 10050; if the peak then stands at 10200, the drawdown offered is
  // 150. A NaN open profit offers the closed equity and a drawdown of 0. Nothing is recorded if no
  // profit was added or an outer close pass is active.
  auto end_close_run = [&] {
    if (!close_run) return;
    close_run = false;
    s.close_pass = saved_close_pass;
    if (saved_close_pass || s.closed_profits.size() == close_run_closed) return;
    const double e0 = s.settings.initial_capital + closed_sum(s) + open_trade_adjustments(s);
    const double e = e0 + open_profit_at(s, candle.open);
    const double low = std::isnan(e) ? e0 : std::fmin(e, e0);
    s.equity_peak = raise_to(s.equity_peak, low);
    s.max_drawdown = raise_to(s.max_drawdown, std::fmax(s.equity_peak - e, 0.0));
  };
  const bool margin_enabled = s.settings.margin_long > 0 || s.settings.margin_short > 0;
  const unsigned version = s.duru_version.value_or(1);

  // The list can grow while it is walked, since a triggered stop-limit order is appended below.
  // That is why the loop goes by index, reads the size each time and works on copies of the
  // candidate's fields.
  for (p.current = 0; p.current < p.candidates.size(); ++p.current) {
    const FillPoint point = p.candidates[p.current].fill_point;
    const std::uint64_t queue_index = p.candidates[p.current].queue_index;
    StrategyOrder order = p.candidates[p.current].order;

    const bool market = !order.stop && !order.limit;
    if (is_close_kind(order) && market && point.segment == 0 && point.fraction == 0.0 &&
        point.trigger == FillTrigger::Market) {
      if (!close_run) {
        close_run = true;
        close_run_closed = s.closed_profits.size();
        s.close_pass = true;
      }
    } else {
      end_close_run();
    }
    // An entry continues the run only if direction, creation time and the exact fill point all
    // match. With no run the direction is empty, so the comparison fails. Any other order ends the
    // run first, which settles a postponed margin call before this order is handled.
    const bool continues_run = order.kind() == OrderKind::Entry && market && !order.oca_cancel &&
                               !order.oca_reduce && !order.action.qty.is_default &&
                               order.action.margin_check == MarginCheck::NotTested &&
                               p.entry_run.direction == order.action.direction &&
                               p.entry_run.created_at == order.created_at && point.trigger == FillTrigger::Market &&
                               point.segment == p.entry_run.point.segment &&
                               point.fraction == p.entry_run.point.fraction && point.price == p.entry_run.point.price;
    if (!continues_run) p.end_entry_run();
    // Skipping here without adding to p.remaining drops the order for good: its group has already
    // filled all of its quantity.
    if (!apply_oca_reduce(order, p.oca_filled)) {
      p.end_entry_run();
      continue;
    }
    if (p.cancelled_oca_group && order.oca_cancel && order.oca_name == p.cancelled_oca_group) {
      p.end_entry_run();
      continue;
    }
    // The fill point is worked out again because earlier fills may have changed the order or the
    // state. Margin is checked up to that point before the order is handled, so a forced close on
    // the way comes before the fill.
    const FillPoint own = order_fill_point(s, order, candle);
    if (own.reached()) margin_check_along_path(s, candle, p.margin_cursor, own, section);

    const std::uint64_t counter_before = s.fill_counter;
    const bool daily = s.max_intraday_filled_orders && !s.daily_limit_hit;
    double open_before = 0;
    std::size_t closed_before = 0;
    if (daily) {
      for (const OpenTrade& t : s.open_trades) open_before += t.qty;
      closed_before = s.closed_trades.size();
    }

    FillCandidate handed{point, queue_index, StrategyOrder{}};
    Handled result;
    switch (order.kind()) {
      case OrderKind::Entry: result = handle_entry(p, handed, order); break;
      case OrderKind::Order: result = handle_order(p, handed, order); break;
      case OrderKind::CloseAll: result = handle_close_all(p, handed, order); break;
      case OrderKind::Close: result = handle_close(p, handed, order); break;
      case OrderKind::Exit: result = handle_exit(p, handed, order); break;
    }

    // The stop was hit and the limit is still open. The order goes on as a limit order that starts
    // from the stop point: kept for later if the limit is not reached on this bar, otherwise
    // queued again among the candidates not yet handled.
    if (result.outcome == HandlerOutcome::Reinsert) {
      const TradeDirection d = order.action.direction;
      FillPoint stop_point = result.point;
      stop_point.trigger = FillTrigger::StopLimit;
      order.stop.reset();
      order.stop_triggered = StopTriggered{candle.time, stop_point};
      FillPoint next = fill_point_for(s, order, candle, d, stop_point);
      p.last_fill = stop_point;
      if (!next.reached()) {
        p.remaining.push_back(std::move(order));
      } else {
        next = round_order_price(s, next, d, false);
        p.candidates.push_back(FillCandidate{next, queue_index, std::move(order)});
        // Sorting is needed only if at least two candidates follow the current one. With current
        // at 0 and a size of 2, the new candidate stands alone; with a size of 3 it has to be
        // placed against another. Handled candidates are left untouched.
        if (p.candidates.size() > p.current + 2)
          sort_fill_candidates(p.candidates, p.current + 1, build_fill_order_tables(s, p.candidates));
      }
      continue;
    }
    if (result.outcome != HandlerOutcome::Filled) continue;

    // Closes are recorded at the open, whatever point their handler returned; the other kinds use
    // the returned point.
    p.last_fill = is_close_kind(order) ? FillPoint::at_open(candle.open) : result.point;
    const double price = p.path_price(*p.last_fill);
    update_equity_low_and_runup(s, price);
    if (daily) {
      double open_after = 0;
      for (const OpenTrade& t : s.open_trades) open_after += t.qty;
      // The order counts only if it changed the trades. A reversal from 2 long to 2 short leaves
      // the summed quantity at 2, so the number of closed trades is compared as well.
      if (open_after != open_before || s.closed_trades.size() != closed_before) {
        ++s.daily_filled_orders;
        if (s.daily_filled_orders >= *s.max_intraday_filled_orders) close_on_max_intraday_orders(s, price);
      }
    }
    if (s.fill_counter != counter_before && margin_enabled) {
      // In version 6, market entries of one run share a single margin call. Each fill overwrites
      // the postponed price, so the call uses the price of the last one.
      const bool run_entry = p.entry_run.direction && version == 6 && order.kind() == OrderKind::Entry && market;
      if (run_entry)
        p.deferred_margin_price = price;
      else
        margin_call(s, price);
    }
  }

  end_close_run();
  // No candidate follows the last run to end it, so its postponed margin call is made here, before
  // the rest of the path is checked.
  if (p.deferred_margin_price) {
    const double price = *p.deferred_margin_price;
    p.deferred_margin_price.reset();
    margin_call(s, price);
  }
  p.run_excursion_point();
  margin_check_along_path(s, candle, p.margin_cursor, std::nullopt, section);

  for (StrategyOrder& o : deferred) p.remaining.push_back(std::move(o));
  settle_remaining_orders(s, p.remaining, p.oca_filled);

  // Exits of entries that a margin call cut on their own bar go with the trades it closed.
  std::vector<std::pair<std::string, std::int64_t>> cut;
  // Looks at the trades closed during this pass for a margin call that cut an entry of this same
  // bar and left part of it open. If fill 5 was cut and fills 6 and 7 came from orders of the same
  // time and direction, the pending exits of 6 and 7 are noted for removal.
  for (std::size_t k = closed_at_start; k < s.closed_trades.size(); ++k) {
    const ClosedTrade& c = s.closed_trades[k];
    if (c.exit_comment != std::optional<std::string>("Margin call") || c.entry_bar_index != s.bar_index ||
        c.exit_bar_index != s.bar_index)
      continue;
    const OpenTrade* first = nullptr;
    for (const OpenTrade& t : s.open_trades)
      if (t.fill_seq == c.entry_fill_seq && t.qty > kQuantityEpsilon) {
        first = &t;
        break;
      }
    if (!first) continue;
    for (const OpenTrade& t : s.open_trades)
      if (t.entry_bar_index == s.bar_index && t.order_created_at == first->order_created_at &&
          t.direction == first->direction && t.fill_seq > first->fill_seq)
        cut.emplace_back(t.entry_id, t.order_created_at);
  }
  // An exit goes only if both its entry id and its creation time match; exits that name no entry
  // stay.
  if (!cut.empty())
    std::erase_if(p.remaining, [&](const StrategyOrder& o) {
      if (!o.is_exit() || !o.action.from_entry) return false;
      for (const auto& [id, created] : cut)
        if (*o.action.from_entry == id && o.created_at == created) return true;
      return false;
    });
  s.pending_orders = std::move(p.remaining);
}

}  // namespace duru
