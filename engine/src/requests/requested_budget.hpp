// The work budget of one request's evaluation over its requested bars.
//
// Loop and array limits hold per loop and per array, so on their own they do not bound a request: a
// 100,000-element array built on each of 50,000 requested bars is five billion values, and a loop of
// 100,000 passes over as many bars costs as much. Every column entry and array element that requested
// evaluation builds is counted against one budget per request; past it the request fails instead of
// exhausting memory or running for hours. Ordinary requests stay several orders of magnitude below it.
#pragma once

#include <cstdint>

#include "interpreter/engine_state.hpp"
#include "support/error.hpp"

namespace duru {

// Starts a new request's count at zero.
void start_requested_budget(Engine& engine);

// Counts `values` more built values; fails with "requested evaluation exceeds memory budget" past the budget
// (RequestedState::value_budget, 50 million values unless changed).
Status charge_requested_values(Engine& engine, std::uint64_t values);

}  // namespace duru
