// Entry and close fills of a live position.
#include "live/live_fill_matching.hpp"

#include <algorithm>

#include "live/live_bridge_access.hpp"
#include "strategy/equity_terms.hpp"
#include "strategy/trade_bookkeeping.hpp"

namespace duru {

namespace {

// The slack is relative to the admitted quantity, so rounding in a sum of partial fills does not
// keep an entry open: for 10 admitted, anything from 10 - 10 * kLiveQuantityTolerance counts as
// full.
bool fully_filled(const AdmittedEntry& entry, double filled) {
  return entry.admitted_quantity <= filled + kLiveQuantityTolerance * entry.admitted_quantity;
}

// Kind and id must both match, so an exit or close order with the same id stays queued.
void remove_pending_entries(StrategyState& state, const std::string& entry_id) {
  std::erase_if(state.pending_orders,
                [&](const StrategyOrder& o) { return o.kind() == OrderKind::Entry && o.id == entry_id; });
}

}  // namespace

Status match_live_entry_fill(Engine& engine, const LiveFillTerms& fill) {
  DURU_TRY_ASSIGN(LiveParts parts, live_parts(engine));
  LiveBridge& bridge = *parts.bridge;
  StrategyState& state = parts.emulator->state;

  // The retired entries are searched first, so a late fill of an old order is credited to that
  // order's entry and not to the one now admitted, even if both share an entry id.
  auto retired = bridge.retired_entries.find(fill.exchange_order_id);
  const bool from_retired = retired != bridge.retired_entries.end();
  AdmittedEntry* target = from_retired ? &retired->second : bridge.admitted_entry ? &*bridge.admitted_entry : nullptr;
  if (!target) return EngineError("live entry fill has no emitted entry intent");
  if (target->entry_id != fill.entry_id || target->direction != fill.direction)
    return EngineError("live entry fill does not match admitted Duru entry/direction");
  // The first fill finds no exchange order recorded and passes; it is then stored below, and later
  // fills must come from the same order.
  if (target->exchange_order_id && *target->exchange_order_id != fill.exchange_order_id)
    return EngineError("live entry fill exchange order does not match admitted lifecycle");
  // With 10 admitted and 6 filled, a fill of 4 passes and one of 5 is refused. The negated
  // comparison also refuses NaN, for which a plain "greater than" test would be false.
  if (!(target->admitted_quantity * (1 + kLiveQuantityTolerance) >= target->filled_quantity + fill.quantity))
    return EngineError("live entry fill exceeds admitted quantity");
  for (const OpenTrade& t : state.open_trades)
    if (t.entry_id != fill.entry_id || t.direction != fill.direction)
      return EngineError("live entry fill would create multiple logical positions");

  // First change of state: a new refusal belongs above this line, or a refused fill would leave
  // traces.
  const std::uint64_t n = ++state.entry_seq_counter;
  if (!state.open_trades.empty()) {
    OpenTrade& t = state.open_trades.front();
    const double total = t.qty + fill.quantity;
    // Quantity-weighted average, computed before t.qty is overwritten because it needs the old
    // size: 2 held at 100 plus 1 at 103 gives 303 / 3 = 101.
    t.entry_price = (fill.price * fill.quantity + t.qty * t.entry_price) / total;
    t.entry_commission += fill.fee;
    t.qty = t.initial_qty = t.commission_basis_qty = total;
  } else {
    OpenTrade t;
    t.entry_seq = n;
    t.entry_id = fill.entry_id;
    t.order_created_at = state.bar_time;
    t.fill_seq = n;
    t.entry_time = fill.timestamp;
    t.entry_bar_index = state.bar_index;
    t.entry_price = fill.price;
    t.entry_fx_rate = 1;
    t.qty = t.initial_qty = t.commission_basis_qty = fill.quantity;
    t.entry_commission = fill.fee;
    t.direction = fill.direction;
    state.open_trades.push_back(std::move(t));
    // A new position has no close outstanding: a flag left from an earlier position (or raised while flat)
    // would otherwise silence every close of this one.
    bridge.close_requested = false;
  }
  target->exchange_order_id = fill.exchange_order_id;
  target->filled_quantity += fill.quantity;

  state.fill_events.clear();
  // The event carries the whole position's size after the fill, not the size of this fill.
  record_fill_event(state, fill.entry_id, fill.direction, state.open_trades.front().qty, n);
  // A retired order's fill leaves the queue alone, since a pending entry of that id may belong to
  // the currently admitted entry.
  if (!from_retired && fully_filled(*target, target->filled_quantity)) remove_pending_entries(state, fill.entry_id);
  parts.emulator->resync_trading_view(engine);
  return {};
}

Status match_live_close_fill(Engine& engine, const LiveFillTerms& fill) {
  DURU_TRY_ASSIGN(LiveParts parts, live_parts(engine));
  LiveBridge& bridge = *parts.bridge;
  StrategyState& state = parts.emulator->state;

  if (state.open_trades.empty()) return EngineError("live close fill has no open position");
  // A copy, because the original is erased below and any remainder is pushed back from it.
  OpenTrade trade = state.open_trades.front();
  if (trade.entry_id != fill.entry_id || trade.direction != fill.direction)
    return EngineError("live close fill does not match Duru entry/direction");
  if (fill.quantity > trade.qty * (1 + kLiveQuantityTolerance))
    return EngineError("live close fill exceeds actual position");

  const double before = trade.qty;
  // The check above lets a fill exceed the position by the tolerance; clamping keeps the remainder
  // from going negative.
  const double c = std::min(fill.quantity, trade.qty);
  const double gross =
      (trade.direction == TradeDirection::Long ? fill.price - trade.entry_price : trade.entry_price - fill.price) * c;
  // The entry commission is split in proportion to the closed part. Closing 1 of a long 4 at 110,
  // entered at 100 with commission 2 and an exit fee of 0.5, gives gross 10, share 0.5 and profit
  // 9; base grows by 9.5, as it leaves out share.
  const double share = trade.entry_commission * c / trade.qty;
  const double profit = gross - share - fill.fee;
  const double base = closed_profit_sum(state) + gross - fill.fee;

  state.open_trades.erase(state.open_trades.begin());
  const std::uint64_t n = ++state.entry_seq_counter;
  const std::int64_t bar_time = state.bar_time;
  state.bar_time = fill.timestamp;  // the closed part's exit time is the fill's
  record_closed_trade(state, trade, fill.price, c, profit, share + fill.fee, base, fill.exchange_order_id,
                      std::nullopt, n);
  state.bar_time = bar_time;

  trade.qty -= c;
  trade.entry_commission -= share;
  trade.initial_qty = trade.commission_basis_qty = trade.qty;
  state.fill_events.clear();
  // A remainder within the tolerance of the old size counts as flat, so rounding leaves no tiny
  // position behind.
  if (trade.qty > kLiveQuantityTolerance * before) {
    record_fill_event(state, trade.entry_id, trade.direction, trade.qty, n);
    state.open_trades.push_back(std::move(trade));
  } else {
    bridge.fixed_bracket.reset();
    bridge.close_requested = false;
    // Exits and closes have nothing left to act on; pending entries survive and may open the next
    // position.
    std::erase_if(state.pending_orders, [](const StrategyOrder& o) { return o.kind() != OrderKind::Entry; });
    std::optional<AdmittedEntry>& admitted = bridge.admitted_entry;
    // After a reversal the admitted entry already describes the opposite direction and must stay.
    // Otherwise it is dropped, but kept as retired if its exchange order is not yet full, so that
    // late fills still find it.
    if (admitted && admitted->entry_id == fill.entry_id && admitted->direction == fill.direction) {
      AdmittedEntry entry = std::move(*admitted);
      admitted.reset();
      if (!fully_filled(entry, entry.filled_quantity) && entry.exchange_order_id) {
        // Copied out first because the entry holding the string is moved in the next call.
        std::string key = *entry.exchange_order_id;
        bridge.retired_entries.insert_or_assign(std::move(key), std::move(entry));
      }
    }
  }
  parts.emulator->resync_trading_view(engine);
  return {};
}

// Without an emulator this does nothing, as there is no queue to clean.
void remove_pending_entry_orders(Engine& engine, const std::string& entry_id) {
  if (StrategyEmulator* emulator = strategy_emulator_of(engine)) remove_pending_entries(emulator->state, entry_id);
}

}  // namespace duru
