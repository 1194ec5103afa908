// The passes of a counted loop: the counter's values, the end read again before each pass, the iteration
// limit, and how the end of a pass stops the loop or keeps its value. Written once and instantiated for the
// body the tree walk runs and for a body compiled whole, whose passes it then runs without a call per pass.
#pragma once

#include <cmath>
#include <cstdint>
#include <utility>

#include "interpreter/engine_state.hpp"
#include "interpreter/loop_pass.hpp"
#include "support/error.hpp"
#include "support/saturating_cast.hpp"
#include "syntax/ast.hpp"
#include "values/value.hpp"

namespace duru {

// The counted loop from `from` to `to` by `step` (at least 1) over the counter stored under `name`: before
// each pass the counter is written under the name and, when `reevaluate` is set, `read_end()` gives the end
// anew (a Result<double>: NaN ends the loop, an infinity fails it); `run_pass(outcome)` runs one pass. The
// value the last pass left, kept only with `kKeepsValue` (without it no pass leaves one).
//
// counted_passes_writing takes `write_counter(d)` to write the counter's number under the name in place of
// the general way.
template <bool kKeepsValue, class WriteCounter, class ReadEnd, class RunPass>
Result<OptValue> counted_passes_writing(WriteCounter&& write_counter, std::int64_t from, std::int64_t to,
                                        std::int64_t step, bool reevaluate, ReadEnd&& read_end,
                                        RunPass&& run_pass) {
  const bool up = from <= to;
  BodyOutcome outcome;
  std::int64_t current = from;
  std::uint64_t iterations = 0;
  OptValue value;
  for (;;) {
    write_counter(static_cast<double>(current));
    std::int64_t end = to;
    if (reevaluate) {
      DURU_TRY_ASSIGN(double d, read_end());
      if (std::isnan(d)) break;
      if (std::isinf(d)) return EngineError("for loop boundary must be finite");
      end = saturating_to_i64(d);
    }
    if (up ? current > end : current < end) break;
    if (iterations >= kLoopIterationLimit) return EngineError("for loop exceeded iteration limit");
    DURU_TRY(run_pass(outcome));
    if (outcome.end == BodyEnd::Break) break;
    if constexpr (kKeepsValue) {
      if (outcome.end == BodyEnd::Finished) value = std::move(outcome.value);
    }
    std::int64_t next;
    if (__builtin_add_overflow(current, up ? step : -step, &next)) break;
    current = next;
    ++iterations;
  }
  return value;
}

template <bool kKeepsValue, class ReadEnd, class RunPass>
Result<OptValue> counted_passes(Engine& e, NameId name, std::int64_t from, std::int64_t to, std::int64_t step,
                                bool reevaluate, ReadEnd&& read_end, RunPass&& run_pass) {
  return counted_passes_writing<kKeepsValue>([&](double d) { e.store.variables.set_number(name, d); }, from,
                                             to, step, reevaluate, std::forward<ReadEnd>(read_end),
                                             std::forward<RunPass>(run_pass));
}

}  // namespace duru
