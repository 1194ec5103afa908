// The engine's name interning.
#include "interpreter/name_table.hpp"

namespace duru {

// Gives each name text a dense id, with intern adding the text, its scoped flag and its id
// together so that the two vectors stay parallel. The constructor interns the known names first,
// and later names take the numbers after them. The test here needs another underscore past the
// 12-character prefix: __user_call_3_x passes, __user_call_x does not.
bool is_scoped_name(std::string_view name) {
  constexpr std::string_view kPrefix = "__user_call_";
  return name.starts_with(kPrefix) && name.find('_', kPrefix.size()) != std::string_view::npos;
}

NameTable::NameTable() {
  static constexpr std::string_view kKnown[] = {
      "open",       "high",      "low",       "close",          "volume",        "time",       "time_close",
      "hl2",        "hlc3",      "ohlc4",     "hlcc4",          "bar_index",     "last_bar_index",
      "last_bar_time", "dayofmonth", "month", "year",           "dayofweek",     "hour",       "minute",
      "second",     "weekofyear", "tr",       "tickerid",       "ta.tr",         "syminfo.tickerid",
      "syminfo.mintick",
      "strategy.position_size", "strategy.position_avg_price", "strategy.opentrades",
      "strategy.opentrades.capital_held", "strategy.closedtrades", "strategy.initial_capital", "strategy.equity",
      "strategy.netprofit", "barstate.isconfirmed", "strategy.max_contracts_held_all",
      "strategy.max_contracts_held_long", "strategy.max_contracts_held_short", "strategy.openprofit",
      "strategy.max_drawdown", "strategy.max_runup", "syminfo.mincontract", "syminfo.pointvalue",
      "barstate.isfirst", "barstate.islast", "barstate.islastconfirmedhistory", "barstate.ishistory",
      "barstate.isrealtime"};
  static_assert(sizeof(kKnown) / sizeof(kKnown[0]) == kKnownNameCount);
  // On the empty table a name's position becomes its id, which has to match KnownName; a repeated
  // text would shift the ones after it.
  for (std::string_view n : kKnown) intern(n);
}

NameId NameTable::intern(std::string_view text) {
  auto it = ids_.find(text);
  if (it != ids_.end()) return it->second;
  auto id = static_cast<NameId>(texts_.size());
  texts_.push_back(std::make_unique<std::string>(text));
  scoped_.push_back(is_scoped_name(text) ? 1 : 0);
  // The key views the heap string owned by texts_, which stays put when the vector grows; a view
  // of the caller's text could dangle.
  ids_.emplace(std::string_view(*texts_.back()), id);
  return id;
}

NameId NameTable::find(std::string_view text) const {
  auto it = ids_.find(text);
  return it == ids_.end() ? kNoName : it->second;
}

}  // namespace duru
