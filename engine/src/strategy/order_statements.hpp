// The order statements strategy.entry, order, exit, close, close_all, cancel and cancel_all: their arguments,
// checks and silent refusals, the order each builds, and how a new order joins the pending list, replacing
// the pending orders it supersedes.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "interpreter/engine_state.hpp"
#include "strategy/strategy_state.hpp"
#include "support/error.hpp"

namespace duru {

enum class OrderStatement : std::uint8_t { None, Entry, Order, Exit, Close, CloseAll, Cancel, CancelAll };

// Which order statement an expression statement is: a call of one of the seven names, or close_all and
// cancel_all written without parentheses (other forms without parentheses are recognised too, so that
// they can be refused).
OrderStatement order_statement_kind(const Expression& expression);

// The trace switches of the order statements, DURU_LOG_ENTRY and DURU_LOG_EXIT, as the run read them once:
// a script may call strategy.entry or strategy.exit on every bar, and searching the environment costs more
// than queueing the order.
struct OrderTraceSwitches {
  bool entry = false;
  bool exit = false;
};

// Runs one order statement of the recognised kind; with a switch set, strategy.entry or strategy.exit writes
// its trace to standard error.
Status exec_strategy_order_call(Engine& engine, StrategyState& state, const Expression& expression,
                                OrderStatement kind, OrderTraceSwitches traces);

// Puts a built order into the pending list: a live session's copy first, then the stop-limit check at the
// close, the trailing state carried over or already active, and the replacement of the pending orders it
// supersedes.
void queue_strategy_order(StrategyState& state, StrategyOrder order, std::optional<double> close,
                          std::int64_t bar_time_now);

// A copy of an order (orders hold only values, so this is a plain copy).
StrategyOrder clone_strategy_order(const StrategyOrder& order);

// The version 5 exemption of a market entry from the pyramiding test (see the entry rules).
bool is_pyramiding_exempt_entry(const StrategyState& state, TradeDirection direction, std::int64_t time);

// After an order filled: with one-cancels-all cancel and a group name, drops the group's other orders from
// `orders` and names the group as the pass's cancelled group.
void cancel_oca_group(const StrategyOrder& filled, std::vector<StrategyOrder>& orders,
                      std::optional<std::string>& cancelled_group);
// Drops every order with one-cancels-all cancel set and the group name `name`.
void remove_oca_group(std::vector<StrategyOrder>& orders, const std::string& name);

}  // namespace duru
