// Argument windows over kept histories, and the true range of the current bar.
#include "builtins/core/argument_windows.hpp"

#include <cmath>
#include <span>

#include "interpreter/argument_eval.hpp"
#include "interpreter/builtin_names.hpp"
#include "interpreter/evaluator.hpp"
#include "values/coercions.hpp"

namespace duru {

namespace {

// Requires n of at least 1: n - 1 is unsigned and would wrap at 0, which is why both callers
// return early for 0.
Result<std::optional<std::vector<double>>> window_of(std::span<const Value> past, const Value& current,
                                                     std::uint64_t n) {
  // With n = 3 and one past value, 1 < 2 and there is no window yet. Values are converted only
  // once the window can be filled, so a past value that cannot become a number raises no error
  // before then.
  if (past.size() < n - 1) return std::optional<std::vector<double>>();
  std::vector<double> out;
  out.reserve(static_cast<std::size_t>(n));
  for (const Value& v : past.last(static_cast<std::size_t>(n - 1))) {
    DURU_TRY_ASSIGN(double d, to_number(v));
    out.push_back(d);
  }
  DURU_TRY_ASSIGN(double d, to_number(current));
  out.push_back(d);
  return std::optional<std::vector<double>>(std::move(out));
}

}  // namespace

Result<std::optional<std::vector<double>>> collect_expression_window(Engine& engine, const Expression& source,
                                                                     std::uint64_t n) {
  if (n == 0) return std::optional<std::vector<double>>();
  // The source is evaluated before its history is fetched, so the span is not held across an
  // evaluation.
  DURU_TRY_ASSIGN(Value current, eval_expression(engine, source));
  DURU_TRY_ASSIGN(std::span<const Value> past, source_history(engine, source));
  return window_of(past, current, n);
}

Result<std::optional<std::vector<double>>> collect_named_series_window(Engine& engine, NameId name,
                                                                       std::uint64_t n) {
  if (n == 0) return std::optional<std::vector<double>>();
  Value current = eval_identifier(engine, name);
  const HistoryList* past = engine.store.series_history_of(name);
  // A missing history becomes an empty span, which still passes the size test for n = 1 and yields
  // the current value alone.
  return window_of(past ? std::span<const Value>(*past) : std::span<const Value>(), current, n);
}

Result<double> current_true_range(Engine& engine) {
  DURU_TRY_ASSIGN(double high, to_number(eval_identifier(engine, kNameHigh)));
  DURU_TRY_ASSIGN(double low, to_number(eval_identifier(engine, kNameLow)));
  double range = high - low;
  const HistoryList* closes = engine.store.series_history_of(kNameClose);
  // The last stored close is taken as the previous bar's close.
  if (!closes || closes->empty() || closes->back().is_na()) return range;
  DURU_TRY_ASSIGN(double previous, to_number(closes->back()));
  if (std::isnan(previous)) return range;
  // With high 12, low 10 and previous close 15 the candidates are 2, 3 and 5, so the result is 5.
  return larger_passing_nan(larger_passing_nan(range, std::fabs(high - previous)), std::fabs(low - previous));
}

}  // namespace duru
