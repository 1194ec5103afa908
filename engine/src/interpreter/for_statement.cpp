// The for statement: the closed-trade loop cache first, then the counted loop.
#include "interpreter/for_statement.hpp"

#include <optional>
#include <utility>

#include "interpreter/closed_trade_loop_cache.hpp"
#include "interpreter/loops.hpp"

namespace duru {

// Three entry points run a for loop in the same order: the cache is asked first, and only when it
// returns nothing are the bounds evaluated and the loop run. A cached result that holds an error
// is still an answer, so it is returned and the loop is not tried again.
Status exec_for_statement(Engine& e, const For& s) {
  if (auto cached = run_cached_for_loop(e, s, false)) {
    if (!*cached) return std::move(*cached).error();
    return {};
  }
  DURU_TRY_ASSIGN(std::optional<ForRange> range, eval_for_bounds(e, s));
  if (!range) return {};
  auto r = exec_for_loop(e, s, range->from, range->to, range->step, false);
  if (!r) return std::move(r).error();
  return {};
}

Result<Value> eval_for_statement(Engine& e, const For& s) {
  if (auto cached = run_cached_for_loop(e, s, true)) return std::move(*cached);
  DURU_TRY_ASSIGN(std::optional<ForRange> range, eval_for_bounds(e, s));
  // Without a range no pass runs, yet the value form still has to yield something.
  if (!range) return Value::na();
  DURU_TRY_ASSIGN(OptValue v, exec_for_loop(e, s, range->from, range->to, range->step, true));
  return v.has_value() ? std::move(*v) : Value::na();
}

Status exec_for_statement_in_value_form(Engine& e, const For& s) {
  if (auto cached = run_cached_for_loop(e, s, true)) {
    if (!*cached) return std::move(*cached).error();
    return {};
  }
  DURU_TRY_ASSIGN(std::optional<ForRange> range, eval_for_bounds(e, s));
  if (!range) return {};
  // Value form on, value wanted off: the body runs as in eval_for_statement, but no result is
  // kept.
  auto r = exec_for_loop(e, s, range->from, range->to, range->step, true, false);
  if (!r) return std::move(r).error();
  return {};
}

}  // namespace duru
