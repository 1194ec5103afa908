// What builtin handlers use of the evaluator to read their arguments: evaluation with the void check, and
// the values an argument expression had on earlier bars.
#pragma once

#include <span>
#include <vector>

#include "interpreter/engine_state.hpp"
#include "support/error.hpp"
#include "syntax/ast.hpp"
#include "values/value.hpp"

namespace duru {

// The values a call site's slot recorded on earlier bars, oldest first (stateless builtins such as ta.cum
// read their own previous result here); empty when it has none.
const HistoryList& slot_result_history(const Engine& engine, std::uint32_t slot);

// Evaluates; a Void value, or a tuple holding Void at any depth, fails with "cannot use void as a value".
Result<Value> eval_nonvoid_expression(Engine& engine, const Expression& expression);

// The committed past values of an argument expression, oldest first, the previous bar last; borrowed from the
// engine until the next commit. A plain name (a local of the current call first) reads its history, limited
// to its last max(500, its reserved depth, the script-wide depth) entries; any other expression reads the
// values recorded for its slot in the current call frame. Empty when there are none.
//
// Only the nodes mark_recorded_nodes flags are recorded, and it flags every argument whose past a handler
// may read, so an unflagged one cannot reach here. Should that analysis ever miss a case, the read fails
// with an error naming the builtin instead of answering from a slot that holds no such past.
Result<std::span<const Value>> source_history(const Engine& engine, const Expression& expression);

// How many of a name's latest history entries source_history shows for a plain name: fixed for the run, so
// a caller may work it out once.
std::size_t shown_history_depth(const Engine& engine, NameId name);

// source_history of a plain name that is not a local of the current call, with its shown depth given.
inline std::span<const Value> shown_series_history(const Engine& engine, NameId name, std::size_t depth) {
  const HistoryList* list = engine.store.series_history_of(name);
  if (!list) return {};
  const std::span<const Value> all(*list);
  return all.size() > depth ? all.last(depth) : all;
}

// The past values of the expression followed by its current value; or the evaluation's error.
Result<std::vector<Value>> eval_with_history(Engine& engine, const Expression& expression);

}  // namespace duru
