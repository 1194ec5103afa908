// Small builders of emulator state for the strategy tests.
#pragma once

#include <optional>
#include <string>

#include "interpreter/candle.hpp"
#include "strategy/strategy_state.hpp"

namespace duru::testing {

// Builds small state, trade, order and candle values for strategy tests; order and trade fields
// that a helper does not set keep the defaults of their type.
inline StrategyState make_state(StrategyDeclaration declaration = {}, std::optional<std::uint8_t> version = 6) {
  return StrategyState(std::move(declaration), version);
}

inline OpenTrade open_trade(TradeDirection direction, double qty, double price, std::string entry_id = "L",
                            std::uint64_t fill_seq = 1) {
  OpenTrade t;
  t.direction = direction;
  // All three quantities start equal, as for a trade of which nothing has been closed yet.
  t.qty = t.initial_qty = t.commission_basis_qty = qty;
  t.entry_price = price;
  t.entry_id = std::move(entry_id);
  t.fill_seq = fill_seq;
  return t;
}

inline StrategyOrder exit_order(std::optional<std::string> from_entry, std::string id = "X") {
  StrategyOrder o;
  o.action = StrategyOrderAction::exit(std::move(from_entry));
  o.id = std::move(id);
  return o;
}

inline StrategyOrder entry_order(TradeDirection direction, std::string id = "L") {
  StrategyOrder o;
  // The id is still needed on the next line, so it is handed over here without a move; swapping
  // the two lines would pass on a moved-from string.
  o.action = StrategyOrderAction::entry(direction, id, OrderQty::Default());
  o.id = std::move(id);
  return o;
}

inline Candle candle(double open, double high, double low, double close, std::int64_t time = 0) {
  // The helper takes time last so that it can be defaulted, while Candle stores it first.
  return Candle{time, open, high, low, close, 0};
}

}  // namespace duru::testing
