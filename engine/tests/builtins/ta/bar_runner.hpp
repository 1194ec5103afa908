// Test support: evaluates one routed expression bar by bar over columns of values, committing every column
// into its history after each bar, and prints the results.
#pragma once

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "../builtin_harness.hpp"
#include "interpreter/bar_series.hpp"
#include "interpreter/evaluator.hpp"
#include "support/number_text.hpp"

namespace duru::testing {

inline constexpr double kNa = std::numeric_limits<double>::quiet_NaN();

// A variable and its value on each bar; NaN stands for na. The names "high" and "low" set the candle.
struct Column {
  std::string name;
  std::vector<double> values;
};

// "na" for Na, "NaN" for a NaN Number, the number text otherwise, debug text for other kinds.
inline std::string short_text(const Value& v) {
  if (v.is_na()) return "na";
  if (v.is_number()) return std::isnan(v.as_number()) ? "NaN" : format_number(v.as_number());
  if (v.kind() == ValueKind::Bool) return v.as_bool() ? "true" : "false";
  return debug_text(v);
}

// The results of EXPR on each bar (bar index = position, as many bars as the first column has values),
// separated by spaces; "error: ..." when a bar fails. The expression's own result is kept in the history of
// its slot, as the bar commit keeps a call's results.
inline std::string run_columns(const std::string& expression, const std::vector<Route>& routes,
                               const std::vector<Column>& columns, unsigned version = 5) {
  EvalHarness h(expression, HarnessOptions{version});
  if (!h.parsed()) return "parse error: " + h.parse_error();
  for (const Route& r : routes) route(h.services(), r);
  Engine& e = h.engine();
  const std::size_t bars = columns.empty() ? 1 : columns[0].values.size();
  std::vector<NameId> names;
  for (const Column& c : columns) names.push_back(e.names.intern(c.name));
  e.candles.resize(bars);
  std::string out;
  for (std::size_t bar = 0; bar < bars; ++bar) {
    e.bar_index = bar;
    Candle candle{static_cast<std::int64_t>(bar) * 60000, 10, 12, 9, 11, 1000};
    for (const Column& c : columns) {
      if (c.name == "high") candle.high = c.values[bar];
      if (c.name == "low") candle.low = c.values[bar];
    }
    start_bar_series(e, candle, static_cast<std::int64_t>(bar + 1) * 60000);
    std::vector<Value> values;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      double x = columns[i].values[bar];
      values.push_back(std::isnan(x) ? Value::na() : Value::number(x));
      e.store.variables.set(names[i], values.back());
    }
    auto r = eval_expression(e, h.expression());
    out += (bar ? " " : "") + (r ? short_text(*r) : "error: " + r.error().to_string());
    if (!r) return out;
    for (std::size_t i = 0; i < columns.size(); ++i) e.store.append_history(names[i], values[i]);
    auto& slots = e.store.slot_histories;
    if (slots.size() <= h.expression().id) slots.resize(h.expression().id + 1);
    slots[h.expression().id].push_back(*r);
  }
  return out;
}

}  // namespace duru::testing
