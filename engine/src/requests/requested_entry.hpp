// The whole-series entry of a request expression: which chart values may stand in on every requested bar,
// and the evaluation of the expression over the requested series with them.
//
// Only the captured chart locals and parameters that the qualifier pass proved below series (the request
// capture table) are carried over, each as a constant column of its current chart value: those cannot vary
// from bar to bar, so one value is right for every requested bar. A series value (a parameter called with
// `close`, say) is never carried: repeating one chart bar's value over every requested bar would be wrong, so
// the name stays unbound and the expression is not handled. Scripts before version 5 have no table and carry
// nothing.
#pragma once

#include "requests/requested_evaluator.hpp"

namespace duru {

RequestedOutcome eval_requested_with_captures(Engine& engine, const Expression& expression,
                                              const RequestedSeries& context);

}  // namespace duru
