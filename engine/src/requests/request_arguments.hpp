// Where the arguments of the request calls stand. Each is found by its exact name, else by its position among
// the arguments written without a name (named arguments never count as positions).
//   request.security, security:  symbol 0, timeframe 1 (also "resolution"), expression 2, gaps 3, lookahead 4,
//                                ignore_invalid_symbol 5, currency 6, calc_bars_count 7
//   request.security_lower_tf:   symbol 0, timeframe 1, expression 2, ignore_invalid_symbol 3, currency 4,
//                                ignore_invalid_timeframe 5, calc_bars_count 6
#pragma once

#include <span>

#include "syntax/ast.hpp"

namespace duru {

enum class RequestForm : unsigned char { Security, LowerTf };

// The calc_bars_count argument: named "calc_bars_count", else positional 7 (security) or 6 (lower_tf).
const Expression* find_calc_bars_count_arg(std::span<const CallArg> args, RequestForm form);

// The ignore_invalid_symbol argument: named, else positional 5 (security) or 3 (lower_tf).
const Expression* find_ignore_invalid_symbol_arg(std::span<const CallArg> args, RequestForm form);

// The requested expression: named "expression", else the third positional argument; with
// `first_positional_fallback` (what request.security evaluates) else the first positional argument.
const Expression* find_request_expression_arg(std::span<const CallArg> args, bool first_positional_fallback);

}  // namespace duru
