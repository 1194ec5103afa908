// Which calls can lead to a log message, for refusing requested expressions that could log.
//
// Log messages are not produced inside requested series: evaluating such an expression on the chart instead,
// or dropping its messages, would both be wrong, so the request is refused. Before the first bar the engine
// notes whether the program calls log.info, log.warning or log.error at all and, if it does, which top-level
// functions reach one of them, directly or through other functions. A method called on a computed receiver
// (`f().show()`) cannot be resolved statically and counts as reaching a log call in a program that logs.
#pragma once

#include <string_view>
#include <unordered_set>

#include "support/error.hpp"
#include "support/name_set.hpp"
#include "syntax/ast.hpp"

namespace duru {

// Stands for a method call on a receiver the analysis cannot name.
inline constexpr std::string_view kUnprovedDynamicReceiver = "<unproved_dynamic_receiver>";

struct LogCallAnalysis {
  // Empty unless `has_log_calls`: the three log builtins, the dynamic-receiver marker and every top-level
  // function name that reaches one of them.
  NameSet log_reaching_names;
  // Requested expressions already found free of log calls.
  std::unordered_set<ExprId> log_free_nodes;
  // A log builtin is called somewhere in the program (declaration arguments included).
  bool has_log_calls = false;
};

// The analysis of the program the engine runs. Never fails.
LogCallAnalysis check_log_calls(const Program& program);

// Refuses a requested expression with a call that can reach a log call: a named callee whose full text or
// last dotted segment is a log-reaching name, or, in a program that logs, any method call on a computed
// receiver. An expression found clean is remembered and passes at once later.
Status check_requested_log_calls(LogCallAnalysis& analysis, const Expression& expression);

}  // namespace duru
