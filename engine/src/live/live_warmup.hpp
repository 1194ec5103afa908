// How many confirmed chart bars a live script reads before its indicators and history references see only
// real bars: an upper bound proven from the text, or a refusal naming what has no proof.
//
// The bound is conservative on purpose. Every history reference and every indicator call found anywhere in
// the text (function bodies and unreachable code included) adds its own bound, taken from one table of
// verified indicator lengths; the parts are summed, never combined more cleverly, and a declared
// max_bars_back can only raise the result. An indicator without a verified bound, or one whose history is
// unbounded, refuses the script rather than letting it trade on partial history.
#pragma once

#include <cstdint>

#include "support/error.hpp"
#include "syntax/ast.hpp"

namespace duru {

// The number of warm-up chart bars `program` needs. The history-capacity planner's refusals come first.
Result<std::uint64_t> live_warmup_requirement(const Program& program);

}  // namespace duru
