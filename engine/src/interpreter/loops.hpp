// The loop statements: the counted for loop, the for-in loop over arrays and maps, and the while loop, in
// statement form (effects only) and value form (the value the body leaves). Every loop runs at most 100000
// bodies, opens no scope and pushes no frame; its variable and bindings are restored (or removed) on every
// way out.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "interpreter/engine_state.hpp"
#include "support/error.hpp"
#include "syntax/ast.hpp"
#include "values/value.hpp"

namespace duru {

inline constexpr std::uint64_t kLoopIterationLimit = 100000;

enum class BodyEnd : std::uint8_t { Finished, Break, Continue };

// How one run of a loop body ended, and in the value form the value it left (possibly none).
struct BodyOutcome {
  BodyEnd end = BodyEnd::Finished;
  OptValue value;
};

// Runs a loop body; break and continue become outcomes, other errors pass through. In the value form only the
// last statement's value is worked out (it is the one the body leaves), and none when `value_wanted` is off.
Result<BodyOutcome> run_statement_list(Engine& engine, const std::vector<Statement>& body, bool value_form,
                                       bool value_wanted = true);

// The integer bounds of a counted loop, or nothing when a bound or the step is na (the loop does not run).
struct ForRange {
  std::int64_t from = 0;
  std::int64_t to = 0;
  std::int64_t step = 1;
};
Result<std::optional<ForRange>> eval_for_bounds(Engine& engine, const For& statement);

// The counted loop over given bounds; the value the last iteration left in the value form (none when
// `value_wanted` is off).
Result<OptValue> exec_for_loop(Engine& engine, const For& statement, std::int64_t from, std::int64_t to,
                               std::int64_t step, bool value_form, bool value_wanted = true);

// The for statement in statement form and in value form (na when the loop leaves no value).
Status exec_for_statement(Engine& engine, const For& statement);
Result<Value> eval_for_statement(Engine& engine, const For& statement);
// eval_for_statement with its value dropped: the same effects, without working the value out.
Status exec_for_statement_in_value_form(Engine& engine, const For& statement);

Result<OptValue> exec_for_in_loop(Engine& engine, const ForIn& statement, bool value_form);
Result<OptValue> exec_while_loop(Engine& engine, const While& statement, bool value_form);

// Where a loop stores a name: the current frame's scoped name of it when there is one, else the name.
NameId loop_storage_name(const Engine& engine, NameId name);

}  // namespace duru
