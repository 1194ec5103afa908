// The builtin library: one handler table holding the handlers of every builtin family, which the program
// that owns an engine points `Engine::builtin_handlers` at.
#pragma once

#include "interpreter/builtin_handler.hpp"
#include "interpreter/engine_state.hpp"

namespace duru {

// The assembled table, built once on first use: the interpreter's own entries, then each family's.
const BuiltinHandlerTable& builtin_library();

// Points the engine at the library, at the collections' rollback for intrabar reruns and at the per-bar
// snapshots of objects' array fields.
void attach_builtin_library(Engine& engine);

}  // namespace duru
