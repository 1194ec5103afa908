// The value builtins of requested contexts, entry by entry or in one walk over the bars: na, nz, fixnan, int,
// float, abs, log, the running sum, bars since a condition and the value when a condition held.
#pragma once

#include "requests/requested_call.hpp"

namespace duru {

void add_requested_value_calls(RequestedBuiltinTable& table);

}  // namespace duru
