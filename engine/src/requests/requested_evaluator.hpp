// The requested-context expression evaluator: one expression of the script over every bar of a requested
// series at once, giving a column.
//
// Nothing here runs the script bar by bar. Literals, static globals and dotted names are repeated over the
// bars; built-in price series are read from the requested bars; a script-level name stands for its declared
// expression, evaluated again over the requested bars; operators are applied entry by entry; builtin calls go
// to their whole-series forms; calls of the script's own functions run their bodies over the requested bars
// (requested_user_calls.hpp). Whatever has no requested form is not handled (an empty outcome, not an
// error): the request then decides, and it never passes a chart value off as a requested one.
//
// Every expression is first offered to the pivot-request rules (pivot_requests.hpp: bar_index, the casts,
// and the pivot forms of pivot-bearing programs).
//
// Both branches of a conditional are computed over every bar. The chart computes a branch only where the
// condition selects it, so a branch whose values depend on what it saw on earlier bars (var state, builtins
// such as ta.sma) is not handled; from Duru 6 the same holds for the right side of and/or.
//
// Names resolve in this order: the requested environment (captured chart values and requested locals); a
// local of the current chart call frame, which was not captured (not handled); a source input; a global of a
// pivot-bearing program (pivot_dependencies.hpp); any other script-level name with its own requested form;
// the calendar fields of the requested bar's time in the series' time zone; a static global, repeated with
// its chart value.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "interpreter/engine_state.hpp"
#include "requests/requested_column.hpp"
#include "requests/requested_series.hpp"
#include "syntax/ast.hpp"

namespace duru {

// The requested environment: name to column.
using RequestedScope = std::map<std::string, Column, std::less<>>;

// Nested requested user-function calls and source-input defaults beyond this depth are not handled.
inline constexpr unsigned kRequestedDepthLimit = 32;

// "year", "month", "dayofmonth", "dayofweek", "hour", "minute", "second" and "weekofyear": the calendar
// fields that a requested bar's time gives in the series' time zone.
bool is_requested_calendar_name(std::string_view name);

// Whether a script-level name holds one value for the whole run, so that its chart value stands for it on
// every requested bar.
bool is_constant_global(Engine& engine, std::string_view name);

// Whether the name is a local of the current chart call frame (which shadows a built-in series of its name).
bool is_chart_frame_local(const Engine& engine, std::string_view name);

// The engine is read (bindings, frames, tables, built-in values); nothing in it changes.
RequestedOutcome eval_requested_expression(Engine& engine, const Expression& expression,
                                           const RequestedSeries& context, const RequestedScope& scope,
                                           unsigned depth);

}  // namespace duru
