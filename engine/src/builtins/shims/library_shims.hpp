// Built-in stand-ins for functions that scripts commonly take from script libraries or write themselves
// (trLib.cleanarr, trLib.calcPvsra, trLib.getPvsraFlagByColor, long_condition, short_condition), and the
// data requests the engine answers with na. A script's own function of the same name is called instead.
#pragma once

#include "builtins/core/builtin_call.hpp"

namespace duru {

// Empties the array held by the first positional argument (a name or a field path) in place, or gives the
// target a new empty array when it holds something else; yields Na.
Result<Value> builtin_trlib_cleanarr(Engine& engine, const BuiltinCall& call);

// Evaluates the arguments as display-only calls do and yields (na, false, 0, 0, 0).
Result<Value> builtin_trlib_calc_pvsra(Engine& engine, const BuiltinCall& call);

// request.dividends, request.earnings, request.financial, request.splits, trLib.getPvsraFlagByColor:
// evaluates the arguments as display-only calls do and yields Na.
Result<Value> builtin_na_data_request(Engine& engine, const BuiltinCall& call);

// The crossing of the 14- and 28-bar means of close on this bar (BuiltinCall::option 1: the fast mean rises
// above the slow one; 0: falls below). False until 29 closes exist or while any of them is na.
Result<Value> builtin_long_short_condition(Engine& engine, const BuiltinCall& call);

// Puts this file's handlers into the table.
void register_library_shims(BuiltinHandlerTable& table);

}  // namespace duru
