// Applying exchange fills to the emulator's trades in place of its simulated fills, so that the script sees
// the position the account really holds.
//
// An entry fill is matched against the entry the bridge admitted (or, by its exchange order, against an entry
// retired while its order could still fill); a close fill only ever closes the first open trade. A refused fill
// changes nothing.
#pragma once

#include <cstdint>
#include <string>

#include "interpreter/engine_state.hpp"
#include "support/error.hpp"
#include "values/value.hpp"

namespace duru {

// The figures of one exchange fill that matching reads; the caller has validated them.
struct LiveFillTerms {
  std::string entry_id;
  std::string exchange_order_id;
  TradeDirection direction = TradeDirection::Long;
  double quantity = 0;
  double price = 0;
  double fee = 0;
  std::int64_t timestamp = 0;
};

Status match_live_entry_fill(Engine& engine, const LiveFillTerms& fill);

Status match_live_close_fill(Engine& engine, const LiveFillTerms& fill);

// Removes every pending entry order of `entry_id`, keeping the other orders in their order.
void remove_pending_entry_orders(Engine& engine, const std::string& entry_id);

}  // namespace duru
