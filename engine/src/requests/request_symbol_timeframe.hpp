// The symbol and timeframe of a request call, evaluated on the chart side into the key of the dataset it
// reads. An empty text stands for the chart's symbol or timeframe; the timeframe is normalised ("1D" -> "D").
// A library request (a request.security of linked library code) is held to a string timeframe that parses.
#pragma once

#include <span>

#include "interpreter/engine_state.hpp"
#include "requests/request_plan.hpp"
#include "support/error.hpp"
#include "syntax/ast.hpp"

namespace duru {

Result<RequestKey> resolve_request_symbol_timeframe(Engine& engine, std::span<const CallArg> args,
                                                    bool library_request);

// The chart timeframe text of the engine.
std::string_view engine_chart_timeframe(const Engine& engine);

}  // namespace duru
