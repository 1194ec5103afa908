// The open pass's kind handlers.
#include "strategy/fill_handlers.hpp"

#include <algorithm>
#include <cmath>

#include "strategy/equity_terms.hpp"
#include "strategy/equity_trackers.hpp"
#include "strategy/exit_levels.hpp"
#include "strategy/fill_points.hpp"
#include "strategy/forced_closes.hpp"
#include "strategy/order_prices.hpp"
#include "strategy/order_sizing.hpp"
#include "strategy/order_statements.hpp"
#include "strategy/position_fills.hpp"
#include "strategy/trade_bookkeeping.hpp"

namespace duru {

namespace {

// Fills the open pass's candidates one at a time. Entries, orders and exits take the candidate's
// fill point, or find it again from the last fill on the path; closes use the bar's open. Each
// handler settles the excursion point, margin and path price before it raises the fill counter and
// changes trades. Afterwards it brings later candidates, remaining orders, due exits and OCA
// groups in line with the new position. All handlers share the pass and the strategy state, so the
// order of these steps matters.
constexpr const char* kClosePositionExitId = "Close position order";

bool is_fifo(const StrategyState& s) { return s.settings.close_entries_rule == CloseEntriesRule::Fifo; }

bool has_prices(const StrategyOrder& o) { return o.stop || o.limit; }

// Equality is exact and includes the price, but leaves out the trigger.
bool same_point(const FillPoint& a, const FillPoint& b) {
  return a.segment == b.segment && a.fraction == b.fraction && a.price == b.price;
}

// The front trade's direction stands for the whole position's direction.
std::optional<TradeDirection> first_direction(const StrategyState& s) {
  if (s.open_trades.empty()) return std::nullopt;
  return s.open_trades.front().direction;
}

// Steps every entry and order share: the fill point from the pass's place on the path, the pending
// excursion point, the margin walk, the path price and the fill counter. Returns the outcome when the order
// does not fill here.
std::optional<Handled> settle_opening_point(OrderPass& p, const FillCandidate& c, StrategyOrder& o, FillPoint& fp) {
  const TradeDirection d = o.action.direction;
  fp = c.fill_point;
  // The stored point may lie behind the last fill, so it is searched again from there. The result
  // needs rounding, since fill_point_for leaves that to its caller.
  if (p.last_fill) {
    fp = fill_point_for(p.state, o, p.candle, d, p.last_fill);
    // Reaching the stop of a stop-limit order trades nothing; the order goes back to wait for its
    // limit.
    if (fp.trigger == FillTrigger::StopLimit) return Handled{HandlerOutcome::Reinsert, fp};
    if (!fp.reached()) return p.keep(o);
    fp = round_order_price(p.state, fp, d, false);
  } else {
    if (fp.trigger == FillTrigger::StopLimit) return Handled{HandlerOutcome::Reinsert, fp};
    if (!fp.reached()) return p.keep(o);
  }
  // These steps run before the fill so that they work on the position as it was on the way to this
  // point.
  p.run_excursion_point();
  margin_check_along_path(p.state, p.candle, p.margin_cursor, fp, p.section);
  intrabar_path_price(p.state, p.candle, fp.segment, fp.fraction, p.section, false);
  return std::nullopt;
}

// A default quantity depends on the fill price, so it can be computed only once the fill point is
// settled.
double opening_quantity(const StrategyState& s, const StrategyOrder& o, double price) {
  const double q = o.action.qty.is_default ? default_order_quantity(s, price) : o.action.qty.fixed;
  return floor_to_mincontract(s, q);
}

// Cancelling happens whatever the quantity. The reduce total takes only finite amounts above the
// epsilon, so one bad quantity cannot spoil the group's sum.
void note_oca_fill(OrderPass& p, const StrategyOrder& o, double qty) {
  if (o.oca_cancel) cancel_oca_group(o, p.remaining, p.cancelled_oca_group);
  if (std::isfinite(qty) && qty > kQuantityEpsilon && o.oca_reduce && o.oca_name) p.oca_filled[*o.oca_name] += qty;
}

// The open trades an exit without a quantity covers.
template <class Visit>
void for_exit_trades(const StrategyState& s, const StrategyOrder& e, Visit visit) {
  for (const OpenTrade& t : s.open_trades) {
    // A linked sequence overrides from_entry, even when no open trade matches it.
    if (e.linked_entry_seq) {
      if (t.entry_seq == e.linked_entry_seq) visit(t);
    } else if (!e.action.from_entry) {
      visit(t);
    } else if (t.entry_id == *e.action.from_entry && t.order_created_at <= e.created_at) {
      visit(t);
    }
  }
}

}  // namespace

// The pointer refers into open_trades, so read what you need from it before trades are changed.
// handle_exit copies only the direction.
const OpenTrade* exit_target_trade(const StrategyState& s, const StrategyOrder& e) {
  const auto& trades = s.open_trades;
  // Without a quantity, this picks the first trade that for_exit_trades would visit; the two sets
  // of conditions must stay in step.
  if (!e.qty) {
    for (const OpenTrade& t : trades) {
      if (e.linked_entry_seq) {
        if (t.entry_seq == e.linked_entry_seq) return &t;
      } else if (!e.action.from_entry || (t.entry_id == *e.action.from_entry && t.order_created_at <= e.created_at)) {
        return &t;
      }
    }
    return nullptr;
  }
  if (!e.action.from_entry) return trades.empty() ? nullptr : &trades.front();
  for (const OpenTrade& t : trades)
    if (t.entry_id == *e.action.from_entry) return &t;
  // When the named entry has no open trade left, the recorded side lets a sized exit go on to
  // another trade of that side.
  if (e.position_side != kNoPositionSide)
    for (const OpenTrade& t : trades)
      if (static_cast<std::uint8_t>(t.direction) == e.position_side) return &t;
  return nullptr;
}

double exit_basis_quantity(const StrategyState& s, const StrategyOrder& e) {
  double sum = 0;
  for_exit_trades(s, e, [&](const OpenTrade& t) { sum += t.qty; });
  return sum;
}

void fix_fifo_exit_quantity(OrderPass& p, StrategyOrder& e, std::uint64_t queue_index, double q, TradeDirection side) {
  // Setting the quantity below makes this test return on later attempts, which is what fixes the
  // size once.
  if (!is_fifo(p.state) || !e.action.from_entry || e.qty) return;
  e.qty = q;
  e.position_side = static_cast<std::uint8_t>(side);
  // Remembers which trades the percentage was taken from. The visit ignores e.qty, so setting it
  // above does not change the selection.
  if (e.qty_percent && !e.explicit_qty) {
    std::vector<std::uint64_t> seqs;
    for_exit_trades(p.state, e, [&](const OpenTrade& t) { seqs.push_back(t.fill_seq); });
    e.open_trade_seqs = std::move(seqs);
  }
  // due_exits holds its own copy of the order, which has to receive the same size.
  for (FillCandidate& due : p.due_exits)
    if (due.queue_index == queue_index) due.order = e;
}

void close_for_exit(OrderPass& p, const StrategyOrder& e, double price, double q, const FillPoint& point,
                    std::uint64_t fill_seq) {
  StrategyState& s = p.state;
  const std::string exit_id = e.id.value_or("");
  const std::string comment = exit_comment_for(e, point.trigger, e.comment, exit_id);
  if (e.qty && !is_fifo(s) && e.action.from_entry) {
    // Every trade of the entry closes up to the exit's whole quantity.
    double running = closed_profit_sum(s);
    for (std::size_t i = 0; i < s.open_trades.size();) {
      const OpenTrade& t = s.open_trades[i];
      // `q` is not used up from one trade to the next. With a quantity of 3, trades of 2 and 5
      // close 2 and 3.
      const double c = std::min(t.qty, q);
      if (t.entry_id != *e.action.from_entry || t.order_created_at > e.created_at || !(c > 0)) {
        ++i;
        continue;
      }
      // The index moves on only when the call returns true; otherwise the same slot is examined
      // again. Don't read `t` after this call.
      if (close_trade_piece(s, i, c, price, exit_id, comment, fill_seq, running)) ++i;
    }
    if (s.open_trades.empty()) s.filled_exit_ids.clear();
    return;
  }
  // Here `q` is one total for the whole call, not an amount for each trade.
  if (e.qty || (is_fifo(s) && e.action.from_entry)) {
    close_trades_fifo(s, price, q, exit_id, comment, fill_seq, e.action.from_entry, std::nullopt, false);
    return;
  }
  const double basis = exit_basis_quantity(s, e);
  // An exit without a quantity closes a share of what it covers: 3 out of trades of 4 and 2 gives
  // 0.5. The cap stops the share at a full close, and an empty basis gives 0 instead of a division
  // by zero.
  const double fraction = basis <= kQuantityEpsilon ? 0.0 : std::min(q / basis, 1.0);
  if (!e.action.from_entry)
    close_trades_fraction(s, price, std::nullopt, std::nullopt, fraction, exit_id, comment, fill_seq);
  else
    close_trades_fraction(s, price, e.action.from_entry, e.created_at, fraction, exit_id, comment, fill_seq);
}

Handled handle_entry(OrderPass& p, const FillCandidate& c, StrategyOrder& o) {
  StrategyState& s = p.state;
  const TradeDirection d = o.action.direction;
  FillPoint fp;
  if (auto early = settle_opening_point(p, c, o, fp)) return *early;
  // The number is used up even if the entry is then dropped, so trade sequences can have gaps.
  const std::uint64_t seq = ++s.fill_counter;
  const double qty5 = opening_quantity(s, o, fp.price);
  const unsigned version = s.duru_version.value_or(1);

  // The version 6 run of market entries at the open.
  const bool plain_run_entry = !has_prices(o) && !o.oca_cancel && !o.oca_reduce && !o.action.qty.is_default &&
                               o.action.margin_check == MarginCheck::NotTested;
  bool member = false;
  std::optional<TradeDirection> run_direction;
  if (version == 6 && fp.trigger == FillTrigger::Market && plain_run_entry) {
    // An entry joins the run only with the same direction, creation time and exact point as the
    // entries before it. A new run starts only from a flat position.
    if (p.entry_run.direction == d && p.entry_run.created_at == o.created_at && same_point(p.entry_run.point, fp)) {
      member = true;
      run_direction = d;
    } else if (s.open_trades.empty()) {
      p.entry_run.created_at = o.created_at;
      p.entry_run.point = fp;
      // Taken once when the run starts and handed to every member's fill, so that earlier fills of
      // the run do not change the figure.
      p.entry_run.start_equity = s.settings.initial_capital + closed_sum(s);
      member = true;
      run_direction = d;
    }
  }
  // Must be read before the fill, which can replace the front trade.
  const bool reverses = !s.open_trades.empty() && s.open_trades.front().direction != d;

  double qty = qty5;
  // A limit-only entry at the reversal's time and place, against the reversal but along the
  // present position, grows by the reversal's quantity: 2 and 5 make 7 before flooring. Only the
  // last fill branch below uses this value.
  if (version == 5 && p.reversal && p.reversal->created_at == o.created_at && p.reversal->direction != d && o.limit &&
      !o.stop && p.reversal->segment == fp.segment && p.reversal->fraction == fp.fraction && !member && !reverses &&
      first_direction(s) == d)
    qty = floor_to_mincontract(s, qty + p.reversal->qty);
  // Done before the fill attempt, so exits linked to this entry stop waiting for it even if it is
  // dropped.
  if (o.entry_seq) p.unfilled_entry_seqs.erase(*o.entry_seq);

  bool filled;
  // A quantity adjusted by a reversal comes first, then a stale order's own size. Both go straight
  // to fill_entry_order, without the margin check and run equity that fill_strategy_entry
  // receives.
  if (o.adjusted_qty)
    filled = fill_entry_order(s, fp.price, o.action.id, d, *o.adjusted_qty, seq, o.created_at, o.comment);
  else if (o.stale)
    filled = fill_entry_order(s, fp.price, o.action.id, d, qty5, seq, o.created_at, o.comment);
  else
    filled = fill_strategy_entry(s, fp.price, o.action.id, d, qty, seq, o.created_at, o.comment,
                                 o.action.margin_check,
                                 member ? std::optional<double>(p.entry_run.start_equity) : std::nullopt,
                                 !has_prices(o) && !o.stop_triggered);
  if (!filled) {
    p.excursion_point.reset();
    p.end_entry_run();
    return {HandlerOutcome::Dropped, {}};
  }

  // The fill sequence identifies the trade just opened. Linked exits find it by entry_seq, so this
  // has to be set before later exits are handled.
  for (OpenTrade& t : s.open_trades)
    if (t.fill_seq == seq) t.entry_seq = o.entry_seq;
  if (version == 5 && reverses && !has_prices(o)) p.reversal = ReversalRecord{d, o.created_at, qty5, fp.segment, fp.fraction};
  refresh_position(s);
  // Later exits that were already sized grow with the entry they belong to: a derived quantity of
  // 3 becomes 5 after an entry of 2. Explicit quantities and exits issued before the entry are
  // left alone.
  for (std::size_t k = p.current + 1; k < p.candidates.size(); ++k) {
    StrategyOrder& later = p.candidates[k].order;
    if (!later.is_exit()) continue;
    if (qty5 > kQuantityEpsilon && later.action.from_entry == o.action.id && later.qty && !later.explicit_qty &&
        later.created_at >= o.created_at)
      *later.qty += qty5;
    // These levels depend on the open trades, which have just changed.
    if (later.profit || later.loss || later.trail_points || later.trail_offset || later.trail_price)
      update_exit_levels(s, later, p.candle);
  }
  // The copies in due_exits get the same increase, so that both views of an exit agree.
  if (qty5 > kQuantityEpsilon)
    for (FillCandidate& due : p.due_exits) {
      StrategyOrder& e = due.order;
      if (e.action.from_entry == o.action.id && e.qty && !e.explicit_qty && e.created_at >= o.created_at) *e.qty += qty5;
    }
  note_oca_fill(p, o, qty5);

  // A fill against the position may only reduce it, so the new side is checked before old orders
  // are cleared.
  if (reverses && first_direction(s) == d) {
    p.unfilled_entry_seqs.clear();
    if (version == 5 && !has_prices(o)) {
      auto adjust = [&](StrategyOrder& other) {
        if (other.kind() != OrderKind::Entry || !has_prices(other) || other.action.qty.is_default ||
            other.action.direction == d)
          return;
        // A priced entry against the new side, issued at the same time, must also cover the
        // reversal: fixed 2 and reversal 5 give 7. The test on adjusted_qty prevents adding this
        // twice; an older order is only marked stale.
        if (other.created_at == o.created_at && !other.adjusted_qty)
          other.adjusted_qty = floor_to_mincontract(s, qty5 + other.action.qty.fixed);
        else if (other.created_at < o.created_at)
          other.stale = true;
      };
      for (std::size_t k = p.current + 1; k < p.candidates.size(); ++k) adjust(p.candidates[k].order);
      for (StrategyOrder& other : p.remaining) adjust(other);
    }
    // Exits of the old position go, as do orders and entries against the new side. Version 5 keeps
    // priced entries, which were adjusted just above. Closes stay.
    std::erase_if(p.remaining, [&](const StrategyOrder& r) {
      switch (r.kind()) {
        case OrderKind::Exit: return true;
        case OrderKind::Order: return r.action.direction != d;
        case OrderKind::Entry: return r.action.direction != d && !(version == 5 && has_prices(r));
        default: return false;
      }
    });
    p.went_flat = false;
  }
  // Set only after a successful fill. An entry outside the run stores no direction here, which
  // ends the run.
  p.entry_run.direction = run_direction;
  return {HandlerOutcome::Filled, fp};
}

Handled handle_order(OrderPass& p, const FillCandidate& c, StrategyOrder& o) {
  StrategyState& s = p.state;
  const TradeDirection d = o.action.direction;
  FillPoint fp;
  if (auto early = settle_opening_point(p, c, o, fp)) return *early;
  const std::uint64_t seq = ++s.fill_counter;
  const double qty = opening_quantity(s, o, fp.price);
  // Kept from before the fill so that a flip or a move to flat can be told from a plain addition.
  const std::optional<TradeDirection> before = first_direction(s);
  if (!fill_entry_order(s, fp.price, o.action.id, d, qty, seq, o.created_at, o.comment))
    return {HandlerOutcome::Dropped, {}};
  refresh_position(s);
  note_oca_fill(p, o, qty);
  const std::optional<TradeDirection> after = first_direction(s);
  // An order that opens from flat has no earlier direction and clears nothing.
  if (before && (!after || *after != *before)) {
    p.unfilled_entry_seqs.clear();
    std::erase_if(p.remaining, [&](const StrategyOrder& r) {
      switch (r.kind()) {
        case OrderKind::Close:
        case OrderKind::CloseAll: return false;
        case OrderKind::Entry:
        // When the position is flat, all pending entries and orders go; after a flip, only those
        // against the new side.
        case OrderKind::Order: return !after || r.action.direction != *after;
        case OrderKind::Exit: return true;
      }
      return true;
    });
    p.due_exits.clear();
    // handle_exit reads this flag to drop exits that name no entry, which it would otherwise keep
    // waiting.
    if (!after) p.went_flat = true;
  }
  return {HandlerOutcome::Filled, fp};
}

namespace {

// The margin walk, path price and fill counter of a close at the open; returns the fill's sequence number.
std::uint64_t close_at_open_steps(OrderPass& p) {
  // The same sequence as settle_opening_point, with the place fixed at the open because closes do
  // not search the path.
  p.run_excursion_point();
  margin_check_along_path(p.state, p.candle, p.margin_cursor, FillPoint::at_open(p.candle.open), p.section);
  intrabar_path_price(p.state, p.candle, 0, 0.0, p.section, false);
  return ++p.state.fill_counter;
}

}  // namespace

Handled handle_close_all(OrderPass& p, const FillCandidate&, StrategyOrder& o) {
  StrategyState& s = p.state;
  if (s.open_trades.empty()) return {HandlerOutcome::Dropped, {}};
  const std::uint64_t seq = close_at_open_steps(p);
  const double price =
      round_order_price(s, FillPoint::at_open(p.candle.open), s.open_trades.front().direction, true).price;
  // Marks where this order's closed trades begin, so that the commission split and the equity peak
  // update can tell them from earlier ones.
  const std::size_t closed_before = s.closed_trades.size();
  close_trades_fraction(s, price, std::nullopt, std::nullopt, 1.0, kClosePositionExitId, o.comment, seq);
  if (is_fifo(s)) split_order_commission(s, closed_before, seq);
  update_equity_peak_after_closes(s, closed_before, price);
  p.flat_cleanup(true);
  refresh_position(s);
  return {HandlerOutcome::Filled, FillPoint::at_open(p.candle.open)};
}

Handled handle_close(OrderPass& p, const FillCandidate&, StrategyOrder& o) {
  StrategyState& s = p.state;
  // A close tied to a side is dropped once the position is flat or has turned to the other side.
  if (o.position_side != kNoPositionSide &&
      (s.open_trades.empty() || static_cast<std::uint8_t>(s.open_trades.front().direction) != o.position_side))
    return {HandlerOutcome::Dropped, {}};
  const double q = close_quantity_for(s, o.action.id, o);
  if (s.open_trades.empty() || q <= kQuantityEpsilon) return {HandlerOutcome::Dropped, {}};
  const std::uint64_t seq = close_at_open_steps(p);
  TradeDirection side = s.open_trades.front().direction;
  // Rounding follows the side of the trade with the close's id, or the front trade when none
  // matches.
  for (const OpenTrade& t : s.open_trades)
    if (t.entry_id == o.action.id) {
      side = t.direction;
      break;
    }
  const double price = round_order_price(s, FillPoint::at_open(p.candle.open), side, true).price;
  fill_close_order(s, price, o.action.id, q, o, o.comment, seq);
  p.flat_cleanup(true);
  refresh_position(s);
  return {HandlerOutcome::Filled, FillPoint::at_open(p.candle.open)};
}

Handled handle_exit(OrderPass& p, const FillCandidate& c, StrategyOrder& o) {
  StrategyState& s = p.state;
  const OpenTrade* trade = exit_target_trade(s, o);
  if (!trade) {
    // The trade may still appear, because the linked entry has not yet been tried in this pass.
    if (o.linked_entry_seq && p.unfilled_entry_seqs.contains(*o.linked_entry_seq)) return p.keep(o);
    // An exit that names an entry is dropped when no trade fits; an unnamed one waits unless the
    // position went flat during this pass.
    if (!p.went_flat && !o.action.from_entry) return p.keep(o);
    p.drop_due_exit(c.queue_index);
    return {HandlerOutcome::Dropped, {}};
  }
  const TradeDirection side = trade->direction;
  const double q = exit_fill_quantity(s, o, p.due_exits, c.queue_index);
  if (q <= kQuantityEpsilon) {
    p.drop_due_exit(c.queue_index);
    return {HandlerOutcome::Dropped, {}};
  }
  // Comes before the checks that may keep the order, so a FIFO exit gets its size on the first
  // attempt even if it does not fill now.
  fix_fifo_exit_quantity(p, o, c.queue_index, q, side);
  // An unnamed exit waits if this bar opened a trade from an order issued after it.
  if (!o.linked_entry_seq && !o.action.from_entry)
    for (const OpenTrade& t : s.open_trades)
      if (t.entry_bar_index == s.bar_index && t.order_created_at > o.created_at) return p.keep(o);

  FillPoint fp = c.fill_point;
  if (p.last_fill) {
    fp = fill_point_for(s, o, p.candle, side, p.last_fill);
    if (fp.reached()) fp = round_order_price(s, fp, side, true);
  }
  if (!fp.reached()) return p.keep(o);

  const bool at_open = fp.segment == 0 && fp.fraction == 0.0;
  const bool use_fill_price = !s.live_mode && !s.settings.calc_on_order_fills &&
                              s.settings.backtest_fill_limits_assumption == 1 && fp.trigger == FillTrigger::Limit &&
                              !at_open;
  // Several limit exits at one place share a single pending excursion point. It is run first only
  // when this fill lies elsewhere or does not use its own price.
  if (p.excursion_point &&
      (!use_fill_price || p.excursion_point->segment != fp.segment || p.excursion_point->fraction != fp.fraction))
    p.run_excursion_point();
  margin_check_along_path(s, p.candle, p.margin_cursor, fp, p.section);
  const double position = intrabar_path_price(s, p.candle, fp.segment, fp.fraction, p.section, false,
                                              use_fill_price ? std::optional<double>(fp.price) : std::nullopt);
  const std::uint64_t seq = ++s.fill_counter;
  // Read after the margin walk, so that it describes the position this exit really meets.
  const bool had_trades = !s.open_trades.empty();
  close_for_exit(p, o, fp.price, q, fp, seq);
  // The excursion is left pending for the next step of the pass, and dropped when no trade
  // remains.
  if (use_fill_price) {
    if (!s.open_trades.empty())
      p.excursion_point = ExcursionPoint{fp.segment, fp.fraction, position};
    else
      p.excursion_point.reset();
  }
  p.drop_due_exit(c.queue_index);
  if (o.id) s.filled_exit_ids[*o.id] = o.action.from_entry;
  if (o.oca_cancel && o.oca_name) {
    remove_oca_group(p.remaining, *o.oca_name);
    p.cancelled_oca_group = o.oca_name;
  }
  p.flat_cleanup(had_trades);
  refresh_position(s);
  return {HandlerOutcome::Filled, fp};
}

}  // namespace duru
