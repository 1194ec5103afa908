// The indicator builtins of requested contexts: moving averages, oscillators, dispersion, bands, trend
// systems and events, each one pass of its whole-series kernel over the requested bars.
#pragma once

#include "requests/requested_call.hpp"

namespace duru {

void add_requested_indicator_calls(RequestedBuiltinTable& table);

}  // namespace duru
