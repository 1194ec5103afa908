// The intents of a live bar.
#include "live/live_intents.hpp"

#include <cmath>
#include <utility>

#include "live/live_bridge_access.hpp"
#include "strategy/order_sizing.hpp"

namespace duru {

namespace {

bool positive_finite(double v) { return std::isfinite(v) && v > 0; }

// Works directly on the bridge, so each command of a bar sees what the earlier ones changed there.
struct IntentCollector {
  Engine& engine;
  LiveBridge& bridge;
  StrategyState& state;
  std::vector<LiveIntent> intents;

  void emit(std::string duru_id, LiveIntentBody body) {
    // Incremented before use: at bar time 60000 with the counter at 4, the id is "60000:5".
    // Commands that emit nothing use up no number, which a rebuilt session relies on to arrive at
    // the same ids.
    ++bridge.intent_counter;
    LiveIntent intent;
    intent.intent_id = std::to_string(engine.bar_time) + ":" + std::to_string(bridge.intent_counter);
    intent.duru_id = std::move(duru_id);
    intent.timestamp = engine.bar_time;
    intent.body = std::move(body);
    intents.push_back(std::move(intent));
  }

  Status entry(const StrategyOrder& order) {
    if (order.stop) return EngineError("live unsupported stop/stop-limit entry");
    double q = order.action.qty.is_default ? default_order_quantity(state, engine.trading.current_price)
                                           : order.action.qty.fixed;
    // Rounding comes before the check, so a quantity that rounds down to zero is refused instead
    // of emitted.
    q = floor_to_mincontract(state, q);
    if (!positive_finite(q)) return EngineError("live invalid entry quantity");
    if (order.limit && !positive_finite(*order.limit)) return EngineError("live invalid entry limit");
    const std::string& id = order.action.id;
    const TradeDirection direction = order.action.direction;
    // Judged by the position actually open, not by the admitted entry, which may still be
    // unfilled.
    const bool reversal = !state.open_trades.empty() && state.open_trades.front().direction != direction;

    std::optional<AdmittedEntry>& admitted = bridge.admitted_entry;
    const bool same = admitted && admitted->entry_id == id && admitted->direction == direction;
    if (admitted) {
      const bool full = admitted->filled_quantity >= admitted->admitted_quantity;
      // A different id or direction may replace the admitted entry only once that is full, or when
      // the order reverses the open position.
      if (!same && !full && !reversal) return EngineError("live unsupported multiple pending entry IDs");
      // A fully filled entry asked for again is the position already held, whatever its size or limit now.
      if (same && full && !reversal) return {};
      // With 10 admitted and 4 filled, asking for 8 is refused. Before any fill, a new quantity
      // simply replaces the entry and is emitted again.
      if (same && admitted->filled_quantity != 0 && admitted->admitted_quantity != q)
        return EngineError("live unsupported resizing a partially filled entry");
      // The emitted flag is cleared by a cancel, so the same command afterwards is issued anew
      // instead of being taken for a repeat.
      if (same && admitted->emitted && admitted->admitted_quantity == q && admitted->limit == order.limit) return {};
    }
    // The old order's unfilled rest may still fill after the reversal. It is kept under its
    // exchange order id, where match_live_entry_fill looks first; without such an id there is no
    // key to file it under.
    if (reversal && admitted && admitted->admitted_quantity > admitted->filled_quantity &&
        admitted->exchange_order_id)
      bridge.retired_entries.insert_or_assign(*admitted->exchange_order_id, *admitted);
    AdmittedEntry next;
    next.limit = order.limit;
    next.entry_id = id;
    next.admitted_quantity = q;
    next.direction = direction;
    next.emitted = true;
    // A repriced entry keeps its fill count and exchange order, so later fills are still measured
    // against the total.
    if (same) {
      next.filled_quantity = admitted->filled_quantity;
      next.exchange_order_id = admitted->exchange_order_id;
    }
    admitted = std::move(next);
    // The reversal covers the closing too: a later strategy.close finds the flag set and emits
    // nothing until a fill leaves the position flat or opens a new one.
    if (reversal) bridge.close_requested = true;
    emit(id, LiveEntryIntent{direction, q, order.limit});
    return {};
  }

