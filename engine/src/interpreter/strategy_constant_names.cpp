// The constant families whose members evaluate to their own dotted name.
#include "interpreter/strategy_constant_names.hpp"

namespace duru {

// Matching goes from exact names to prefixes to the part before the first dot. The strategy family
// is not in the table, so strategy.position_size matches nothing and gives false.
bool is_strategy_constant_name(std::string_view name) {
  if (name == "strategy.cash" || name == "strategy.fixed" || name == "strategy.percent_of_equity" ||
      name == "strategy.direction.all" || name == "strategy.direction.long" ||
      name == "strategy.direction.short")
    return true;
  if (name.starts_with("strategy.commission.") || name.starts_with("strategy.oca.")) return true;
  // Without a dot, find gives npos and substr keeps the whole text, so a bare "color" matches just
  // as "color.red" does.
  std::string_view first = name.substr(0, name.find('.'));
  static constexpr std::string_view kFamilies[] = {
      "font",    "line",     "plot",     "size",     "text",     "xloc",     "yloc",      "alert",  "color",
      "hline",   "input",    "label",    "order",    "scale",    "shape",    "extend",    "format", "splits",
      "session", "barmerge", "currency", "earnings", "location", "position", "dividends",
  };
  for (std::string_view f : kFamilies)
    if (first == f) return true;
  return false;
}

}  // namespace duru
