// Per-bar series of the top-level scope.
#include "interpreter/bar_series.hpp"

namespace duru {

void start_bar_series(Engine& e, const Candle& c, std::int64_t time_close) {
  VariableScope& vars = e.store.variables;
  vars.clear();
  e.store.reset_written_slots();
  vars.set(kNameOpen, Value::number(c.open));
  vars.set(kNameHigh, Value::number(c.high));
  vars.set(kNameLow, Value::number(c.low));
  vars.set(kNameClose, Value::number(c.close));
  vars.set(kNameVolume, Value::number(c.volume));
  // The grouping of each sum decides the last bit of the result.
  vars.set(kNameHl2, Value::number((c.high + c.low) * 0.5));
  vars.set(kNameHlc3, Value::number((c.close + (c.high + c.low)) / 3));
  vars.set(kNameOhlc4, Value::number((((c.open + c.high) + c.low) + c.close) * 0.25));
  vars.set(kNameHlcc4, Value::number(((c.close + c.close) + (c.high + c.low)) * 0.25));
  vars.set(kNameTime, Value::number(static_cast<double>(c.time)));
  vars.set(kNameTimeClose, Value::number(static_cast<double>(time_close)));
  e.bar_time = c.time;
}

}  // namespace duru
