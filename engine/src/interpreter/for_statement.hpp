// The for statement as the statement executor runs it: from the closed-trade loop cache when that holds the
// loop's result, else as the counted loop over its bounds. Above both the loops and the cache, so that each of
// them depends on the other one way only (the cache runs the loops it misses).
#pragma once

#include "interpreter/engine_state.hpp"
#include "support/error.hpp"
#include "syntax/ast.hpp"
#include "values/value.hpp"

namespace duru {

// The for statement in statement form and in value form (na when the loop leaves no value).
Status exec_for_statement(Engine& engine, const For& statement);
Result<Value> eval_for_statement(Engine& engine, const For& statement);
// eval_for_statement with its value dropped: the same effects, without working the value out.
Status exec_for_statement_in_value_form(Engine& engine, const For& statement);

}  // namespace duru
