// Entry, order and close fills.
#include "strategy/position_fills.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "strategy/equity_terms.hpp"
#include "strategy/equity_trackers.hpp"
#include "strategy/order_sizing.hpp"
#include "strategy/trade_bookkeeping.hpp"

namespace duru {

namespace {

// Applies entry, order and close fills at a given price to the shared StrategyState. The two entry
// paths differ on a reversal: fill_entry_order nets its quantity against the opposite position,
// while fill_strategy_entry closes that position in full and then opens the whole quantity. Both
// return whether anything was filled. For closes, close_quantity_for works out an amount, and
// fill_close_order takes a cap and applies it by FIFO or by entry id. The count of closed trades
// is taken before closing, so that later steps know which ones belong to the fill.
double open_quantity(const StrategyState& state) {
  double sum = 0;
  for (const OpenTrade& t : state.open_trades) sum += t.qty;
  return sum;
}

double open_quantity_of(const StrategyState& state, TradeDirection d) {
  double sum = 0;
  for (const OpenTrade& t : state.open_trades)
    if (t.direction == d) sum += t.qty;
  return sum;
}

double margin_fraction(const StrategyState& state, TradeDirection d) {
  return (d == TradeDirection::Long ? state.settings.margin_long : state.settings.margin_short) / 100;
}

// The account-FX rate whose time is exactly `time`, if the feed has one.
std::optional<double> account_fx_rate_at(const StrategyState& state, std::int64_t time) {
  if (!state.account_fx) return std::nullopt;
  const auto& rows = state.account_fx->rows;
  // The binary search needs the rows in ascending time order; a neighbouring rate is not accepted
  // as a substitute.
  auto it = std::lower_bound(rows.begin(), rows.end(), time,
                             [](const FxRateRow& r, std::int64_t t) { return r.time < t; });
  if (it == rows.end() || it->time != time) return std::nullopt;
  return it->rate;
}

// A quantity a fill can open: positive and finite (an infinite size is never filled).
bool fillable(double q) { return q > 0 && std::isfinite(q); }

}  // namespace

// Nets the quantity against an opposite position. With 3 long, a sell of 2 closes 2 by FIFO, and a
// sell of 5 closes all 3 and opens 2 short if margin allows.
bool fill_entry_order(StrategyState& state, double price, const std::string& entry_id, TradeDirection direction,
                      double qty, std::uint64_t fill_seq, std::int64_t created_at,
                      const std::optional<std::string>& comment) {
  if (!fillable(qty)) return false;
  auto open = [&](double q) {
    state.filled_exit_ids.clear();
    open_new_trade(state, price, entry_id, direction, q, fill_seq, created_at, comment);
    record_fill_event(state, entry_id, direction, q, fill_seq);
  };
  if (state.open_trades.empty()) {
    open(qty);
    return true;
  }
  // The first trade's direction stands for the whole position, because an opposite fill closes
  // what is open before it opens anything.
  if (state.open_trades.front().direction == direction) {
    // Margin is tested for the enlarged position: adding 2 to 3 held asks for margin on 5.
    if (!has_margin_for(state, direction, open_quantity_of(state, direction) + qty, price)) return false;
    open(qty);
    return true;
  }
  const double e = open_quantity(state);
  const std::size_t k = state.closed_trades.size();
  if (e - kQuantityEpsilon > qty) {
    close_trades_fifo(state, price, qty, entry_id, comment, fill_seq, std::nullopt, std::nullopt, false);
    split_order_commission(state, k, fill_seq);
    return true;
  }
  close_trades_fraction(state, price, std::nullopt, std::nullopt, 1.0, entry_id, comment, fill_seq);
  split_order_commission(state, k, fill_seq);
  const double r = qty - e;
  // A remainder within the epsilon, or slightly below zero, counts as an exact close, so no dust
  // trade is opened.
  if (r <= kQuantityEpsilon) return true;
  if (!has_margin_for(state, direction, r, price)) return true;  // the closes stand; nothing more fills
  open(r);
  split_order_commission(state, k, fill_seq);
  return true;
}

// Runs its refusals before touching the position, then closes an opposite position and opens the
// full quantity. A true result can also mean that the entry only closed the old position.
bool fill_strategy_entry(StrategyState& state, double price, const std::string& entry_id, TradeDirection direction,
                         double qty, std::uint64_t fill_seq, std::int64_t created_at,
                         const std::optional<std::string>& comment, MarginCheck margin_check,
                         std::optional<double> given_equity, bool plain_market) {
  if (!fillable(qty)) return false;
  const bool opposite = !state.open_trades.empty() && state.open_trades.front().direction != direction;
  const std::size_t k = state.closed_trades.size();
  const double e = open_quantity(state);
  const double m = margin_fraction(state, direction);
  // A zero, negative or non-finite margin setting switches off the two equity comparisons made
  // directly in this function.
  const bool m_counts = m > 0 && std::isfinite(m);
  auto close_all = [&] {
    close_trades_fraction(state, price, std::nullopt, std::nullopt, 1.0, entry_id, comment ? *comment : entry_id,
                          fill_seq);
  };
  auto open = [&] {
    // In version 5, records tied to a different entry id survive a new entry; with another
    // version, or none set, all of them go.
    if (state.duru_version == 5)
      std::erase_if(state.filled_exit_ids, [&](const auto& pair) { return !pair.second || *pair.second == entry_id; });
    else
      state.filled_exit_ids.clear();
    open_new_trade(state, price, entry_id, direction, qty, fill_seq, created_at, comment);
    record_fill_event(state, entry_id, direction, qty, fill_seq);
    split_order_commission(state, k, fill_seq);
    return true;
  };

  // The comparison by number relies on the single-direction values of AllowedEntries matching
  // those of TradeDirection.
  const auto allowed = static_cast<std::uint8_t>(state.allow_entry_in);
  if (state.allow_entry_in != AllowedEntries::All && allowed != static_cast<std::uint8_t>(direction)) {
    // An entry in a disallowed direction still closes an opposite position but opens nothing; when
    // flat or already on that side it is refused.
    if (!opposite) return false;
    close_all();
    split_order_commission(state, k, fill_seq);
    return true;
  }
  // A failed check ends the entry here unless there is an opposite position to close; that case
  // goes on and stops just before opening.
  if (margin_check == MarginCheck::Failed && !opposite) return false;
  double fx = state.bar_fx_rate;
  // A plain market entry queued before this bar is converted at the rate of its creation time, if
  // the feed has that exact time, otherwise at the bar's rate.
  if (plain_market && created_at < state.bar_time) fx = account_fx_rate_at(state, created_at).value_or(state.bar_fx_rate);
  if (given_equity) {
    if (!(price > 0) || !std::isfinite(price) || !(qty > kQuantityEpsilon)) return false;
    // With equity 1000, price 100, quantity 10, margin 100% and rate 1, exactly 1000 is needed and
    // the entry passes; the small tolerance absorbs rounding at that boundary.
    if (m_counts && *given_equity + 1e-9 < price * qty * m * fx) return false;
  }
  if (plain_market && margin_check == MarginCheck::NotTested && opposite && created_at < state.bar_time) {
    // Enough margin for the whole reversal goes on to the opposite-position rule below.
    if (!has_margin_for(state, direction, e + qty, price)) {
      // With 3 long and a short entry of 5, margin for 8 was refused above. If 5 alone would fit,
      // nothing fills and the long stays; if not, the long is closed and no short opens.
      if (has_margin_for(state, direction, qty, price)) return false;
      close_all();
      return true;
    }
  }
  // A check already passed, or an equity handed in and tested above, replaces the test made here.
  const bool own_margin_test = margin_check != MarginCheck::Passed && !given_equity;
  if (state.open_trades.empty()) {
    if (own_margin_test) {
      if (!(price > 0) || !std::isfinite(price) || !(qty > kQuantityEpsilon)) return false;
      if (m_counts && equity_with_open_profit(state, price) + 1e-9 < price * qty * m * fx) return false;
    }
    return open();
  }
  if (!opposite) {
    if (state.open_trades.size() > state.settings.pyramiding) return false;
    if (own_margin_test && !has_margin_for(state, direction, open_quantity_of(state, direction) + qty, price))
      return false;
    return open();
  }
  // This must come before the close, so that a refused reversal leaves the old position untouched.
  if (margin_check == MarginCheck::Passed && !has_margin_for(state, direction, qty, price)) return false;
  close_all();
  // Between the two halves of a reversal the account is flat, so the peak is raised from realised
  // profit before the new trade opens.
  if (state.open_trades.empty())
    state.equity_peak = raise_to(state.equity_peak, state.settings.initial_capital + closed_profit_sum(state));
  if (margin_check == MarginCheck::Failed) return true;
  return open();
}

// Works out how much a close order may take, without changing state. An order that recorded a fill
// count at queueing can be limited to fills up to that number.
double close_quantity_for(const StrategyState& state, const std::string& entry_id, const StrategyOrder& order) {
  const bool fifo = state.settings.close_entries_rule == CloseEntriesRule::Fifo;
  auto within = [&](std::uint64_t seq) { return !order.queued_fill_count || seq <= *order.queued_fill_count; };
  // This kind of quantity is capped by all trades within the queue limit, whatever their entry id,
  // and is not rounded.
  if (fifo && !order.qty_percent && !order.explicit_qty && order.qty) {
    double all = 0;
    for (const OpenTrade& t : state.open_trades)
      if (within(t.fill_seq)) all += t.qty;
    return std::min(*order.qty, all);
  }
  double s = 0;
  if (!fifo || !order.qty_percent) {
    for (const OpenTrade& t : state.open_trades)
      if (t.entry_id == entry_id) s += t.qty;
  } else {
    // A FIFO percentage is measured on what remains of the id's own fill events, not on open
    // trades carrying that id.
    for (const StrategyFillEvent& ev : state.fill_events)
      if (ev.entry_id == entry_id && within(ev.fill_seq)) s += ev.remaining_qty;
  }
  if (s <= kQuantityEpsilon) return 0;
  if (order.qty && *order.qty > 0 && std::isfinite(*order.qty)) return floor_to_mincontract(state, std::min(s, *order.qty));
  if (!order.qty_percent) return s;
  // With 10 matched, 25 percent gives 2.5 before rounding down to the contract step; percentages
  // above 100 count as 100.
  if (*order.qty_percent > 0 && std::isfinite(*order.qty_percent))
    return floor_to_mincontract(state, s * std::min(1.0, *order.qty_percent / 100));
  return s;
}

void fill_close_order(StrategyState& state, double price, const std::string& entry_id, double cap,
                      const StrategyOrder& order, const std::optional<std::string>& comment, std::uint64_t fill_seq) {
  const bool fifo = state.settings.close_entries_rule == CloseEntriesRule::Fifo;
  const std::string exit_id = "Close entry(s) order " + entry_id;
  const std::size_t k = state.closed_trades.size();
  auto within = [&](std::uint64_t seq) { return !order.queued_fill_count || seq <= *order.queued_fill_count; };
  double matched = 0;
  if (fifo && order.qty_percent) {
    for (const StrategyFillEvent& ev : state.fill_events)
      if (ev.entry_id == entry_id && within(ev.fill_seq)) matched += ev.remaining_qty;
  } else {
    for (const OpenTrade& t : state.open_trades)
      if (t.entry_id == entry_id) matched += t.qty;
  }
  auto all_within = [&] {
    double sum = 0;
    for (const OpenTrade& t : state.open_trades)
      if (within(t.fill_seq)) sum += t.qty;
    return sum;
  };
  // Without FIFO the id's own open quantity is the limit. Under FIFO, a percentage or a
  // non-explicit quantity may draw on every trade within the queue limit.
  double available;
  if (!fifo) {
    if (matched <= kQuantityEpsilon) return;
    available = matched;
  } else if (!order.qty || order.explicit_qty) {
    if (matched <= kQuantityEpsilon) return;
    available = order.qty_percent ? all_within() : matched;
  } else {
    if (order.qty_percent && matched <= kQuantityEpsilon) return;
    available = all_within();
  }
  // A negative or NaN cap becomes 0 here, so the next test ends the fill.
  const double q = std::min(available, std::max(0.0, cap));
  if (!(q > kQuantityEpsilon)) return;
  if (fifo) {
    close_trades_fifo(state, price, q, exit_id, comment, fill_seq, order.origin_id ? order.origin_id : entry_id,
                      order.queued_fill_count, false);
  } else if (!state.duru_version || *state.duru_version < 5) {
    // The fraction is shared by the id's trades: 5 out of 4 and 6 gives 0.5. The earlier return on
    // a tiny matched quantity keeps the divisor above zero.
    close_trades_fraction(state, price, entry_id, std::nullopt, q / matched, exit_id, comment, fill_seq);
  } else {
    // Per trade: each trade of the id gets its own amount, computed before any of them closes.
    std::vector<double> amounts;
    for (const OpenTrade& t : state.open_trades) {
      double a = 0;
      if (t.entry_id == entry_id) {
        // A percentage refers to the trade's initial size: 50 percent of an initial 10 is 5, cut
        // to 4 if only 4 remain. A fixed quantity applies to each trade separately.
        a = order.qty ? *order.qty : std::clamp(order.qty_percent.value_or(100.0) / 100, 0.0, 1.0) * t.initial_qty;
        a = floor_to_mincontract(state, std::min(a, t.qty));
      }
      amounts.push_back(a);
    }
    double running = closed_profit_sum(state);
    // Here j follows the list as it was when the amounts were computed, while i follows the live
    // list and stays put when a closed trade leaves its slot to the next one.
    for (std::size_t i = 0, j = 0; i < state.open_trades.size(); ++j) {
      OpenTrade& t = state.open_trades[i];
      // The inner maximum keeps the upper bound from falling below the lower one, which std::clamp
      // requires.
      const double o = std::clamp(amounts[j], 0.0, std::max(t.qty, 0.0));
      if (t.entry_id != entry_id || !(o > 0)) {
        ++i;
        continue;
      }
      // Set before the call, since the reference may no longer be valid once the trade is removed.
      t.closed_by_order = true;
      if (close_trade_piece(state, i, o, price, exit_id, comment, fill_seq, running)) ++i;
    }
    if (state.open_trades.empty()) state.filled_exit_ids.clear();
  }
  update_equity_peak_after_closes(state, k, price);
}

// Picks the first non-empty text: the comment belonging to the trigger, then the general comment,
// then the fallback. Other triggers have no comment of their own and start at the general one.
std::string exit_comment_for(const StrategyOrder& exit, FillTrigger trigger, const std::optional<std::string>& comment,
                             const std::string& fallback) {
  const std::optional<std::string>* own = nullptr;
  if (trigger == FillTrigger::Stop)
    own = &exit.comment_loss;
  else if (trigger == FillTrigger::Planned)
    own = &exit.comment_trailing;
  else if (trigger == FillTrigger::Limit)
    own = &exit.comment_profit;
  if (own && *own && !(*own)->empty()) return **own;
  if (comment && !comment->empty()) return *comment;
  return fallback;
}

}  // namespace duru
