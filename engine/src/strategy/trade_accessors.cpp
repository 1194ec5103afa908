// The trade accessors. A trade number is read from the first positional argument, truncated toward zero
// with saturation (na reads trade 0); a number beyond the list answers the accessor's "nothing" value, 0 for
// money and sizes and na for the rest. A run without an emulator has no trades.
#include "strategy/trade_accessors.hpp"

#include <cmath>
#include <cstdint>
#include <string>

#include "builtins/core/builtin_call.hpp"
#include "interpreter/evaluator.hpp"
#include "strategy/order_sizing.hpp"
#include "strategy/strategy_emulator.hpp"
#include "support/float_extremes.hpp"
#include "support/saturating_cast.hpp"
#include "values/coercions.hpp"

namespace duru {

namespace {

// Answers a script's questions about single trades and the default entry size from the emulator's
// state. Most handlers are generated by two macros: each calls read_trade, which evaluates the
// trade number, finds the state through this function, picks the open or closed list and runs one
// small expression on the trade. Figures of open trades use the mark price and FX rate last stored
// in the state, while closed trades mostly answer stored fields. The excursion and
// default-quantity handlers read their arguments themselves. register_strategy_trade_accessors
// ties every handler to its id.
const StrategyState* trade_state(Engine& engine) {
  StrategyEmulator* emulator = strategy_emulator_of(engine);
  return emulator ? &emulator->state : nullptr;
}

// An evaluation error is returned before any conversion, so callers see either a number, possibly
// NaN, or the script's own error.
Result<double> number_of(Engine& engine, const Expression& argument) {
  DURU_TRY_ASSIGN(Value v, eval_expression(engine, argument));
  return to_number(v);
}

Value text_or_na(const std::optional<std::string>& text) { return text ? Value::string(*text) : Value::na(); }

// |entry value| + entry share, the base of the percent forms; NaN when it is not above 1e-12.
double percent_base(double base) { return std::isnan(base) || base <= 1e-12 ? std::nan("") : base; }

// What closing the trade at the mark price would cost. At 0.1 percent, a mark of 100, a quantity
// of 5 and a rate of 1, this is 0.001 * 500 = 0.5. Only the percent form is multiplied by the FX
// rate; the cash forms are used as they stand. CashPerOrder charges each open trade the full
// amount, whatever its quantity.
double estimated_exit_commission(const StrategyState& s, const OpenTrade& t) {
  const double q = std::fabs(t.qty);
  switch (s.settings.commission_type) {
    case CommissionType::Percent: return s.settings.commission_value / 100 * (s.mark_price * q) * s.bar_fx_rate;
    case CommissionType::CashPerContract: return q * s.settings.commission_value;
    case CommissionType::CashPerOrder: return s.settings.commission_value;
  }
  // Reached only when the setting holds a value outside the three named types.
  return 0;
}

// The direction decides which way the price difference is taken, and the FX rate applies to the
// price move only. A long of 2 from 100 with the mark at 110, a rate of 1, commissions of 1 on
// each side and no adjustment gives 20 - 2 = 18. Before a mark price is set it is NaN, and so is
// the profit.
double open_profit(const StrategyState& s, const OpenTrade& t) {
  const double d = t.direction == TradeDirection::Long ? s.mark_price - t.entry_price : t.entry_price - s.mark_price;
  return t.qty * d * s.bar_fx_rate - (remaining_entry_commission(t) + estimated_exit_commission(s, t)) +
         t.realized_adjustment;
}

double open_commission(const OpenTrade& t) {
  // The part of the entry commission that belongs to the quantity still open: 1 left of a basis of
  // 4 with a commission of 8 gives 2. The ratio is held between 0 and 1, and a basis within
  // kQuantityEpsilon gives 0 instead of a division by almost nothing.
  const double share = t.commission_basis_qty <= kQuantityEpsilon
                           ? 0.0
                           : fmin_inline(1.0, fmax_inline(0.0, t.qty / t.commission_basis_qty)) * t.entry_commission;
  return t.extra_commission + share;
}

// The base is valued at the entry's FX rate, while the profit uses the current bar's, so a rate
// change alone can move the percentage. A base too small to divide by becomes NaN in percent_base
// and makes the whole result NaN.
double open_profit_percent(const StrategyState& s, const OpenTrade& t) {
  const double base = std::fabs(t.qty * t.entry_price * t.entry_fx_rate) + remaining_entry_commission(t);
  return open_profit(s, t) / percent_base(base) * 100;
}

// The same denominator as in closed_trade_percent; the two must stay alike, or the accessor and
// the averaged statistics would disagree about one trade.
double closed_base(const ClosedTrade& t) {
  return std::fabs(t.entry_price * t.entry_fx_rate * t.size) + t.entry_commission_share;
}

Result<std::int64_t> trade_index(Engine& engine, const BuiltinCall& call, const char* message) {
  // Only a positional argument counts here; a trade number given by name ends in the error below.
  const Expression* argument = positional_arg(call.args, 0);
  if (!argument) return EngineError(message);
  DURU_TRY_ASSIGN(double n, number_of(engine, *argument));
  // So 1.9 reads trade 1, -0.5 reads trade 0, and 1e30 becomes the largest 64-bit integer, which
  // read_trade then finds beyond the list.
  return saturating_to_i64(n);
}

// One accessor: reads the trade at the argument's number with `read`, or answers `beyond`.
template <class Trade, class Read>
Result<Value> read_trade(Engine& engine, const BuiltinCall& call, const char* message, Read read, Value beyond) {
  // The argument is evaluated before the state is looked up, so its errors surface even in a run
  // without an emulator.
  DURU_TRY_ASSIGN(std::int64_t index, trade_index(engine, call, message));
  const StrategyState* s = trade_state(engine);
  if (!s || index < 0) return beyond;
  // The explicit reference return type matters: without it the lambda would return a copy of the
  // whole vector on every call. if constexpr picks the list when the template is compiled.
  const auto& list = [&]() -> const std::vector<Trade>& {
    if constexpr (std::is_same_v<Trade, OpenTrade>)
      return s->open_trades;
    else
      return s->closed_trades;
  }();
  // The sign has already been tested, so the casts to unsigned keep the value. An index equal to
  // the size is beyond the list.
  if (static_cast<std::uint64_t>(index) >= list.size()) return beyond;
  return read(*s, list[static_cast<std::size_t>(index)]);
}

// Each use defines one complete handler. `expr` is pasted into a lambda with the state as `s` and
// the trade as `t`, so it must use those names, and `builtin` must be a string literal because it
// is joined to the message text. The cast of `s` to void quiets the unused-parameter warning where
// only the trade is read.
#define DURU_OPEN_ACCESSOR(name, builtin, beyond, expr)                                          \
  Result<Value> builtin_strategy_opentrades_##name(Engine& engine, const BuiltinCall& call) {    \
    return read_trade<OpenTrade>(                                                                \
        engine, call, builtin "() expects an index",                                      \
        [](const StrategyState& s, const OpenTrade& t) -> Value { (void)s; return expr; }, beyond); \
  }
#define DURU_CLOSED_ACCESSOR(name, builtin, beyond, expr)                                         \
  Result<Value> builtin_strategy_closedtrades_##name(Engine& engine, const BuiltinCall& call) {   \
    return read_trade<ClosedTrade>(                                                               \
        engine, call, builtin "() expects an index",                                        \
        [](const StrategyState& s, const ClosedTrade& t) -> Value { (void)s; return expr; }, beyond); \
  }

