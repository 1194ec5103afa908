// The calendar, text and rounding builtins of requested contexts, computed bar by bar over argument columns:
// year() to weekofyear() of a time in a zone, str.tostring, math.round (and the old round) and
// math.round_to_mintick.
#pragma once

#include "requests/requested_call.hpp"

namespace duru {

void add_requested_text_calls(RequestedBuiltinTable& table);

}  // namespace duru
