// History capacity planning: the script's max_bars_back declaration argument and its max_bars_back(variable,
// size) statements, checked before the first bar and turned into the reservations the engine keeps.
//
// Only a narrow form is modelled: integer literal sizes, and reservation statements standing on their own at
// the top level, each naming a global declared once before it and nowhere shadowed. Anything else is refused
// with a message beginning "unsupported max_bars_back: ", so that a script fails when it is set up instead of
// running with a history other than the one it asked for.
#pragma once

#include "interpreter/name_table.hpp"
#include "interpreter/variable_store.hpp"
#include "support/error.hpp"
#include "syntax/ast.hpp"

namespace duru {

// The plan of `program`: the declaration's max_bars_back as the default capacity, one reservation per
// max_bars_back statement, and each accepted call's expression id with its target. Target names are interned
// into `names`. Reads the program only; the first refusal ends planning.
Result<HistoryCapacityPlan> plan_history_capacity(const Program& program, NameTable& names);

}  // namespace duru
