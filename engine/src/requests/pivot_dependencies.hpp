// Script globals in the requested expressions of a pivot-bearing program.
//
// Such scripts name globals around their requests (`tf = timeframe.change("M")`, a tuple of levels, a length).
// On the chart those names hold chart values, which must never stand in for requested ones. A global is
// answered over the requested bars from its own declaration, or, when it holds one constant value for the
// whole run, by repeating that value; a global without one plain unconditional declaration, a chain of
// globals deeper than 31, and an array global in a script that changes collections are refused.
#pragma once

#include <string_view>

#include "interpreter/engine_state.hpp"
#include "requests/requested_evaluator.hpp"

namespace duru {

// Globals followed through each other to at most this depth.
inline constexpr unsigned kPivotDependencyDepthLimit = 31;

// The column of a script-level name of a pivot-bearing program; not handled in any other program or for a
// name the script does not declare.
RequestedOutcome eval_requested_pivot_dependency(Engine& engine, std::string_view name, const RequestedSeries& context,
                                                 unsigned depth);

}  // namespace duru
