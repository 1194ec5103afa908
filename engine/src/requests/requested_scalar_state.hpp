// Requested scalar state: a user function whose body keeps var state, evaluated bar by bar over the bars of
// a requested series, and the analyses that tell which calls reach such state.
//
// A var carries its value from one requested bar to the next, so such a body has no column-wise form. A
// restricted family of bodies (declarations of scalar names, ifs, na tests and rounding) runs here one bar at
// a time; everything in it that does not depend on the function's own scalars is evaluated once as a column
// and read per bar (hoisting), so the per-bar loop touches only what must be sequential. Bodies outside the
// family are not handled, and the caller's rules decide.
//
// The latch shape (`var x = literal`, `x := f(x[k >= 1], ...)`, `x`) needs none of this: its reassignment
// reads only past values, so the self-reference rule of requested statements computes it directly.
#pragma once

#include <cstdint>
#include <vector>

#include "requests/requested_evaluator.hpp"

namespace duru {

// The work of one walk of the persistent-state analysis. Functions that call others several times each
// could make the walk exponential; past kPersistentWalkStepLimit steps it gives up and answers yes, as it
// does past the depth limit, so the request is not handled rather than analysed for hours.
inline constexpr std::uint64_t kPersistentWalkStepLimit = 100'000;
struct PersistentStateWalk {
  std::uint64_t steps = 0;
};

// Evaluates the body of `function` (its parameters already bound in `scope`) over every requested bar. The
// scope gains the hoisted columns and one column per declared scalar.
RequestedOutcome eval_requested_scalar_state(Engine& engine, const FunctionDecl& function,
                                             const RequestedSeries& context, RequestedScope& scope, unsigned depth);

// Whether evaluating the expression can reach a user function whose body keeps var state in a form other
// than the latch shape. Past the depth limit of requested evaluation the answer is yes.
bool expr_reaches_persistent_state(Engine& engine, const Expression& expression, unsigned depth);
bool expr_reaches_persistent_state(Engine& engine, const Expression& expression, unsigned depth,
                                   PersistentStateWalk& walk);

// Whether the body is exactly `var x = <number or na>`, `x := <value reading x only in the past>`, `x`.
bool matches_scalar_latch_shape(const std::vector<Statement>& statements);

}  // namespace duru
