// The live part of an engine: what a live session knows beyond the emulator's own records. Its presence marks
// an engine as a live session's; an offline run has none.
//
// A live session trades one logical position at a time through a real exchange. The script still queues its
// orders with the emulator as it would offline, but nothing fills them in the engine: the session turns each
// bar's queued commands into intents for the exchange and applies the exchange's fills to the emulator's
// trades instead. The bridge remembers what was handed out so that a command repeated on later bars is not
// handed out again: the entry last admitted, the one fixed bracket, the entries whose exchange orders may
// still fill after they were replaced, and whether a close of the position is outstanding.
//
// The commands a bar queued are collected by the emulator itself (its emitted-order list), since it is the one
// that builds them; the bridge's owner takes them out after every bar.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "interpreter/chart_binding.hpp"
#include "values/value.hpp"

namespace duru {

// The entry the exchange side may be working on.
struct AdmittedEntry {
  std::optional<double> limit;  // absent for a market order
  std::string entry_id;
  std::optional<std::string> exchange_order_id;  // bound by the first fill
  double admitted_quantity = 0;
  double filled_quantity = 0;
  TradeDirection direction = TradeDirection::Long;
  bool emitted = false;  // the entry intent is out and was not withdrawn by a script cancel since
};

// The stop and limit attached to the live position (at least one of them present).
struct FixedBracket {
  std::optional<double> stop;
  std::string exit_id;
  std::string entry_id;
  std::optional<double> limit;
};

struct LiveBridge {
  std::optional<AdmittedEntry> admitted_entry;
  std::optional<FixedBracket> fixed_bracket;
  // Higher-timeframe datasets as the session extended them; they take precedence over the chart binding's
  // dataset of the same key.
  std::map<DatasetKey, RequestedDataset> requested_datasets;
  // Entries replaced or closed while part of their exchange order was still open, by exchange order id, so
  // that late fills of those orders can still be matched.
  std::map<std::string, AdmittedEntry> retired_entries;
  std::uint64_t intent_counter = 0;
  bool history = false;          // on while warm-up and inactive bars run
  bool close_requested = false;  // a close of the live position is outstanding
};

}  // namespace duru