  // Without from_entry the target is the open position's entry, else the admitted one, so a
  // bracket can be issued before its entry has filled.
  Status exit(const StrategyOrder& order) {
    const std::optional<AdmittedEntry>& admitted = bridge.admitted_entry;
    const std::string* first_open = state.open_trades.empty() ? nullptr : &state.open_trades.front().entry_id;
    std::string target;
    if (order.action.from_entry)
      target = *order.action.from_entry;
    else if (first_open)
      target = *first_open;
    else if (admitted)
      target = admitted->entry_id;
    else
      return EngineError("live bracket requires a single known entry ID");
    if (!(first_open && target == *first_open) && !(admitted && target == admitted->entry_id))
      return EngineError("live bracket targets an unknown entry ID");
    if ((order.stop && !positive_finite(*order.stop)) || (order.limit && !positive_finite(*order.limit)))
      return EngineError("live invalid bracket price");
    if (!order.stop && !order.limit) return EngineError("live bracket requires fixed stop/limit");
    if (!order.id) return EngineError("live bracket requires exit ID");
    const std::string& exit_id = *order.id;
    // Only one bracket exists at a time. An identical repeat is silent; any change of id, target
    // or price is refused until a cancel or a flat position resets it.
    if (!bridge.fixed_bracket) {
      bridge.fixed_bracket = FixedBracket{order.stop, exit_id, target, order.limit};
      emit(exit_id, LiveBracketIntent{order.stop, order.limit, target});
      return {};
    }
    const FixedBracket& b = *bridge.fixed_bracket;
    if (b.exit_id == exit_id && b.entry_id == target && b.stop == order.stop && b.limit == order.limit) return {};
    return EngineError("live unsupported multiple/repriced brackets; cancel the fixed bracket first");
  }

  Status order(const StrategyOrder& order) {
    switch (order.kind()) {
      case OrderKind::Order:
        return EngineError("live unsupported strategy.order");
      case OrderKind::Entry:
        return entry(order);
      case OrderKind::Exit:
        return exit(order);
      case OrderKind::Close:
        // Repeats on later bars stop here. Unlike CloseAll below, this case does not ask for an
        // open trade.
        if (bridge.close_requested) return {};
        bridge.close_requested = true;
        emit(order.action.id, LiveCloseIntent{order.action.id});
        return {};
      case OrderKind::CloseAll:
        if (state.open_trades.empty() || bridge.close_requested) return {};
        bridge.close_requested = true;
        emit("", LiveCloseIntent{std::nullopt});
        return {};
    }
    return {};
  }

  // One id may match in several roles, and each match is undone. The intent goes out even when
  // nothing matches.
  void cancel(const std::string& id) {
    if (!state.open_trades.empty() && state.open_trades.front().entry_id == id) bridge.close_requested = false;
    if (bridge.fixed_bracket && bridge.fixed_bracket->exit_id == id) bridge.fixed_bracket.reset();
    // The entry itself stays, with its filled quantity, so fills that arrive after the cancel can
    // still be matched.
    if (bridge.admitted_entry && bridge.admitted_entry->entry_id == id) bridge.admitted_entry->emitted = false;
    emit(id, LiveCancelIntent{});
  }

  void cancel_all() {
    bridge.fixed_bracket.reset();
    bridge.close_requested = false;
    if (bridge.admitted_entry) bridge.admitted_entry->emitted = false;
    emit("", LiveCancelAllIntent{});
  }
};

}  // namespace

Result<std::vector<LiveIntent>> collect_live_intents(Engine& engine) {
  DURU_TRY_ASSIGN(LiveParts parts, live_parts(engine));
  StrategyState& state = parts.emulator->state;
  // The queue is taken before any command is examined, so a refusal leaves none behind. The clear
  // is needed because a moved-from vector is not guaranteed to be empty.
  std::vector<EmittedOrderCommand> commands = std::move(state.emitted_orders);
  state.emitted_orders.clear();
  IntentCollector collector{engine, *parts.bridge, state, {}};
  for (const EmittedOrderCommand& command : commands) {
    if (const StrategyOrder* order = std::get_if<StrategyOrder>(&command)) {
      DURU_TRY(collector.order(*order));
    } else if (const EmittedCancel* cancel = std::get_if<EmittedCancel>(&command)) {
      collector.cancel(cancel->id);
    } else {
      collector.cancel_all();
    }
  }
  // The explicit move avoids copying the list, since a member of a local object is not moved
  // implicitly on return.
  return std::move(collector.intents);
}

}  // namespace duru
