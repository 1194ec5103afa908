// The chart's candle file: one bar a line, "time,open,high,low,close,volume" (time in ms since the epoch), no
// header, blank lines skipped.
//
// Every line is checked before it is used: six fields, a whole-number time, five finite numbers, and times
// strictly increasing from line to line. A shuffled, duplicated or corrupt file is refused with the line
// where it goes wrong, because a backtest over it would silently give wrong figures. With `drop_flat`, bars
// that did not trade (open equal to high, low and close, and no volume) are left out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "interpreter/candle.hpp"
#include "support/error.hpp"

namespace duru::charter {

Result<std::vector<Candle>> read_candles(const std::string& path, bool drop_flat);

// The candles of a file's text; `path` only names the file in the message of an empty result.
Result<std::vector<Candle>> parse_candles(std::string_view text, const std::string& path, bool drop_flat);

}  // namespace duru::charter
