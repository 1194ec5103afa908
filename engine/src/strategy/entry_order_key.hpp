// The key that tells two entries of one bar apart: a rerun of the script within the bar queues an entry
// only when no earlier run of the bar queued one with the same key.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "strategy/strategy_order.hpp"
#include "values/value.hpp"

namespace duru {

// "entry|" id "|" Long or Short "|" stop "|" limit "|" quantity. A price is "none" when absent, "na" when
// NaN, else its number text; the quantity is "Default" or "Fixed(" its number text ")". Equal arguments
// give equal keys.
std::string entry_order_key(std::string_view entry_id, TradeDirection direction, std::optional<double> stop,
                            std::optional<double> limit, OrderQty quantity);

// The arguments of an entry queued on the current bar, as its key is made of them. The bar keeps these
// rather than the key texts: only a rerun of the script within the bar compares keys, and building the text
// for every entry (a number formatted per price) would cost the bars that never rerun.
struct EntryKeyArguments {
  std::string entry_id;
  TradeDirection direction = TradeDirection::Long;
  std::optional<double> stop, limit;
  OrderQty quantity;

  std::string key() const { return entry_order_key(entry_id, direction, stop, limit, quantity); }
};

}  // namespace duru
