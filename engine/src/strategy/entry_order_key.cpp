// Entry keys of the order statements.
#include "strategy/entry_order_key.hpp"

#include <cmath>

#include "support/number_text.hpp"

namespace duru {

namespace {

// Joins an entry's arguments into one text, with append_price keeping an absent price apart from a
// NaN one. A long entry A with a NaN stop, no limit and the default quantity gives
// entry|A|Long|na|none|Default.
void append_price(std::string& out, std::optional<double> price) {
  if (!price)
    out += "none";
  else if (std::isnan(*price))
    out += "na";
  else
    append_number(out, *price);
}

}  // namespace

std::string entry_order_key(std::string_view entry_id, TradeDirection direction, std::optional<double> stop,
                            std::optional<double> limit, OrderQty quantity) {
  std::string key = "entry|";
  key += entry_id;
  key += direction == TradeDirection::Long ? "|Long|" : "|Short|";
  append_price(key, stop);
  key += '|';
  append_price(key, limit);
  key += '|';
  // The fixed figure is left out for a default quantity, so it cannot make two default entries
  // differ.
  if (quantity.is_default) {
    key += "Default";
  } else {
    key += "Fixed(";
    append_number(key, quantity.fixed);
    key += ')';
  }
  return key;
}

}  // namespace duru
