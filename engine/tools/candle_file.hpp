// Candle files of the run view: one bar per line, "time,open,high,low,close,volume" (time in ms since the
// epoch), no header. Every field is checked; nothing is guessed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "interpreter/candle.hpp"
#include "support/error.hpp"

namespace duru::inspect {

// The candles of the text, or an error naming the first bad line ("line 3: ...").
Result<std::vector<Candle>> parse_candle_text(std::string_view text);

}  // namespace duru::inspect
