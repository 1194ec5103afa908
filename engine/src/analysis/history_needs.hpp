// The walk, before the first bar, that finds which script variables builtins read the history of, and the
// history references x[n] of the script.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "support/name_set.hpp"
#include "syntax/ast.hpp"

namespace duru {

struct HistoryNeeds {
  NameSet names;                    // variables passed directly to a history-reading call, or indexed as x[n]
  std::set<ExprId> reference_ids;  // the ExprId of the operand x of every x[n]
  // How far back the past of a name in `names` is read, when only history references with a literal offset
  // read it (x[1], x[3]): the largest offset. The names whose past is read any other way (passed to a
  // history-reading builtin or a user function, or indexed by an offset known only when the script runs)
  // are in `unbounded_reads` instead.
  NameMap<std::uint64_t> read_depths;
  NameSet unbounded_reads;

  // Counts a history reference name[offset] in `read_depths`, or the name in `unbounded_reads` when the
  // offset is no number literal.
  void note_reference(const std::string& name, const Expression& offset);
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