const Value kZero = Value::number(0);

// A short of 3 answers -3. The closed accessor of the same name returns its stored size without
// looking at a direction.
DURU_OPEN_ACCESSOR(size, "strategy.opentrades.size", kZero,
                   Value::number(t.direction == TradeDirection::Short ? -t.qty : t.qty))
DURU_OPEN_ACCESSOR(entry_id, "strategy.opentrades.entry_id", Value::na(), Value::string(t.entry_id))
DURU_OPEN_ACCESSOR(entry_comment, "strategy.opentrades.entry_comment", Value::na(), text_or_na(t.entry_comment))
DURU_OPEN_ACCESSOR(entry_time, "strategy.opentrades.entry_time", Value::na(),
                   Value::number(static_cast<double>(t.entry_time)))
DURU_OPEN_ACCESSOR(entry_price, "strategy.opentrades.entry_price", Value::na(), Value::number(t.entry_price))
DURU_OPEN_ACCESSOR(entry_bar_index, "strategy.opentrades.entry_bar_index", Value::na(),
                   Value::number(static_cast<double>(t.entry_bar_index)))
DURU_OPEN_ACCESSOR(commission, "strategy.opentrades.commission", kZero, Value::number(open_commission(t)))
DURU_OPEN_ACCESSOR(profit, "strategy.opentrades.profit", kZero, Value::number(open_profit(s, t)))
DURU_OPEN_ACCESSOR(profit_percent, "strategy.opentrades.profit_percent", kZero,
                   Value::number(open_profit_percent(s, t)))

