// The first pass of request planning: an abstract evaluation of the script's top-level statements that knows a
// value where it can be known without running the script (literals, inputs' defaults, the chart symbol and
// timeframe, simple arithmetic, single-declaration user functions inlined) and resolves the symbol, timeframe
// and calc_bars_count of every request call it meets with them.
//
// The pass never fails. It stops at a work budget counted in nodes visited and scope entries copied; what it
// has not reached by then stays unknown and marks the result unresolved. Loops run once with unknown loop variables (for-in loops over statically known
// values are unrolled, 4096 iterations per pass in all), branches with an unknown condition are both visited
// in copies of the scope, and whatever the pass cannot follow becomes unknown. A request call whose symbol,
// timeframe or count stays unknown is left out and marks the result unresolved, which may call for the
// chronological pass.
#pragma once

#include <cstdint>
#include <string_view>

#include "analysis/division/division_analysis.hpp"
#include "requests/planning/planned_requests.hpp"
#include "syntax/ast.hpp"

namespace duru {

struct StaticPassResult {
  PlannedRequests found;
  bool unresolved = false;
};

inline constexpr std::uint64_t kStaticUnrollBudget = 4096;
// Deepest chain of inlined user-function calls: a call is inlined while fewer than this many are in progress.
inline constexpr unsigned kStaticInlineDepth = 24;
// Units of work (nodes visited, scope entries copied) the pass may spend: about 0.4 s in a release build. A
// 3,000-line script of inputs, helper chains, branches and loops needs 840,000 (branches copy the scope, so the
// need grows with globals times branches); a library whose helpers call helpers three times, ten levels deep,
// 1,600,000.
inline constexpr std::uint64_t kStaticWorkBudget = 10000000;

StaticPassResult run_static_request_pass(const Program& program, std::string_view chart_symbol,
                                         std::string_view chart_timeframe, const DivisionAnalysis& division,
                                         std::uint64_t work_budget = kStaticWorkBudget);

}  // namespace duru
