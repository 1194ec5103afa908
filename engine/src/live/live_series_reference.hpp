// The requested expressions a live request.security may carry: exact chart series of the requested dataset,
// each with an optional literal history offset, alone or in a tuple.
#pragma once

#include <cstdint>

#include "syntax/ast.hpp"

namespace duru {

// True for a built-in chart series (open, high, low, close, volume, hl2, hlc3, ohlc4, time, time_close) with
// an optional literal non-negative whole offset, and for a tuple of only such references, the empty one too.
bool is_series_reference(const Expression& expression);

// The largest history offset of an expression `is_series_reference` accepted; 0 for anything else.
std::uint64_t max_series_history_offset(const Expression& expression);

}  // namespace duru
