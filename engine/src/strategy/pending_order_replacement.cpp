// Replacement of pending orders by a new order under the same id.
#include "strategy/pending_order_replacement.hpp"

#include <algorithm>

namespace duru {

namespace {

// Filters the pending list by id and then by kind, with entries and orders counted as one family,
// so a new order "A" displaces a pending entry "A" but not a pending exit "A".
bool is_entry_or_order(OrderKind k) { return k == OrderKind::Entry || k == OrderKind::Order; }

bool replaces(const StrategyOrder& pending, const StrategyOrder& next) {
  switch (pending.kind()) {
    case OrderKind::CloseAll:
      return false;
    case OrderKind::Close:
      return next.kind() == OrderKind::Close && pending.call_site == next.call_site;
    case OrderKind::Exit:
      return next.kind() == OrderKind::Exit;
    case OrderKind::Entry:
    case OrderKind::Order:
      return is_entry_or_order(next.kind());
  }
  return false;
}

}  // namespace

void remove_replaced_pending_order(std::vector<StrategyOrder>& pending, std::string_view id,
                                   const StrategyOrder& new_order) {
  // The presence test must precede the dereference; a pending order without an id stays.
  std::erase_if(pending, [&](const StrategyOrder& o) { return o.id && *o.id == id && replaces(o, new_order); });
}

}  // namespace duru
