// strategy.risk.* builtins.
#include "strategy/risk_builtins.hpp"

#include <cmath>

#include "interpreter/evaluator.hpp"
#include "strategy/order_call_arguments.hpp"
#include "strategy/risk_rules.hpp"
#include "strategy/risk_settings.hpp"
#include "strategy/strategy_emulator.hpp"
#include "values/coercions.hpp"

namespace duru {

namespace {

// The run's emulator state, or none for a run without one (the settings then have nothing to act on).
StrategyState* risk_state(Engine& engine) {
  StrategyEmulator* emulator = strategy_emulator_of(engine);
  return emulator ? &emulator->state : nullptr;
}

// An absent argument gives an empty optional rather than na, so callers can tell a missing
// argument from one that evaluated to na. A failed evaluation is passed on as the error.
Result<std::optional<Value>> argument_value(Engine& engine, const BuiltinCall& call, std::size_t position,
                                            std::string_view name) {
  const Expression* e = positional_or_named(call.args, position, name);
  if (!e) return std::optional<Value>();
  DURU_TRY_ASSIGN(Value v, eval_expression(engine, *e));
  return std::optional<Value>(std::move(v));
}

// Keeps the absent case apart in the same way: only a value that is present is converted, and a
// failed conversion is returned as the error.
Result<std::optional<double>> number_argument(Engine& engine, const BuiltinCall& call, std::size_t position,
                                              std::string_view name) {
  DURU_TRY_ASSIGN(std::optional<Value> v, argument_value(engine, call, position, name));
  if (!v) return std::optional<double>();
  DURU_TRY_ASSIGN(double d, to_number(*v));
  return std::optional<double>(d);
}

// The value and type of a loss limit; a value that is not a positive finite number turns the rule off.
Result<RiskLimit> read_risk_limit(Engine& engine, const BuiltinCall& call) {
  const Expression* value_expr = positional_or_named(call.args, 0, "value");
  if (!value_expr) {
    // Without a value the rule is turned off, but the arguments that were given are still
    // evaluated, so their side effects and errors are not lost.
    for (const CallArg& a : call.args) DURU_TRY(eval_expression(engine, *a.value));
    return RiskLimit{};
  }
  DURU_TRY_ASSIGN(std::optional<double> value, number_argument(engine, call, 0, "value"));
  // The type is evaluated before the value is checked, so its side effects and errors happen even
  // when the value turns the rule off.
  DURU_TRY_ASSIGN(std::optional<Value> type, argument_value(engine, call, 1, "type"));
  RiskLimit limit;
  // The negated comparison also catches NaN, which a plain test for <= 0 would let through. The
  // value is present here because value_expr was found with the same position and name.
  if (!(*value > 0) || !std::isfinite(*value)) return limit;
  limit.value = *value;
  // Only this exact text selects percent; a missing type, a value that is not a string or any
  // other text means cash. A value of 10 is thus 10 percent with the percent type and an amount of
  // 10 otherwise.
  limit.type = type && type->is_string() && type->as_text() == "strategy.percent_of_equity"
                   ? RiskLimitType::PercentOfEquity
                   : RiskLimitType::Cash;
  return limit;
}

// Sets a loss limit and runs the risk check; a check that closed trades publishes the values it recomputed.
Result<Value> apply_loss_limit(Engine& engine, const BuiltinCall& call, RiskLimit StrategyState::*rule) {
  // The arguments are read before the emulator is looked up, so a run without one still evaluates
  // them and reports their errors.
  DURU_TRY_ASSIGN(RiskLimit limit, read_risk_limit(engine, call));
  StrategyEmulator* emulator = strategy_emulator_of(engine);
  if (!emulator) return Value::na();
  StrategyState& state = emulator->state;
  // The rule must be stored before the check below, so that a limit already reached takes effect
  // in this very call.
  state.*rule = limit;
  // Breaking a rule closes the open trades, so a changed count of closed trades tells that the
  // check did so.
  const std::size_t closed = state.closed_trades.size();
  check_risk_rules(state, finite_close_price(engine));
  if (state.closed_trades.size() != closed) {
    emulator->publish_series_values(engine);
    emulator->publish_trade_statistics(engine);
  }
  // Needed even when nothing closed, because the check may have moved the equity trackers that the
  // view mirrors.
  emulator->sync_trading_view(engine);
  return Value::na();
}

}  // namespace

Result<Value> builtin_strategy_risk_allow_entry_in(Engine& engine, const BuiltinCall& call) {
  DURU_TRY_ASSIGN(std::optional<Value> v, argument_value(engine, call, 0, "value"));
  if (!v) return EngineError("strategy.risk.allow_entry_in is missing value");
  const std::string_view text = v->is_string() ? v->as_text() : std::string_view();
  AllowedEntries allowed;
  if (v->is_string() && text == "strategy.direction.all")
    allowed = AllowedEntries::All;
  else if (v->is_string() && text == "strategy.direction.long")
    allowed = AllowedEntries::LongOnly;
  else if (v->is_string() && text == "strategy.direction.short")
    allowed = AllowedEntries::ShortOnly;
  else
    return EngineError("strategy.risk.allow_entry_in requires strategy.direction.all, long or short");
  // A later call replaces the earlier setting, unlike the maximum size and the order count, which
  // keep the smallest value given.
  if (StrategyState* state = risk_state(engine)) state->allow_entry_in = allowed;
  return Value::na();
}

Result<Value> builtin_strategy_risk_max_position_size(Engine& engine, const BuiltinCall& call) {
  DURU_TRY_ASSIGN(std::optional<double> contracts, number_argument(engine, call, 0, "contracts"));
  if (!contracts) return EngineError("strategy.risk.max_position_size is missing contracts");
  // Written as a negated >= so that NaN is refused too. Zero is accepted and leaves no room for
  // any entry.
  if (!(*contracts >= 0) || std::isinf(*contracts))
    return EngineError("strategy.risk.max_position_size requires a nonnegative finite quantity");
  // Repeated calls can only tighten the maximum: 5, then 3, then 8 leaves 3.
  if (StrategyState* state = risk_state(engine))
    state->max_position_size = state->max_position_size ? std::min(*state->max_position_size, *contracts) : *contracts;
  return Value::na();
}

Result<Value> builtin_strategy_risk_max_intraday_filled_orders(Engine& engine, const BuiltinCall& call) {
  DURU_TRY_ASSIGN(std::optional<double> count, number_argument(engine, call, 0, "count"));
  if (!count) return EngineError("strategy.risk.max_intraday_filled_orders is missing count");
  // The count is checked before alert_message is evaluated, so a bad count fails first.
  DURU_TRY_ASSIGN(std::uint64_t limit, intraday_filled_orders_limit(*count));
  // The message is evaluated only for its side effects and errors; the result is dropped.
  DURU_TRY(argument_value(engine, call, 1, "alert_message"));
  StrategyEmulator* emulator = strategy_emulator_of(engine);
  if (!emulator) return Value::na();
  StrategyState& state = emulator->state;
  state.max_intraday_filled_orders =
      state.max_intraday_filled_orders ? std::min(*state.max_intraday_filled_orders, limit) : limit;
  // The day may already hold as many fills as a newly lowered limit allows, so it is tested at
  // once; a limit of 0 is reached even without a fill. The flag keeps a day whose limit was
  // already hit from being closed again.
  if (!state.daily_limit_hit && state.daily_filled_orders >= *state.max_intraday_filled_orders)
    emulator->close_on_max_intraday_orders(engine, state.mark_price);
  return Value::na();
}

Result<Value> builtin_strategy_risk_max_drawdown(Engine& engine, const BuiltinCall& call) {
  return apply_loss_limit(engine, call, &StrategyState::max_drawdown_rule);
}

// Shares its path with the drawdown rule, but breaking this one stops trading only for the current
// loss day.
Result<Value> builtin_strategy_risk_max_intraday_loss(Engine& engine, const BuiltinCall& call) {
  return apply_loss_limit(engine, call, &StrategyState::max_intraday_loss_rule);
}

void register_strategy_risk_builtins(BuiltinHandlerTable& table) {
  table.set(HandlerId::builtin_strategy_risk_allow_entry_in, builtin_strategy_risk_allow_entry_in);
  table.set(HandlerId::builtin_strategy_risk_max_position_size, builtin_strategy_risk_max_position_size);
  table.set(HandlerId::builtin_strategy_risk_max_intraday_filled_orders,
            builtin_strategy_risk_max_intraday_filled_orders);
  table.set(HandlerId::builtin_strategy_risk_max_drawdown, builtin_strategy_risk_max_drawdown);
  table.set(HandlerId::builtin_strategy_risk_max_intraday_loss, builtin_strategy_risk_max_intraday_loss);
}

}  // namespace duru
