// The bar's price series as variables of the top-level scope.
#pragma once

#include <cstdint>
#include <iterator>

#include "interpreter/candle.hpp"
#include "interpreter/engine_state.hpp"

namespace duru {

// Empties the top-level scope and the slots written on the previous bar, then inserts open, high, low, close,
// volume, hl2, hlc3, ohlc4, hlcc4, time and time_close of the candle. Inline: the bar driver runs it on every
// bar, and the candle's fields it reads are the ones the driver has just read.
inline void start_bar_series(Engine& e, const Candle& c, std::int64_t time_close) {
  VariableScope& vars = e.store.variables;
  vars.clear();
  e.store.reset_written_slots();
  // In the order of the names from kNameOpen to kNameHlcc4.
  const double numbers[] = {c.open,
                            c.high,
                            c.low,
                            c.close,
                            c.volume,
                            static_cast<double>(c.time),
                            static_cast<double>(time_close),
                            price_hl2(c.high, c.low),
                            price_hlc3(c.high, c.low, c.close),
                            price_ohlc4(c.open, c.high, c.low, c.close),
                            price_hlcc4(c.high, c.low, c.close)};
  static_assert(kNameOpen == 0 && kNameTime == 5 && kNameTimeClose == 6 && kNameHl2 == 7 && kNameHlcc4 == 10);
  static_assert(kNameOpen + std::size(numbers) == kNameHlcc4 + 1);
  vars.set_cleared_block_numbers(kNameOpen, numbers, std::size(numbers));
  e.bar_time = c.time;
}

}  // namespace duru
