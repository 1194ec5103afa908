// The walk, before the first bar, that finds which script variables builtins read the history of, and the
// history references x[n] of the script.
#pragma once

#include <set>
#include <string_view>

#include "support/name_set.hpp"
#include "syntax/ast.hpp"

namespace duru {

struct HistoryNeeds {
  NameSet names;                    // variables passed directly to a history-reading call, or indexed as x[n]
  std::set<ExprId> reference_ids;  // the ExprId of the operand x of every x[n]
};

// True for the names of the builtins that read the earlier values of their arguments (compared exactly,
// legacy names without the "ta." prefix included).
bool is_history_reading_builtin(std::string_view name);

// Static walks: code that never runs (a branch, a loop body, a function never called) still counts. A plain
// identifier written directly as an argument of a history-reading builtin or of a user function adds its
// name; ta.sma(close - open, 5) adds nothing.
void collect_indicator_calls_in_statement(const Statement& statement, const NameSet& user_functions,
                                          HistoryNeeds& needs);
void collect_indicator_calls_in_expression(const Expression& expression, const NameSet& user_functions,
                                           HistoryNeeds& needs);

// The whole program: the names of its top-level function declarations, then every top-level statement.
HistoryNeeds collect_history_needs(const Program& program);

}  // namespace duru
