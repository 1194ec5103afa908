// request.currency_rate, strategy.convert_to_account and strategy.convert_to_symbol on the chart.
//
// Rates never come from market data: only from the explicit currency-rate feeds (and the account FX feed)
// bound with the chart, read at the open time of the current chart bar. A pair without a feed is refused,
// never inverted, crossed or taken as 1; ignore_invalid_currency turns that refusal into na.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "interpreter/builtin_handler.hpp"
#include "interpreter/engine_state.hpp"
#include "support/error.hpp"
#include "syntax/ast.hpp"
#include "values/value.hpp"

namespace duru {

// Binds the arguments of a currency function to `parameters` (names in slot order): positional arguments
// first, in order, then named ones; the first `required` slots (1 or 2) must be filled. One argument
// expression or null per parameter.
Result<std::vector<const Expression*>> bind_currency_arguments(std::span<const CallArg> args,
                                                               std::span<const std::string_view> parameters,
                                                               std::size_t required);

// A String as its currency code, upper-cased in ASCII.
Result<std::string> currency_code_from_value(const Value& value);

// The rate from one code to the other at `time`: a Number, na for a feed row without a rate, and na for a
// lookup failure when `ignore` (which must be a Bool) is true.
Result<Value> currency_rate_at(const Engine& engine, const Value& from, const Value& to, const Value& ignore,
                               std::int64_t time);

// The builtin handlers.
Result<Value> eval_request_currency_rate(Engine& engine, const BuiltinCall& call);
// BuiltinCall::option is 1 for strategy.convert_to_account, 0 for strategy.convert_to_symbol.
Result<Value> eval_strategy_convert_currency(Engine& engine, const BuiltinCall& call);

// Puts the handlers into the table.
void register_currency_requests(BuiltinHandlerTable& table);

}  // namespace duru
