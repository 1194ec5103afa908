// The closed-trade accessors and the pure helpers that closed-trade code may call.
#include "analysis/closed_trade_calls.hpp"

#include <span>

namespace duru {

namespace {

// Answers two questions about a call's name by exact comparison with fixed lists. An accessor
// belongs to both answers, while a pure helper is only reusable, which lets a caller accept a
// helper without counting it as a read of the closed trades.
constexpr std::string_view kClosedTradeAccessors[] = {
    "strategy.closedtrades.size",
    "strategy.closedtrades.profit",
    "strategy.closedtrades.exit_id",
    "strategy.closedtrades.entry_id",
    "strategy.closedtrades.exit_time",
    "strategy.closedtrades.max_runup",
    "strategy.closedtrades.commission",
    "strategy.closedtrades.entry_time",
    "strategy.closedtrades.exit_price",
    "strategy.closedtrades.entry_price",
    "strategy.closedtrades.max_drawdown",
    "strategy.closedtrades.exit_comment",
    "strategy.closedtrades.entry_comment",
    "strategy.closedtrades.profit_percent",
    "strategy.closedtrades.exit_bar_index",
    "strategy.closedtrades.entry_bar_index",
    "strategy.closedtrades.max_runup_percent",
    "strategy.closedtrades.max_drawdown_percent",
};

// Bare and math-qualified spellings are separate entries because nothing strips a prefix: abs and
// math.abs each need their own.
constexpr std::string_view kPureCalls[] = {
    "na",       "nz",       "abs",       "max",        "min",        "avg",
    "ceil",     "round",    "floor",     "tostring",   "math.abs",   "math.max",
    "math.min", "math.avg", "math.ceil", "math.round", "math.floor", "str.tostring",
};

// Compares whole names, so a prefix such as strategy.closedtrades does not match its accessors.
bool listed(std::span<const std::string_view> list, std::string_view name) {
  for (std::string_view n : list)
    if (n == name) return true;
  return false;
}

}  // namespace

bool is_closed_trade_accessor(std::string_view name) { return listed(kClosedTradeAccessors, name); }

bool is_reusable_call(std::string_view name) {
  return listed(kPureCalls, name) || listed(kClosedTradeAccessors, name);
}

}  // namespace duru
