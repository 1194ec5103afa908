// The window statistic builtins.
#include "builtins/ta/statistics_builtins.hpp"

#include <algorithm>
#include <cmath>

#include "builtins/core/argument_windows.hpp"
#include "builtins/core/call_site_state.hpp"
#include "builtins/ta/indicator_arguments.hpp"
#include "builtins/ta/percentile_window.hpp"
#include "builtins/ta/window_statistics.hpp"
#include "interpreter/argument_eval.hpp"
#include "values/coercions.hpp"

namespace duru {

namespace {

using PercentileTable = CallSiteTable<PercentileWindow>;

// bind_source_length hands this out only with both pointers set, so its users dereference them
// without a test. The expressions are borrowed from the call.
struct SourceLength {
  const Expression* source;
  const Expression* length;
};

// Source by the name "source" else the first positional argument, length by "length" else the second.
Result<SourceLength> bind_source_length(const BuiltinCall& call, const char* missing_source,
                                        const char* missing_length) {
  // The error texts come from the caller so that each builtin is named in its own message. When
  // both arguments are missing, the source is the one reported.
  const Expression* source = named_else_positional(call.args, "source", 0);
  if (!source) return EngineError(missing_source);
  const Expression* length = named_else_positional(call.args, "length", 1);
  if (!length) return EngineError(missing_length);
  return SourceLength{source, length};
}

// The sorted median/mode window of the call, or nothing for na.
Result<std::optional<std::vector<double>>> sorted_source_window(Engine& engine, const BuiltinCall& call,
                                                                const char* missing_source,
                                                                const char* missing_length) {
  DURU_TRY_ASSIGN(SourceLength args, bind_source_length(call, missing_source, missing_length));
  DURU_TRY_ASSIGN(std::uint64_t n, read_length(engine, call, *args.length));
  // A zero length is na, decided before the source is evaluated.
  if (n == 0) return std::optional<std::vector<double>>();
  DURU_TRY_ASSIGN(auto window, collect_source_window(engine, *args.source, n));
  // Sorting gives up the bar order, which the median and the mode do not depend on. The window is
  // this call's own copy, so the history is not disturbed.
  if (window) sort_ascending(*window);
  return window;
}

}  // namespace

// Gathers the newest n values that are not na, stepping over na ones, so the window can reach back
// further than n bars. For n = 3, a history of 1, na, 2 and a current value of 4 give 1, 2, 4. An
// n of 0 gives an empty window, not an absent one.
Result<std::optional<std::vector<double>>> collect_source_window(Engine& engine, const Expression& source,
                                                                 std::uint64_t n) {
  std::vector<double> taken;
  // The reservation only saves regrowth; the vector still grows to whatever the loop collects.
  taken.reserve(bounded_capacity(n));
  // The history ends with the previous bar, so the current value has to be read separately and
  // comes first.
  DURU_TRY_ASSIGN(double current, read_number(engine, source));
  if (!std::isnan(current) && n > 0) taken.push_back(current);
  DURU_TRY_ASSIGN(std::span<const Value> past, source_history(engine, source));
  for (std::size_t k = past.size(); k > 0 && taken.size() < n; --k) {
    // Entries are converted only as far as the walk goes, so one that cannot be a number fails the
    // call only if it is reached before n values are found.
    DURU_TRY_ASSIGN(double v, to_number(past[k - 1]));
    if (!std::isnan(v)) taken.push_back(v);
  }
  // A partly filled window is not handed out; the callers turn the absence into na.
  if (taken.size() < n) return std::optional<std::vector<double>>();
  // The walk went from the newest value to the oldest, and the window is returned oldest first.
  std::reverse(taken.begin(), taken.end());
  return std::optional<std::vector<double>>(std::move(taken));
}

Result<Value> builtin_ta_median(Engine& engine, const BuiltinCall& call) {
  DURU_TRY_ASSIGN(auto window, sorted_source_window(engine, call, "ta.median() expects a source argument",
                                                    "ta.median() expects a length argument"));
  // Absent for a zero length and for fewer than n values that are not na.
  if (!window) return Value::na();
  return number_or_na(median_of_sorted(*window));
}

Result<Value> builtin_ta_mode(Engine& engine, const BuiltinCall& call) {
  DURU_TRY_ASSIGN(auto window, sorted_source_window(engine, call, "ta.mode() expects a source argument",
                                                    "ta.mode() expects a length argument"));
  if (!window) return Value::na();
  std::optional<double> mode = sorted_slice_mode(*window);
  return mode ? number_or_na(*mode) : Value::na();
}

// Keeps a window per call site and feeds it the current value on each evaluation, reading older
// values from the history only where percentile_refill asks for them. The arguments are read
// first, then the plan is made from the window as it stands, and only then is the window updated
// and queried.
Result<Value> builtin_ta_percentile(Engine& engine, const BuiltinCall& call) {
  const Expression* source = named_else_positional(call.args, "source", 0);
  if (!source) return EngineError("ta.percentile expects a source argument");
  const Expression* length = named_else_positional(call.args, "length", 1);
  if (!length) return EngineError("ta.percentile expects a length argument");
  const Expression* percentage = named_else_positional(call.args, "percentage", 2);
  if (!percentage) return EngineError("ta.percentile expects a percentage argument");
  DURU_TRY_ASSIGN(std::uint64_t n, read_length(engine, call, *length));
  // Neither the percentage nor the source is evaluated for a zero length, and the call site's
  // window is left alone.
  if (n == 0) return Value::na();
  DURU_TRY_ASSIGN(double p, read_number(engine, *percentage));
  DURU_TRY_ASSIGN(double x, read_number(engine, *source));

  PercentileTable& table = state_table<PercentileTable>(engine);
  // The plan must be made before get_or_create below, since it depends on what find returns for
  // the slot and on the length now asked for.
  const PercentileRefill plan = percentile_refill(table.find(call.slot), n);
  std::vector<double> refill;
  if (plan.last > plan.first) {
    DURU_TRY_ASSIGN(std::span<const Value> past, source_history(engine, *source));
    // The range counts bars back and leaves out plan.last: first = 1 and last = 4 read 3, 2 and 1
    // bars back, so refill is oldest first. One bar back is the last entry of past. The current
    // bar is not in past, so first has to be at least 1 here; its value is passed on as x.
    for (std::uint64_t k = plan.last; k > plan.first; --k) {
      const std::uint64_t back = k - 1;
      if (back <= past.size()) {
        DURU_TRY_ASSIGN(double v, to_number(past[past.size() - static_cast<std::size_t>(back)]));
        refill.push_back(v);
      } else if (plan.pad) {
        // Bars from before the start of the history become NaN when the plan pads, and are left
        // out otherwise. With two past values and the range 3, 2, 1, refill holds NaN and both
        // values, or just the two.
        refill.push_back(std::nan(""));
      }
    }
  }
  // The early returns all lie above this line, so an evaluation that fails never reaches the
  // update.
  PercentileWindow& window = table.get_or_create(call.slot);
  percentile_window_update(window, x, n, refill);
  const auto method =
      call.option == 1 ? PercentileMethod::LinearInterpolation : PercentileMethod::NearestRank;
  // The percentage is used only in this query and plays no part in the plan or the update, so it
  // may change from bar to bar without a refill.
  return number_or_na(percentile_window_value(window, p, method));
}

// Ranks the current value against the n values before it. The current one is not part of that
// window, so the first result needs n past bars: for n = 3, the fourth bar.
Result<Value> builtin_ta_percentrank(Engine& engine, const BuiltinCall& call) {
  DURU_TRY_ASSIGN(SourceLength args, bind_source_length(call, "ta.percentrank() expects a source argument",
                                                        "ta.percentrank() expects a length argument"));
  DURU_TRY_ASSIGN(std::uint64_t n, read_length(engine, call, *args.length));
  if (n == 0) return Value::na();
  DURU_TRY_ASSIGN(double x, read_number(engine, *args.source));
  DURU_TRY_ASSIGN(std::span<const Value> past, source_history(engine, *args.source));
  // Also needed for the call to last below, which must not be asked for more entries than the span
  // has.
  if (past.size() < n) return Value::na();
  std::vector<double> previous;
  previous.reserve(static_cast<std::size_t>(n));
  for (const Value& v : past.last(static_cast<std::size_t>(n))) {
    DURU_TRY_ASSIGN(double d, to_number(v));
    // No entry is skipped, so percent_rank_of receives exactly n values, oldest first.
    previous.push_back(d);
  }
  return Value::number(percent_rank_of(previous, x));
}

Result<Value> builtin_ta_correlation(Engine& engine, const BuiltinCall& call) {
  const Expression* first = positional_arg(call, 0);
  if (!first) return EngineError("ta.correlation() expects a first source argument");
  const Expression* second = positional_arg(call, 1);
  if (!second) return EngineError("ta.correlation() expects a second source argument");
  const Expression* length = positional_arg(call, 2);
  if (!length) return EngineError("ta.correlation() expects a length argument");
  DURU_TRY_ASSIGN(std::uint64_t n, read_length(engine, call, *length));
  if (n == 0) return Value::na();
  DURU_TRY_ASSIGN(auto a, collect_expression_window(engine, *first, n));
  DURU_TRY_ASSIGN(auto b, collect_expression_window(engine, *second, n));
  // Tested only after both windows are collected, so the second source is evaluated even when the
  // first has too little history.
  if (!a || !b) return Value::na();
  return number_or_na(correlation_of(*a, *b));
}

Result<Value> builtin_ta_linreg(Engine& engine, const BuiltinCall& call) {
  const Expression* source = positional_arg(call, 0);
  if (!source) return EngineError("ta.linreg() expects a source argument");
  const Expression* length = positional_arg(call, 1);
  if (!length) return EngineError("ta.linreg() expects a length argument");
  // Stays 1 when the call has no offset. A given offset is read before the length, so its error is
  // the one reported if both fail, and it is evaluated even for a zero length.
  std::uint64_t e = 1;
  if (const Expression* offset = positional_arg(call, 2)) {
    DURU_TRY_ASSIGN(double d, read_number(engine, *offset));
    e = linreg_offset_count(d);
  }
  DURU_TRY_ASSIGN(std::uint64_t n, read_length(engine, call, *length));
  if (n == 0) return Value::na();
  DURU_TRY_ASSIGN(auto window, collect_expression_window(engine, *source, n));
  if (!window) return Value::na();
  return number_or_na(linreg_of(*window, e));
}

void register_statistics_builtins(BuiltinHandlerTable& table) {
  table.set(HandlerId::builtin_ta_median, builtin_ta_median);
  table.set(HandlerId::builtin_ta_mode, builtin_ta_mode);
  // One handler serves both percentile methods; call.option tells them apart.
  table.set(HandlerId::builtin_ta_percentile, builtin_ta_percentile);
  table.set(HandlerId::builtin_ta_percentrank, builtin_ta_percentrank);
  table.set(HandlerId::builtin_ta_correlation, builtin_ta_correlation);
  table.set(HandlerId::builtin_ta_linreg, builtin_ta_linreg);
}

}  // namespace duru
