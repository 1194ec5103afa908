// Pivot requests: what makes requests of pivot point levels of another timeframe evaluable over the requested
// bars, and what refuses the forms that could only be answered with chart values.
//
//   request.security(syminfo.tickerid, "W", ta.pivot_point_levels("Traditional", timeframe.change("M")))
//
// A program that calls ta.pivot_point_levels anywhere is pivot-bearing (Engine::pivot_bearing). Its requested
// expressions get requested forms of the things such scripts use around the levels: barstate.isfirst,
// dayofweek constants, timeframe.change of the requested bars, the levels themselves computed over the
// requested bars, and the array projections get, size, first and last of the levels. bar_index and the casts
// int, bool and float have their requested forms in every program. Conditionals whose branches reach a
// pivot call, nested requests that read script globals and chart evaluations of expressions that read
// script globals are refused: their values would mix chart state into requested bars.
#pragma once

#include "interpreter/engine_state.hpp"
#include "requests/requested_evaluator.hpp"
#include "support/error.hpp"
#include "syntax/ast.hpp"

namespace duru {

// The pivot rules of the requested evaluator, which offers them every expression first: a column, an error,
// or not handled (the evaluator goes on with its own rules).
RequestedOutcome eval_pivot_request_expression(Engine& engine, const Expression& expression,
                                               const RequestedSeries& context, const RequestedScope& scope,
                                               unsigned depth);

// An operand of a pivot form: its column; not handled fails with "unsupported requested pivot operand; chart
// fallback is forbidden".
Result<Column> eval_pivot_operand(Engine& engine, const Expression& expression, const RequestedSeries& context,
                                  const RequestedScope& scope, unsigned depth);

// In a pivot-bearing program, a conditional whose then- or else-branch reaches a pivot call fails with
// "conditional requested pivot calls are unsupported; eager branch evaluation is forbidden": both branches
// would be computed over every requested bar.
Status check_conditional_pivot_branches(Engine& engine, const Expression& then_value, const Expression& else_value,
                                        const RequestedScope& scope);

// Before a request evaluates its expression on the chart: in a pivot-bearing program an expression that
// depends on script-level names fails with "unsupported requested-context expression in pivot-bearing
// program; chart fallback is forbidden".
Status check_pivot_program_expression(Engine& engine, const Expression& expression);

}  // namespace duru
