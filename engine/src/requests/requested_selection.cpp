// Selecting requested values for chart bars.
#include "requests/requested_selection.hpp"

#include <cmath>

#include "interpreter/builtin_names.hpp"
#include "interpreter/evaluator.hpp"
#include "requests/calc_bars_count_check.hpp"
#include "requests/requested_entry.hpp"
#include "requests/requested_state.hpp"
#include "requests/value_snapshot.hpp"

namespace duru {

namespace {

// The requested bars the current and the previous chart bar read.
struct Alignment {
  // Empty when that chart bar reads no requested bar, and `previous` is also empty on the first
  // chart bar.
  std::optional<std::size_t> current, previous;
  // With gaps on, a requested bar shows only on the first chart bar that reads it.
  std::optional<std::size_t> shown(bool gaps) const {
    // If chart bars 7 and 8 both read requested bar 2, its value shows on bar 7 and bar 8 gets na.
    if (gaps && current && previous && *previous == *current) return std::nullopt;
    return current;
  }
};

// Works for the engine's current bar. Both positions use the same look-ahead setting, so comparing
// them tells whether this chart bar reached a new requested bar.
Result<Alignment> align(Engine& engine, const RequestedSeries& series, bool lookahead) {
  const std::uint64_t i = engine.bar_index;
  Alignment a;
  DURU_TRY_ASSIGN(const std::int64_t close, chart_close_at(engine, i));
  a.current = requested_bar_index(series, lookahead, i, close);
  if (i > 0) {
    DURU_TRY_ASSIGN(const std::int64_t previous_close, chart_close_at(engine, i - 1));
    a.previous = requested_bar_index(series, lookahead, i - 1, previous_close);
  }
  return a;
}

// Strips history reads, so `x[1][2]` is judged by `x`. Names the engine does not know, and bases
// that are not identifiers, are not locals.
bool names_frame_local(const Engine& engine, const Expression& expression) {
  const Expression* base = &expression;
  while (const Index* index = base->get_if<Index>()) base = index->base.get();
  const Identifier* id = base->get_if<Identifier>();
  if (!id) return false;
  const NameId name = engine.names.find(id->name);
  return name != kNoName && lookup_local(engine, name) != kNoName;
}

// The first chart bar to ask computes the column for the whole series, and later ones pick an
// entry from it. The cache key joins the dataset with the expression's slot, so one expression
// used on two datasets has two columns.
Result<std::optional<Value>> general_value(Engine& engine, const RequestKey& key, const Expression& expression,
                                           bool lookahead, bool gaps) {
  RequestedState& state = requested_state(engine);
  const RequestedValuesKey values_key{key, slot_for_node(engine, expression.id)};
  // Tested before the series is loaded, so an expression refused once costs one lookup on each
  // later bar.
  if (state.unsupported_values.contains(values_key)) return std::optional<Value>();
  DURU_TRY_ASSIGN(const RequestedSeries* series, load_requested_series(engine, key));
  auto column = state.values.find(values_key);
  if (column == state.values.end()) {
    DURU_TRY_ASSIGN(std::optional<Column> computed, eval_requested_with_captures(engine, expression, *series));
    if (!computed) {
      state.unsupported_values.insert(values_key);
      return std::optional<Value>();
    }
    column = state.values.emplace(values_key, std::move(*computed)).first;
  }
  DURU_TRY_ASSIGN(const Alignment a, align(engine, *series, lookahead));
  const std::optional<std::size_t> u = a.shown(gaps);
  // No bar to show, or a position past the end of the column, gives na.
  Value value = u && *u < column->second.size() ? column->second[*u] : Value::na();
  // A pivot-bearing program keeps copies: nothing a later bar does may change what a chart bar was given.
  if (engine.pivot_bearing || holds_array(value)) {
    DURU_TRY_ASSIGN(Value copy, snapshot_value(value));
    return std::optional<Value>(std::move(copy));
  }
  return std::optional<Value>(std::move(value));
}

}  // namespace

Result<std::optional<Value>> select_requested_value(Engine& engine, const RequestKey& key,
                                                    const Expression& expression, bool lookahead, bool gaps) {
  // A tuple is selected element by element, so built-in series and computed expressions can stand
  // side by side. One element that is not handled leaves the whole tuple unhandled.
  if (const TupleLiteral* tuple = expression.get_if<TupleLiteral>()) {
    std::vector<Value> items;
    items.reserve(tuple->elements.size());
    for (const Expression& element : tuple->elements) {
      DURU_TRY_ASSIGN(std::optional<Value> item, select_requested_value(engine, key, element, lookahead, gaps));
      if (!item) return item;
      items.push_back(std::move(*item));
    }
    return std::optional<Value>(Value::tuple(std::move(items)));
  }
  // The local check comes first: a local variable that shares the name of a built-in price series
  // must give its own value and not the bar's.
  if (!names_frame_local(engine, expression)) {
    if (std::optional<BuiltinSeriesRef> ref = builtin_series_ref(expression)) {
      DURU_TRY_ASSIGN(const RequestedSeries* series, load_requested_series(engine, key));
      DURU_TRY_ASSIGN(const Alignment a, align(engine, *series, lookahead));
      const std::optional<std::size_t> u = a.shown(gaps);
      // The offset counts requested bars, not chart bars: `close[3]` at requested bar 5 reads bar
      // 2, and at bar 2 it is na. The test must precede the unsigned subtraction, which would wrap
      // around.
      if (!u || *u < ref->offset) return std::optional<Value>(Value::na());
      return std::optional<Value>(
          Value::number(requested_field(series->bars[*u - static_cast<std::size_t>(ref->offset)], ref->code)));
    }
  }
  return general_value(engine, key, expression, lookahead, gaps);
}

Status read_calc_bars_count(Engine& engine, std::span<const CallArg> args, RequestForm form, const RequestKey& key,
                            bool dataset_bound) {
  std::uint64_t count = kDefaultCalcBarsCount;
  if (const Expression* argument = find_calc_bars_count_arg(args, form)) {
    DURU_TRY_ASSIGN(const Value value, eval_expression(engine, *argument));
    // A value that is not a number becomes NaN and fails the finite test below, so it gets the
    // same error as a bad number.
    const double d = value.is_number() ? value.as_number() : std::nan("");
    // The upper bound is 2^64. Converting a double that large to a 64-bit unsigned integer is
    // undefined, so the range is tested before the cast.
    if (!std::isfinite(d) || d != std::trunc(d) || d < 1 || d >= 18446744073709551616.0)
      return EngineError("unsupported calc_bars_count: expected a positive integer");
    count = static_cast<std::uint64_t>(d);
  }
  // The plan check runs for the default count as well as for a stated one.
  return check_calc_bars_count_context(requested_state(engine).plan, args, form, key, dataset_bound, count);
}

}  // namespace duru
