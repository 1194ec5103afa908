// Column helpers of requested evaluation.
#include "requests/requested_column.hpp"

#include <cmath>

#include "builtins/value/value_builtins.hpp"
#include "interpreter/candle.hpp"
#include "values/coercions.hpp"

namespace duru {

// Builds and reshapes whole columns, one entry per bar. A built-in series is read bar by bar
// through `requested_field`, shifted by its history offset; the other helpers carry the last known
// value forward or pick between two finished columns by a condition. They keep no state between
// calls.
double requested_field(const RequestedBar& bar, BuiltinSeriesCode code) {
  switch (code) {
    case BuiltinSeriesCode::Open: return bar.open;
    case BuiltinSeriesCode::High: return bar.high;
    case BuiltinSeriesCode::Low: return bar.low;
    case BuiltinSeriesCode::Close: return bar.close;
    case BuiltinSeriesCode::Volume: return bar.volume;
    case BuiltinSeriesCode::Hl2: return price_hl2(bar.high, bar.low);
    case BuiltinSeriesCode::Hlc3: return price_hlc3(bar.high, bar.low, bar.close);
    case BuiltinSeriesCode::Ohlc4: return price_ohlc4(bar.open, bar.high, bar.low, bar.close);
    case BuiltinSeriesCode::Time: return static_cast<double>(bar.open_time);
    case BuiltinSeriesCode::TimeClose: return static_cast<double>(bar.close_time);
  }
  return std::nan("");
}

Column collect_requested_values(const std::vector<RequestedBar>& bars, BuiltinSeriesCode code,
                                std::uint64_t offset) {
  Column out(bars.size(), Value::na());
  // With offset 2 over five bars, entries 0 and 1 stay na, entry 2 reads bar 0 and entry 4 reads
  // bar 2. Testing i against the offset first keeps the subtraction from wrapping, and an offset
  // past the last bar leaves the whole column na.
  for (std::size_t i = 0; i < bars.size(); ++i)
    if (i >= offset) out[i] = Value::number(requested_field(bars[i - static_cast<std::size_t>(offset)], code));
  return out;
}

Column numbers_from_bar_times(const std::vector<RequestedBar>& bars) {
  Column out;
  out.reserve(bars.size());
  for (const RequestedBar& bar : bars) out.push_back(Value::number(static_cast<double>(bar.open_time)));
  return out;
}

Column fixnan_values(const Column& column) {
  Column out;
  out.reserve(column.size());
  // Points into the input column, which does not change during the loop.
  const Value* last = nullptr;
  for (const Value& entry : column) {
    if (!is_na_value(entry)) last = &entry;
    out.push_back(last ? *last : Value::na());
  }
  return out;
}

bool is_scalar_value(const Value& v) {
  return v.is_number() || v.is_bool() || v.is_string() || v.is(ValueKind::Color) || v.is_na();
}

bool selects(const Value& condition) {
  // na is settled before the coercion, so the answer does not depend on how `to_bool` treats it.
  if (condition.is_na()) return false;
  Result<bool> b = to_bool(condition);
  return b && *b;
}

Column select_values_by_condition(const Column& condition, const Column& first, const Column& second) {
  Column out;
  out.reserve(condition.size());
  // The condition's length drives the loop; a shorter branch column would be read past its end.
  for (std::size_t i = 0; i < condition.size(); ++i) out.push_back(selects(condition[i]) ? first[i] : second[i]);
  return out;
}

}  // namespace duru
