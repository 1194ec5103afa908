// Finding the arguments of the request calls.
#include "requests/request_arguments.hpp"

#include "builtins/core/builtin_call.hpp"

namespace duru {

// Maps each optional or required argument to its name and position, which differ between the two
// request forms, and returns null when the call lacks it.
const Expression* find_calc_bars_count_arg(std::span<const CallArg> args, RequestForm form) {
  return named_else_positional(args, "calc_bars_count", form == RequestForm::Security ? 7 : 6);
}

const Expression* find_ignore_invalid_symbol_arg(std::span<const CallArg> args, RequestForm form) {
  return named_else_positional(args, "ignore_invalid_symbol", form == RequestForm::Security ? 5 : 3);
}

const Expression* find_request_expression_arg(std::span<const CallArg> args, bool first_positional_fallback) {
  if (const Expression* e = named_else_positional(args, "expression", 2)) return e;
  // With the fallback, security(close) yields close as its expression; without it, the result is
  // null.
  return first_positional_fallback ? positional_arg(args, 0) : nullptr;
}

}  // namespace duru
