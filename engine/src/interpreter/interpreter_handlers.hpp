// The builtin handlers the interpreter serves itself (array.get, float, max_bars_back and lowestbars): the
// table every engine starts with, which the builtin library extends.
#pragma once

#include "interpreter/builtin_handler.hpp"

namespace duru {

// A table holding the interpreter's own handlers; every other entry is empty.
const BuiltinHandlerTable& interpreter_builtin_handlers();

}  // namespace duru
