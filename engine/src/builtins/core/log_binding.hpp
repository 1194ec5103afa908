// How the arguments of a log call (log.info, log.warning, log.error) bind to the slots of its message.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "support/error.hpp"
#include "syntax/ast.hpp"

namespace duru {

// Format mode: slot 0 is the format string and slot n + 1 the argument named "arg" + n. Message mode: one
// slot, the message.
struct LogBinding {
  bool format = false;
  std::vector<std::size_t> slots;  // one per argument, in argument order
};

// Binds without evaluating anything. Format mode when there are two or more arguments or the only one is
// named "formatString"; positional arguments take slots 0, 1, 2, ...; the first parameter's name
// ("formatString" or "message") takes slot 0; in format mode "arg" + N (N in plain decimal, no sign, no
// leading zero) takes slot N + 1. Failures name the function: no arguments, a positional argument after a
// named one, an unknown name, an index that overflows, a slot at or past the argument count, a slot taken
// twice, and no slot 0.
Result<LogBinding> format_log_message(std::span<const CallArg> args, std::string_view function);

}  // namespace duru
