// Candle files of the run view: one bar per line, "time,open,high,low,close,volume" (time in ms since the
// epoch), no header. Every field is checked; nothing is guessed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "interpreter/candle.hpp"
#include "support/error.hpp"

namespace duru::inspect {

// Which rules a candle file is held to beyond the form of its fields: all of them, or none, for callers whose
// own checks should answer (a live session's warm-up candles).
enum class CandleChecks { All, FieldsOnly };

// The candles of the text, or an error naming the first bad line ("line 3: ..."). With all checks, high may not
// lie below low and times must increase.
Result<std::vector<Candle>> parse_candle_text(std::string_view text, CandleChecks checks = CandleChecks::All);

}  // namespace duru::inspect
