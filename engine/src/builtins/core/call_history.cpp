// Windowed extremes per call site and over the high and low histories.
#include "builtins/core/call_history.hpp"

#include <cmath>

#include "builtins/core/builtin_call.hpp"
#include "builtins/core/call_site_state.hpp"
#include "interpreter/argument_eval.hpp"
#include "interpreter/builtin_names.hpp"
#include "values/coercions.hpp"

namespace duru {

namespace {

using ExtremeWindowTable = CallSiteTable<ExtremeWindowState>;

// Whether a is a strictly better extreme than b; NaN is never better.
bool better(double a, double b, bool highest) { return highest ? a > b : a < b; }

// Places start marked kUnwritten, so a rescan never takes the 0.0 fillers for values, and there is
// no extreme yet, so the first number written becomes it.
ExtremeWindowState new_window(std::uint64_t length) {
  ExtremeWindowState s;
  s.length = length;
  s.window_values.assign(static_cast<std::size_t>(length) + 1, 0.0);
  s.window_bars.assign(static_cast<std::size_t>(length) + 1, ExtremeWindowState::kUnwritten);
  return s;
}

// With length 3 and highest, the values 9, 5, 4, 3 on bars 0 to 3 give Na, Na, 9 and 5: on bar 3
// the extreme is three bars old, and the rescan of bars 1 to 3 finds 5.
Value update_window(ExtremeWindowState& s, double v, std::uint64_t b, bool highest) {
  const std::uint64_t places = s.length + 1;
  // The extreme goes back together with the place, since the earlier pass may have replaced it.
  // This has to precede the new Undo below, which then again records the state from before this
  // bar.
  if (s.undo && s.undo->bar == b) {
    const ExtremeWindowState::Undo& u = *s.undo;
    s.window_values[u.pos] = u.value;
    s.window_bars[u.pos] = u.value_bar;
    s.extreme = u.extreme;
    s.extreme_bar = u.extreme_bar;
  }
  const std::uint64_t pos = b % places;
  s.undo = ExtremeWindowState::Undo{b, pos, s.window_values[pos], s.window_bars[pos], s.extreme, s.extreme_bar};
  s.window_values[pos] = v;
  s.window_bars[pos] = b;
  // A NaN occupies its place but leaves the extreme alone, even an expired one; the next number
  // either beats that extreme or sets off the rescan.
  if (std::isnan(v)) return Value::na();

  if (!s.extreme || better(v, *s.extreme, highest)) {
    s.extreme = v;
    s.extreme_bar = b;
  } else if (b - s.extreme_bar >= s.length) {
    // The extreme left the window: rescan the window's bars, oldest first, from v at b.
    double best = v;
    std::uint64_t best_bar = b;
    // b is at least s.length in this branch, so the start of the scan cannot wrap below zero.
    for (std::uint64_t k = b - s.length + 1; k <= b; ++k) {
      const std::uint64_t p = k % places;
      if (s.window_bars[p] != k) continue;  // not written on bar k: the call did not run then
      if (better(s.window_values[p], best, highest)) {
        best = s.window_values[p];
        best_bar = k;
      }
    }
    s.extreme = best;
    s.extreme_bar = best_bar;
  }
  // Warm-up goes by the bar index, not by how many values the call site has written.
  if (b + 1 < s.length) return Value::na();
  return Value::number(*s.extreme);
}

// The extreme of v and the last length - 1 values of the source's history, NaN values skipped.
Result<Value> from_history(const Engine& engine, const Expression& source, double v, std::uint64_t length,
                           bool highest) {
  if (std::isnan(v)) return Value::na();
  DURU_TRY_ASSIGN(std::span<const Value> past, source_history(engine, source));
  const std::uint64_t wanted = length - 1;
  if (past.size() < wanted) return Value::na();
  double best = v;
  for (const Value& entry : past.last(static_cast<std::size_t>(wanted))) {
    DURU_TRY_ASSIGN(double x, to_number(entry));
    if (better(x, best, highest)) best = x;
  }
  return Value::number(best);
}

}  // namespace

Result<Value> call_history_value(Engine& engine, std::uint32_t slot, const Expression& source,
                                 const Expression& length_expression, bool highest) {
  DURU_TRY_ASSIGN(std::uint64_t length, read_length(engine, length_expression));
  // length - 1 wraps for a length of 0, which therefore never fits.
  if (length - 1 >= engine.candles.size()) return Value::na();
  DURU_TRY_ASSIGN(double v, read_number(engine, source));

  // Both arguments are read first, so a failing one neither creates nor changes the state, and the
  // check against the candle count bounds the size of the ring.
  ExtremeWindowState& s = state_table<ExtremeWindowTable>(engine).get_or_create(slot, [&] { return new_window(length); });
  if (length != s.length) s.stale = true;
  if (s.stale) return from_history(engine, source, v, length, highest);
  return update_window(s, v, engine.bar_index, highest);
}

Result<Value> highest_lowest_window(Engine& engine, NameId series, const Expression& length_expression,
                                    bool highest) {
  DURU_TRY_ASSIGN(std::uint64_t length, read_length(engine, length_expression));
  if (length == 0) return Value::na();
  DURU_TRY_ASSIGN(double current, to_number(eval_identifier(engine, series)));
  const HistoryList* history = engine.store.series_history_of(series);
  const std::uint64_t wanted = length - 1;
  const std::size_t available = history ? history->size() : 0;
  if (available < wanted) return Value::na();
  double best = current;
  // With 10 committed values and length 3 this reads indexes 8 and 9. For length 1 nothing is
  // read, so a null history is never dereferenced.
  for (std::size_t i = available - static_cast<std::size_t>(wanted); i < available; ++i) {
    DURU_TRY_ASSIGN(double x, to_number((*history)[i]));
    if (std::isnan(x)) return Value::na();
    if (better(x, best, highest)) best = x;
  }
  // Tested after the scan, so a history value that fails to convert is reported even when the
  // current value is NaN.
  if (std::isnan(current)) return Value::na();
  return Value::number(best);
}

}  // namespace duru
