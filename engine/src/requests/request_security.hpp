// request.security (and its legacy name security) on the chart: which dataset answers the call, and the
// refusals when none may.
//
// A call reads a dataset supplied with the run for its (symbol, timeframe), or, for the chart symbol without
// one, the chart's own candles aggregated to a timeframe at least as long as the chart's. Another symbol
// without a dataset, or a shorter timeframe without one, is refused: chart prices are never substituted. An
// expression the requested evaluator cannot handle is evaluated on the chart only when the request names the
// chart's own symbol and timeframe without a dataset, where the chart's value is exactly the requested one;
// for any other timeframe the call is refused.
#pragma once

#include <optional>
#include <span>

#include "interpreter/builtin_handler.hpp"
#include "interpreter/engine_state.hpp"
#include "requests/request_arguments.hpp"
#include "requests/request_plan.hpp"
#include "support/error.hpp"
#include "syntax/ast.hpp"

namespace duru {

// The builtin handler of request.security and security.
Result<Value> eval_request_security(Engine& engine, const BuiltinCall& call);

// The refusals of a requested expression that may read what holds for the chart symbol alone: the explicit
// chart instrument type (while one is bound), or a log call. request.security and request.security_lower_tf
// ask it of their expression before anything else is evaluated.
Status check_requested_dependencies(Engine& engine, const Expression& expression);

// The key to evaluate against: kept when a dataset is bound or the symbol is the chart's (or, with the
// binding's legacy chart fallback, the chart symbol in its place, unless the expression reads the chart
// timezone or the key is a Heikin-Ashi ticker); nothing when ignore_invalid_symbol is true
// (the caller answers na); otherwise the missing-dataset refusal.
Result<std::optional<RequestKey>> resolve_requested_symbol(Engine& engine, std::span<const CallArg> args,
                                                           RequestForm form, const RequestKey& key);

// The lookahead argument: named, else positional 4; true only for the text "barmerge.lookahead_on".
Result<bool> eval_lookahead_argument(Engine& engine, std::span<const CallArg> args);

// Whether the expression, or a script function it calls (followed by name), holds a library request; a call
// whose callee has no name counts as one.
bool contains_nested_library_request(const Program& program, const Expression& expression);

// na, or for a tuple literal a tuple of na shaped like it.
Value na_shaped_like(const Expression& expression);

// Puts the request handlers into the table.
void register_request_builtins(BuiltinHandlerTable& table);

}  // namespace duru