DURU_CLOSED_ACCESSOR(size, "strategy.closedtrades.size", kZero, Value::number(t.size))
DURU_CLOSED_ACCESSOR(entry_id, "strategy.closedtrades.entry_id", Value::na(), Value::string(t.entry_id))
DURU_CLOSED_ACCESSOR(exit_id, "strategy.closedtrades.exit_id", Value::na(), text_or_na(t.exit_id))
DURU_CLOSED_ACCESSOR(entry_comment, "strategy.closedtrades.entry_comment", Value::na(), text_or_na(t.entry_comment))
DURU_CLOSED_ACCESSOR(exit_comment, "strategy.closedtrades.exit_comment", Value::na(), text_or_na(t.exit_comment))
DURU_CLOSED_ACCESSOR(entry_time, "strategy.closedtrades.entry_time", Value::na(),
                     Value::number(static_cast<double>(t.entry_time)))
DURU_CLOSED_ACCESSOR(exit_time, "strategy.closedtrades.exit_time", Value::na(),
                     Value::number(static_cast<double>(t.exit_time)))
DURU_CLOSED_ACCESSOR(entry_price, "strategy.closedtrades.entry_price", Value::na(), Value::number(t.entry_price))
DURU_CLOSED_ACCESSOR(exit_price, "strategy.closedtrades.exit_price", Value::na(), Value::number(t.exit_price))
DURU_CLOSED_ACCESSOR(entry_bar_index, "strategy.closedtrades.entry_bar_index", Value::na(),
                     Value::number(static_cast<double>(t.entry_bar_index)))
DURU_CLOSED_ACCESSOR(exit_bar_index, "strategy.closedtrades.exit_bar_index", Value::na(),
                     Value::number(static_cast<double>(t.exit_bar_index)))
DURU_CLOSED_ACCESSOR(commission, "strategy.closedtrades.commission", kZero, Value::number(t.commission))
DURU_CLOSED_ACCESSOR(profit, "strategy.closedtrades.profit", kZero, Value::number(t.profit))
DURU_CLOSED_ACCESSOR(profit_percent, "strategy.closedtrades.profit_percent", kZero,
                     Value::number(t.profit / percent_base(closed_base(t)) * 100))

#undef DURU_OPEN_ACCESSOR
#undef DURU_CLOSED_ACCESSOR

// The eight excursion builtins; flags: closed list, drawdown, percent.
Result<Value> builtin_strategy_trade_excursion(Engine& engine, const BuiltinCall& call) {
  const Expression* argument = positional_arg(call.args, 0);
  // Unlike the accessors above, this one also accepts the number by name; the positional argument
  // wins when both are present.
  if (!argument) argument = find_named_arg(call.args, "trade_num");
  if (!argument) return EngineError("trade excursion accessor expects a trade_num");
  DURU_TRY_ASSIGN(double n, number_of(engine, *argument));
  const Value zero = Value::number(0);
  // Stricter than trade_index: na answers 0 here instead of reading trade 0, and -0.5 also answers
  // 0 instead of being truncated to trade 0.
  if (std::isnan(n) || std::isinf(n) || n < 0) return zero;
  const std::uint64_t index = saturating_to_u64(n);
  const StrategyState* s = trade_state(engine);
  if (!s) return zero;
  // One handler serves all the combinations through the call's flags: 0, 1, 1 asks for the
  // drawdown of an open trade in percent.
  const bool closed = call.flags[0] != 0, drawdown = call.flags[1] != 0, percent = call.flags[2] != 0;
  double value = 0, base = 0;
  if (closed) {
    if (index >= s->closed_trades.size()) return zero;
    const ClosedTrade& t = s->closed_trades[index];
    // A closed trade carries its final amounts, so they are taken as stored; an open trade's are
    // worked out below from unit profits.
    value = drawdown ? t.max_drawdown : t.max_runup;
    base = closed_base(t);
  } else {
    if (index >= s->open_trades.size()) return zero;
    const OpenTrade& t = s->open_trades[index];
    const double q = std::fabs(t.qty);
    const double share = remaining_entry_commission(t);
    // Unit profits are scaled to the open quantity and charged with the remaining entry
    // commission, never going below 0. With a quantity of 2, a share of 1, a best of 5 and a worst
    // of -3, the runup is 10 - 1 = 9 and the drawdown is 1 + 6 = 7. A trade with no excursion yet
    // keeps the value 0.
    if (t.excursion)
      value = drawdown ? std::fmax(0.0, share - q * t.excursion->worst_unit_profit)
                       : std::fmax(0.0, q * t.excursion->best_unit_profit - share);
    base = std::fabs(t.entry_price * t.entry_fx_rate * q) + share;
  }
  // A zero or NaN base fails this test, which avoids the division, and the amount is then returned
  // undivided.
  if (percent && base > 0) value = value / base * 100;
  return Value::number(value);
}

