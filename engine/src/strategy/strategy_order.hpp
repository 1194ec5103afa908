// An order of the strategy emulator, from the order statement that makes it to the fill that consumes it,
// and the commands a live session emits for the exchange.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "strategy/fill_point.hpp"
#include "values/value.hpp"

namespace duru {

// The quantity of an entry or order: fixed when it was given or sized at queueing, else sized at the fill
// from the strategy's default quantity settings.
struct OrderQty {
  bool is_default = true;
  double fixed = 0;  // when not default

  static OrderQty Fixed(double q) { return OrderQty{false, q}; }
  static OrderQty Default() { return OrderQty{}; }
};

enum class OrderKind : std::uint8_t { Entry = 0, Order = 1, CloseAll = 2, Close = 3, Exit = 4 };

// Whether a market entry that reverses the position passed the margin test when it was queued.
enum class MarginCheck : std::uint8_t { Failed = 0, Passed = 1, NotTested = 2 };

// The kind of an order with its payload. Fields outside the kind's payload keep their initial values.
struct StrategyOrderAction {
  OrderKind kind = OrderKind::CloseAll;
  MarginCheck margin_check = MarginCheck::NotTested;  // Entry
  TradeDirection direction = TradeDirection::Long;    // Entry, Order
  std::string id;                                     // Entry: entry_id; Order: order_id; Close: entry_id
  OrderQty qty;                                       // Entry: entry_qty; Order: order_qty
  std::optional<std::string> from_entry;              // Exit

  static StrategyOrderAction entry(TradeDirection d, std::string entry_id, OrderQty q,
                                   MarginCheck check = MarginCheck::NotTested) {
    return {OrderKind::Entry, check, d, std::move(entry_id), q, std::nullopt};
  }
  static StrategyOrderAction order(TradeDirection d, std::string order_id, OrderQty q) {
    return {OrderKind::Order, MarginCheck::NotTested, d, std::move(order_id), q, std::nullopt};
  }
  static StrategyOrderAction close_all() { return {}; }
  static StrategyOrderAction close(std::string entry_id) {
    StrategyOrderAction a;
    a.kind = OrderKind::Close;
    a.id = std::move(entry_id);
    return a;
  }
  static StrategyOrderAction exit(std::optional<std::string> from_entry) {
    StrategyOrderAction a;
    a.kind = OrderKind::Exit;
    a.from_entry = std::move(from_entry);
    return a;
  }
};

// Where the stop of a stop-limit order was reached: the bar's time and the point.
struct StopTriggered {
  std::int64_t bar_time = 0;
  FillPoint point;
};

// The side code of an exit or close that knows no open position, and of entries, orders and close_all.
inline constexpr std::uint8_t kNoPositionSide = 2;

struct StrategyOrder {
  std::optional<double> adjusted_qty;             // set on a stop or limit entry when the other side fills
  std::optional<std::uint64_t> entry_seq;         // entries: given at queueing
  std::optional<std::uint64_t> linked_entry_seq;  // exits: the pending entry the exit was placed for
  std::optional<double> stop;                     // in force (exits: recomputed every bar)
  std::optional<double> exit_stop;                // exits: the stop as the script gave it
  std::optional<double> limit;                    // in force
  std::optional<double> qty_percent;              // exits and closes
  std::optional<double> qty;                      // exits and closes: given or resolved at queueing
  std::optional<std::uint64_t> queued_fill_count;  // closes: the fill counter when issued
  std::optional<double> profit, loss, trail_points, trail_offset;  // exits, in ticks
  std::optional<double> trail_price;                                // exits, a price
  std::optional<double> trail_stop;                                 // current trailing-stop price
  std::optional<double> trail_extreme;            // best price since the trail became active
  std::optional<std::uint64_t> trail_trade_key;   // fill_seq of the trade the trailing state belongs to
  std::optional<std::string> id;                  // entry/order id, exit id, a close's entry id
  std::optional<std::string> origin_id;           // closes: the entry id
  std::optional<std::vector<std::uint64_t>> open_trade_seqs;  // exits: fill_seq of the covered trades
  std::optional<std::vector<std::uint64_t>> fill_event_seqs;  // exits: fill_seq of the entry's fill events
  std::optional<std::string> oca_name;
  std::optional<std::string> comment;
  std::optional<std::string> comment_profit, comment_loss, comment_trailing;  // exits
  std::optional<std::uint32_t> call_site;  // closes: the issuing call's node
  StrategyOrderAction action;
  std::optional<FillPoint> planned_fill;  // exits: set by the exit-level step
  std::optional<StopTriggered> stop_triggered;
  double oca_reduced_qty = 0;  // filled quantity of the OCA group already taken off
  std::int64_t created_at = 0;  // time of the bar on which the order was issued, ms
  bool stale = false;
  bool immediately = false;  // close and close_all
  bool explicit_qty = false;  // exits and closes: a valid qty argument was given
  bool oca_cancel = false;
  bool oca_reduce = false;
  std::uint8_t position_side = kNoPositionSide;  // exits and closes: TradeDirection code at queueing, or 2

  OrderKind kind() const { return action.kind; }
  bool is_exit() const { return action.kind == OrderKind::Exit; }
};

// One entry of the list a live session hands to the exchange layer after a bar.
struct EmittedCancel {
  std::string id;
};
struct EmittedCancelAll {};
using EmittedOrderCommand = std::variant<StrategyOrder, EmittedCancel, EmittedCancelAll>;

// One pending order taken into the open pass.
struct FillCandidate {
  FillPoint fill_point;
  std::uint64_t queue_index = 0;  // position among the orders the pass considers; unique within the pass
  StrategyOrder order;
};

}  // namespace duru
