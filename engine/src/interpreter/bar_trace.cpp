// Debug trace lines of a bar.
#include "interpreter/bar_trace.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "interpreter/engine_state.hpp"
#include "support/env_switch.hpp"
#include "values/value_text.hpp"

namespace duru {

namespace {

std::string fixed(double d, int decimals) {
  if (std::isnan(d)) return "NaN";
  // Room for the longest finite double: 309 digits before the point, a sign, the point and up to
  // 89 decimals.
  char buffer[400];
  // to_chars ignores the locale, so the point stays a point, and it keeps the sign of a negative
  // zero: -0.0 with two decimals gives "-0.00".
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::fixed, decimals);
  if (ec != std::errc()) return "?";
  return std::string(buffer, end);
}

std::string right(std::string text, std::size_t width) {
  // The test also keeps the unsigned subtraction from wrapping. Text already wider than the column
  // stays whole and pushes the rest of the line right.
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

// The text of a variable of the bar: "?" when absent, numbers with the given decimals.
std::string variable_text(const Engine& e, NameId name, int decimals) {
  const Value* v = e.store.variables.find(name);
  if (!v) return "?";
  // Numbers are tested before na, so a NaN held as a number prints "NaN" through fixed, while an
  // na value that is not a number prints "na".
  if (v->is_number()) return fixed(v->as_number(), decimals);
  if (v->is(ValueKind::Bool)) return v->as_bool() ? "true" : "false";
  if (v->is_na()) return "na";
  return debug_text(*v);
}

}  // namespace

// The position is the one at the start of the bar, but the open trades are counted when the line
// is built, so the two can differ within one line.
std::string bar_trace_line(const Engine& e, std::uint64_t bar_index, const Candle& candle) {
  const BarNames& n = e.bar_names;
  return "BAR " + right(std::to_string(bar_index), 5) + " spos=" + right(fixed(e.trading.position_at_bar_start, 2), 8) +
         " open=" + std::to_string(e.trading.open_trades.size()) + " cl=" + fixed(candle.close, 4) +
         " hi_var=" + variable_text(e, n.hi, 4) + " lo_var=" + variable_text(e, n.lo, 4) +
         " pairFound=" + variable_text(e, n.pair_found, 4) + " tradeCount=" + variable_text(e, n.trade_count, 4) +
         " isNewDay=" + variable_text(e, n.is_new_day, 4) + "\n";
}

std::string vars_trace_line(const Engine& e, std::uint64_t bar_index, const Candle& candle) {
  const BarNames& n = e.bar_names;
  return "BAR " + right(std::to_string(bar_index), 4) + " lo=" + fixed(candle.low, 2) + " hi=" + fixed(candle.high, 2) +
         " cl=" + fixed(candle.close, 2) + " | state=" + variable_text(e, n.trade_state, 2) +
         " ls=" + variable_text(e, n.long_signal, 2) + " ss=" + variable_text(e, n.short_signal, 2) +
         " | trailing=" + variable_text(e, n.trailing_stop, 2) + " advised=" + variable_text(e, n.advised_stop, 2) +
         " cur_stop=" + variable_text(e, n.current_stop, 2) + " | stop_hit_l=" + variable_text(e, n.stop_hit_long, 2) +
         " tp_hit_l=" + variable_text(e, n.tp_hit_long, 2) + "\n";
}

void write_bar_traces(const Engine& e, std::uint64_t bar_index, const Candle& candle) {
  // The text is built only when its switch is set. The temporary string lives until fputs returns,
  // and the result of the write is ignored, so a failed write does not stop the bar.
  if (env_switch_set("DURU_LOG_BARS")) std::fputs(bar_trace_line(e, bar_index, candle).c_str(), stderr);
  if (env_switch_set("DURU_LOG_VARS")) std::fputs(vars_trace_line(e, bar_index, candle).c_str(), stderr);
}

}  // namespace duru
