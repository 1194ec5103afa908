// One pass of a loop body as the tree walk runs it, and how a pass ends: what every loop statement and the
// compiled loop body share. The loop statements (loops.hpp) run passes; the compiled body (compiled_loop_body)
// runs them from its flat form and falls back to this one.
#pragma once

#include <cstdint>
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

}  // namespace duru
