// The bar's price series as variables of the top-level scope.
#pragma once

#include <cstdint>

#include "interpreter/engine_state.hpp"

namespace duru {

// Empties the top-level scope and the slots written on the previous bar, then inserts open, high, low, close,
// volume, hl2, hlc3, ohlc4, hlcc4, time and time_close of the candle.
void start_bar_series(Engine& engine, const Candle& candle, std::int64_t time_close);

}  // namespace duru
