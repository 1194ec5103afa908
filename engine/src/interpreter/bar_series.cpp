// Per-bar series of the top-level scope.
#include "interpreter/bar_series.hpp"

#include <iterator>

namespace duru {

void start_bar_series(Engine& e, const Candle& c, std::int64_t time_close) {
  VariableScope& vars = e.store.variables;
  vars.clear();
  e.store.reset_written_slots();
  // In the order of the names from kNameOpen to kNameHlcc4. The grouping of each sum decides the last bit of
  // the result.
  const double numbers[] = {c.open,
                            c.high,
                            c.low,
                            c.close,
                            c.volume,
                            static_cast<double>(c.time),
                            static_cast<double>(time_close),
                            (c.high + c.low) * 0.5,
                            (c.close + (c.high + c.low)) / 3,
                            (((c.open + c.high) + c.low) + c.close) * 0.25,
                            ((c.close + c.close) + (c.high + c.low)) * 0.25};
  static_assert(kNameOpen == 0 && kNameTime == 5 && kNameTimeClose == 6 && kNameHl2 == 7 && kNameHlcc4 == 10);
  static_assert(kNameOpen + std::size(numbers) == kNameHlcc4 + 1);
  vars.set_cleared_block_numbers(kNameOpen, numbers, std::size(numbers));
  e.bar_time = c.time;
}

}  // namespace duru
