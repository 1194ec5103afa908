// What the two fill passes share: the working state of one pass over the pending orders, the one-cancels-all
// reduction, the clean-up after the position went flat, and the debug forms of the passes' traces.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "interpreter/candle.hpp"
#include "strategy/intrabar_path.hpp"
#include "strategy/strategy_state.hpp"

namespace duru {

// A point at which the open trades' excursions still have to be moved.
struct ExcursionPoint {
  std::uint64_t segment = 0;
  double fraction = 0;
  double position = 0;
};

// A run of version 6 market entries filled together at the open.
struct EntryRun {
  std::optional<TradeDirection> direction;  // none: no run
  std::int64_t created_at = 0;
  FillPoint point;
  double start_equity = 0;
};

// The last market entry of a version 5 script that reversed the position.
struct ReversalRecord {
  TradeDirection direction = TradeDirection::Long;
  std::int64_t created_at = 0;
  double qty = 0;
  std::uint64_t segment = 0;
  double fraction = 0;
};

// How a kind handler of a pass ended with its order: dropped, kept (already put back into `remaining`),
// handed back for re-insertion (the stop of a stop-limit order was reached at `point`), or filled at `point`.
enum class HandlerOutcome : std::uint8_t { Dropped, Kept, Reinsert, Filled };
struct Handled {
  HandlerOutcome outcome = HandlerOutcome::Dropped;
  FillPoint point;
};

// The working state of one pass, discarded at its end.
struct OrderPass {
  OrderPass(StrategyState& s, const Candle& c, std::optional<PathSection> sec) : state(s), candle(c), section(sec) {}

  StrategyState& state;
  const Candle& candle;
  std::optional<PathSection> section;

  std::vector<StrategyOrder> remaining;
  std::vector<FillCandidate> candidates;
  std::set<std::uint64_t> unfilled_entry_seqs;
  std::vector<FillCandidate> due_exits;  // queue index and a copy of each due exit
  std::map<std::string, double> oca_filled;
  std::optional<std::string> cancelled_oca_group;
  std::optional<FillPoint> last_fill;
  bool went_flat = false;
  std::uint64_t margin_cursor = 0;
  EntryRun entry_run;
  std::optional<double> deferred_margin_price;
  std::optional<ExcursionPoint> excursion_point;
  std::optional<ReversalRecord> reversal;
  std::size_t current = 0;  // index of the candidate being handled

  Handled keep(const StrategyOrder& order) {
    remaining.push_back(order);
    return {HandlerOutcome::Kept, {}};
  }

  // The price of this candle's path at a point.
  double path_price(const FillPoint& point) const;
  // Moves the excursions at the pending excursion point, if any, and clears it.
  void run_excursion_point();
  // Ends the entry run; a margin check put off during the run is made now.
  void end_entry_run();
  // Drops the item of due_exits with the queue index.
  void drop_due_exit(std::uint64_t queue_index);
  // After a close: when trades were open before and none is left, drops the exits not waiting for a pending
  // entry from `remaining` and `due_exits` and notes that the position went flat.
  void flat_cleanup(bool had_trades);
};

// The entry_seq of every entry in `orders`.
std::set<std::uint64_t> pending_entry_seqs(const std::vector<StrategyOrder>& orders);

// The one-cancels-all reduction of an order by what its group filled in this pass; false rejects the order.
bool apply_oca_reduce(StrategyOrder& order, const std::map<std::string, double>& oca_filled);

// Puts back what the pass did not fill: the reduction of `oca_filled` with the counters reset, then the
// removal of orphaned exits.
void settle_remaining_orders(const StrategyState& state, std::vector<StrategyOrder>& remaining,
                             const std::map<std::string, double>& oca_filled);

// position_size and open_trades_copy after a fill.
void refresh_position(StrategyState& state);

// Trace forms: None, or Some("text") with quotes, backslashes and control characters escaped; None or
// Some(price); Discriminant(kind code).
void append_debug_text(std::string& out, const std::optional<std::string>& text);
void append_debug_price(std::string& out, const std::optional<double>& price);
void append_debug_kind(std::string& out, OrderKind kind);

}  // namespace duru
