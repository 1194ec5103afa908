// The end of a bar: the values the bar left move into the tables that carry them to later bars.
//
// Plain values go to the kept values, arrays, maps and objects to the kept containers; names that need
// history get one entry per bar (a bar without a value repeats the last entry when it is a simple value);
// slot values move into their slot histories. Every 500 commits old entries are trimmed in one cut, so the
// per-bar cost does not grow with the length of the run.
#pragma once

#include <string_view>

#include "interpreter/name_table.hpp"
#include "interpreter/variable_store.hpp"

namespace duru {

// Whether a name gets a history: it is a history name, or it is the scoped local "__user_call_<n>_<local>" of
// a history name `local`.
bool name_needs_history(const VariableStore& store, const NameTable& names, NameId name);

void commit_histories(VariableStore& store, const NameTable& names);

// The name's value on the current bar, without looking at committed values; null when it has none.
const Value* find_variable_in_store(const VariableStore& store, NameId name);

}  // namespace duru
