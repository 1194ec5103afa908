// The loop statements: the counted for loop, the for-in loop over arrays and maps, and the while loop, in
// statement form (effects only) and value form (the value the body leaves). Every loop runs at most 100000
// bodies, opens no scope and pushes no frame; its variable and bindings are restored (or removed) on every
// way out.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "interpreter/engine_state.hpp"
#include "interpreter/loop_pass.hpp"
#include "support/error.hpp"
#include "syntax/ast.hpp"
#include "values/value.hpp"

namespace duru {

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

// The for-in and the while loop; in the value form the value the last finished pass left (none when
// `value_wanted` is off).
Result<OptValue> exec_for_in_loop(Engine& engine, const ForIn& statement, bool value_form, bool value_wanted = true);
Result<OptValue> exec_while_loop(Engine& engine, const While& statement, bool value_form, bool value_wanted = true);

// Where a loop stores a name: the current frame's scoped name of it when there is one, else the name.
NameId loop_storage_name(const Engine& engine, NameId name);

}  // namespace duru
