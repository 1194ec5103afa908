// Per-bar series of the top-level scope.
#include "interpreter/bar_series.hpp"

#include <iterator>

namespace duru {

void start_bar_series(Engine& e, const Candle& c, std::int64_t time_close) {
  VariableScope& vars = e.store.variables;
  vars.clear();
  e.store.reset_written_slots();
  static constexpr NameId kNames[] = {kNameOpen, kNameHigh, kNameLow,   kNameClose, kNameVolume,   kNameHl2,
                                      kNameHlc3, kNameOhlc4, kNameHlcc4, kNameTime,  kNameTimeClose};
  // The grouping of each sum decides the last bit of the result.
  const double numbers[] = {c.open,
                            c.high,
                            c.low,
                            c.close,
                            c.volume,
                            (c.high + c.low) * 0.5,
                            (c.close + (c.high + c.low)) / 3,
                            (((c.open + c.high) + c.low) + c.close) * 0.25,
                            ((c.close + c.close) + (c.high + c.low)) * 0.25,
                            static_cast<double>(c.time),
                            static_cast<double>(time_close)};
  static_assert(std::size(kNames) == std::size(numbers));
  vars.set_numbers(kNames, numbers, std::size(kNames));
  e.bar_time = c.time;
}

}  // namespace duru
