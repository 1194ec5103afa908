// Currency rate requests and strategy currency conversion.
#include "requests/currency_requests.hpp"

#include "interpreter/chart_lookups.hpp"
#include "interpreter/evaluator.hpp"
#include "strategy/currency_conversion.hpp"

namespace duru {

namespace {

// Evaluates currency rate requests and strategy currency conversions. Both handlers bind their
// arguments to fixed slots, evaluate the filled slots on the engine, and look rates up through the
// chart at the current bar's time. Binding reads syntax only, so a malformed call is refused
// before any of its arguments is evaluated. The order of the names in these lists fixes the slot
// numbers the handlers use.
constexpr std::string_view kRateParameters[] = {"from", "to", "ignore_invalid_currency"};
constexpr std::string_view kValueParameters[] = {"value"};

}  // namespace

// Starts with a null slot per parameter, then fills slots by count for positional arguments and by
// name search for named ones. For the rate parameters, a call with "EUR" and to="USD" fills slots
// 0 and 1 and leaves slot 2 null. The pointers refer to expressions owned by args and must not
// outlive them.
Result<std::vector<const Expression*>> bind_currency_arguments(std::span<const CallArg> args,
                                                               std::span<const std::string_view> parameters,
                                                               std::size_t required) {
  std::vector<const Expression*> slots(parameters.size(), nullptr);
  std::size_t positional = 0;
  bool seen_named = false;
  for (const CallArg& arg : args) {
    std::size_t slot = 0;
    if (!arg.is_named()) {
      if (seen_named || positional >= parameters.size())
        return EngineError("invalid currency function positional argument order/count");
      slot = positional++;
    } else {
      seen_named = true;
      while (slot < parameters.size() && parameters[slot] != *arg.name) ++slot;
      if (slot == parameters.size()) return EngineError("unknown currency function argument " + *arg.name);
    }
    // Catches a parameter given twice, including once by position and once by name: "EUR" followed
    // by from="USD" meets slot 0 already filled.
    if (slots[slot])
      return EngineError("duplicate currency function argument " + std::string(parameters[slot]));
    slots[slot] = arg.value.get();
  }
  // The second condition keeps the loop inside the slots if required exceeds the number of
  // parameters.
  for (std::size_t i = 0; i < required && i < slots.size(); ++i)
    if (!slots[i]) return EngineError("missing required currency function argument");
  return slots;
}

// Only the letters a to z change, so "usd" becomes "USD" and other characters stay as they are.
// The value must already be a string; numbers and na are refused rather than converted.
Result<std::string> currency_code_from_value(const Value& value) {
  if (!value.is_string()) return EngineError("currency function requires string currency codes");
  std::string code(value.as_text());
  for (char& c : code)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return code;
}

Result<Value> currency_rate_at(const Engine& engine, const Value& from, const Value& to, const Value& ignore,
                               std::int64_t time) {
  if (!ignore.is_bool()) return EngineError("ignore_invalid_currency must be a bool");
  DURU_TRY_ASSIGN(const std::string from_code, currency_code_from_value(from));
  DURU_TRY_ASSIGN(const std::string to_code, currency_code_from_value(to));
  Result<std::optional<double>> rate = lookup_currency_rate(engine.chart, from_code, to_code, time);
  // Only a failed lookup can become na. A code that is not a string has already returned its error
  // above, whatever ignore says.
  if (!rate) {
    if (ignore.as_bool()) return Value::na();
    return rate.error();
  }
  // A successful lookup may still hold no rate, so there are two layers to open: the Result first,
  // then the optional.
  return *rate ? Value::number(**rate) : Value::na();
}

Result<Value> eval_request_currency_rate(Engine& engine, const BuiltinCall& call) {
  DURU_TRY_ASSIGN(const std::vector<const Expression*> slots,
                  bind_currency_arguments(call.args, kRateParameters, 2));
  DURU_TRY_ASSIGN(const Value from, eval_expression(engine, *slots[0]));
  DURU_TRY_ASSIGN(const Value to, eval_expression(engine, *slots[1]));
  // Without the third argument a failed lookup stays an error.
  Value ignore = Value::boolean(false);
  if (slots[2]) {
    DURU_TRY_ASSIGN(Value given, eval_expression(engine, *slots[2]));
    ignore = std::move(given);
  }
  return currency_rate_at(engine, from, to, ignore, engine.bar_time);
}

Result<Value> eval_strategy_convert_currency(Engine& engine, const BuiltinCall& call) {
  DURU_TRY_ASSIGN(const std::vector<const Expression*> slots,
                  bind_currency_arguments(call.args, kValueParameters, 1));
  DURU_TRY_ASSIGN(const Value value, eval_expression(engine, *slots[0]));
  std::optional<std::string> chart_currency;
  if (engine.chart.currency) chart_currency = engine.chart.currency->text;
  // Gives the converter access to the chart's rates as a callback. It captures the engine by
  // reference, so it is valid only while the engine is.
  const CurrencyRateLookup lookup = [&engine](std::string_view from, std::string_view to, std::int64_t time) {
    return lookup_currency_rate(engine.chart, std::string(from), std::string(to), time);
  };
  return convert_strategy_currency(engine.strategy.account_currency, chart_currency, lookup, value,
                                   engine.bar_time, call.option == 1);
}

void register_currency_requests(BuiltinHandlerTable& table) {
  table.set(HandlerId::eval_request_currency_rate, eval_request_currency_rate);
  table.set(HandlerId::eval_strategy_convert_currency, eval_strategy_convert_currency);
}

}  // namespace duru