Result<Value> builtin_strategy_default_entry_qty(Engine& engine, const BuiltinCall& call) {
  // Named and positional arguments are counted together, so exactly one of either kind is
  // accepted.
  if (call.args.size() != 1) return EngineError("strategy.default_entry_qty requires exactly one fill_price argument");
  const CallArg& argument = call.args[0];
  if (argument.name && *argument.name != "fill_price")
    return EngineError("strategy.default_entry_qty does not accept argument " + *argument.name +
                       "; expected fill_price");
  DURU_TRY_ASSIGN(double price, number_of(engine, *argument.value));
  const StrategyState* s = trade_state(engine);
  // The price is evaluated first, so its errors are still reported. No emulator, or a price that
  // is NaN, infinite, zero or negative, answers na, because no quantity can be derived from it.
  if (!s || !std::isfinite(price) || !(price > 0)) return Value::na();
  // The rounding comes last, on the quantity already sized for this price.
  return Value::number(floor_to_mincontract(*s, default_order_quantity(*s, price)));
}

}  // namespace

// The handlers have internal linkage, so this table is their only way out of the unnamed
// namespace. A new accessor needs both its macro line above and an entry here; without the entry
// its id is not bound to it.
void register_strategy_trade_accessors(BuiltinHandlerTable& table) {
  using H = HandlerId;
  table.set(H::builtin_strategy_opentrades_size, builtin_strategy_opentrades_size);
  table.set(H::builtin_strategy_opentrades_entry_id, builtin_strategy_opentrades_entry_id);
  table.set(H::builtin_strategy_opentrades_entry_comment, builtin_strategy_opentrades_entry_comment);
  table.set(H::builtin_strategy_opentrades_entry_time, builtin_strategy_opentrades_entry_time);
  table.set(H::builtin_strategy_opentrades_entry_price, builtin_strategy_opentrades_entry_price);
  table.set(H::builtin_strategy_opentrades_entry_bar_index, builtin_strategy_opentrades_entry_bar_index);
  table.set(H::builtin_strategy_opentrades_commission, builtin_strategy_opentrades_commission);
  table.set(H::builtin_strategy_opentrades_profit, builtin_strategy_opentrades_profit);
  table.set(H::builtin_strategy_opentrades_profit_percent, builtin_strategy_opentrades_profit_percent);
  table.set(H::builtin_strategy_closedtrades_size, builtin_strategy_closedtrades_size);
  table.set(H::builtin_strategy_closedtrades_entry_id, builtin_strategy_closedtrades_entry_id);
  table.set(H::builtin_strategy_closedtrades_exit_id, builtin_strategy_closedtrades_exit_id);
  table.set(H::builtin_strategy_closedtrades_entry_comment, builtin_strategy_closedtrades_entry_comment);
  table.set(H::builtin_strategy_closedtrades_exit_comment, builtin_strategy_closedtrades_exit_comment);
  table.set(H::builtin_strategy_closedtrades_entry_time, builtin_strategy_closedtrades_entry_time);
  table.set(H::builtin_strategy_closedtrades_exit_time, builtin_strategy_closedtrades_exit_time);
  table.set(H::builtin_strategy_closedtrades_entry_price, builtin_strategy_closedtrades_entry_price);
  table.set(H::builtin_strategy_closedtrades_exit_price, builtin_strategy_closedtrades_exit_price);
  table.set(H::builtin_strategy_closedtrades_entry_bar_index, builtin_strategy_closedtrades_entry_bar_index);
  table.set(H::builtin_strategy_closedtrades_exit_bar_index, builtin_strategy_closedtrades_exit_bar_index);
  table.set(H::builtin_strategy_closedtrades_commission, builtin_strategy_closedtrades_commission);
  table.set(H::builtin_strategy_closedtrades_profit, builtin_strategy_closedtrades_profit);
  table.set(H::builtin_strategy_closedtrades_profit_percent, builtin_strategy_closedtrades_profit_percent);
  table.set(H::builtin_strategy_trade_excursion, builtin_strategy_trade_excursion);
  table.set(H::builtin_strategy_default_entry_qty, builtin_strategy_default_entry_qty);
}

}  // namespace duru
