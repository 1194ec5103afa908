// The windowed extremes of ta.highest and ta.lowest: a running window per call site for the source-and-length
// form, and a scan of the high or low history for the length-only form.
//
// A call site keeps a ring of length + 1 places, each holding the value written on a bar together with that
// bar's index, and the extreme of the window with the bar it was taken on. An update is constant time; only
// when the extreme leaves the window is the window rescanned. A call site that is not evaluated on every bar
// (inside an if, say) leaves places unwritten, so a rescan reads only the places written on the window's own
// bars and never brings back a value from outside the window. A second evaluation on the same bar (an
// intrabar rerun, a loop) first undoes the bar's previous update, so only the last evaluation of a bar counts.
// A call site asked for another length than its first gives up the ring for good and computes from the
// source's history instead.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "interpreter/engine_state.hpp"
#include "interpreter/name_table.hpp"
#include "support/error.hpp"
#include "syntax/ast.hpp"
#include "values/value.hpp"

namespace duru {

struct ExtremeWindowState {
  static constexpr std::uint64_t kUnwritten = UINT64_MAX;

  // What the last update overwrote, to undo it when the same bar is evaluated again.
  struct Undo {
    std::uint64_t bar = 0;
    std::uint64_t pos = 0;
    double value = 0.0;
    std::uint64_t value_bar = kUnwritten;
    std::optional<double> extreme;
    std::uint64_t extreme_bar = 0;
  };

  std::optional<double> extreme;
  std::uint64_t extreme_bar = 0;
  std::optional<Undo> undo;
  std::vector<double> window_values;       // length + 1 places
  std::vector<std::uint64_t> window_bars;  // the bar each place was written on, kUnwritten before
  std::uint64_t length = 0;
  bool stale = false;  // asked for another length once: computed from the history from then on
};

// ta.highest / ta.lowest (source, length) at the call site `slot`: Na while fewer than `length` bars were
// run or on a NaN source value; Na without evaluating the source when length - 1 is not below the number of
// chart candles (a length of 0 included). Evaluation and conversion errors are returned.
Result<Value> call_history_value(Engine& engine, std::uint32_t slot, const Expression& source,
                                 const Expression& length, bool highest);

// ta.highest / ta.lowest (length): the extreme of the named series (high or low) over its current value and
// its last length - 1 committed values; Na for a length of 0, for too short a history, and when any of the
// values is NaN.
Result<Value> highest_lowest_window(Engine& engine, NameId series, const Expression& length, bool highest);

}  // namespace duru
