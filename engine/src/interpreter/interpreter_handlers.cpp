// The interpreter's own entries of the builtin handler table.
#include "interpreter/interpreter_handlers.hpp"

#include "interpreter/dispatcher_builtins.hpp"
#include "interpreter/fast_path_builtins.hpp"

namespace duru {

namespace {

// Fills a handler table with the four builtins served here, keyed by handler id, and shares one
// copy of it through the accessor below.
BuiltinHandlerTable make_interpreter_handlers() {
  BuiltinHandlerTable table;
  table.set(HandlerId::builtin_array_get, builtin_array_get);
  table.set(HandlerId::builtin_float, builtin_float);
  table.set(HandlerId::max_bars_back, builtin_max_bars_back);
  table.set(HandlerId::lowestbars, builtin_lowestbars);
  return table;
}

}  // namespace

const BuiltinHandlerTable& interpreter_builtin_handlers() {
  // Built on the first call and kept until exit, so the returned reference stays valid.
  static const BuiltinHandlerTable table = make_interpreter_handlers();
  return table;
}

}  // namespace duru
