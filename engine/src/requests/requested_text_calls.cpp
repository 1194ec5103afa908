// Requested calendar, text and rounding calls.
#include "requests/requested_text_calls.hpp"

#include <string>

#include "builtins/core/builtin_call.hpp"
#include "builtins/math/rounding.hpp"
#include "builtins/str/collection_text.hpp"
#include "builtins/time/time_builtins.hpp"
#include "builtins/value/value_builtins.hpp"
#include "interpreter/builtin_names.hpp"
#include "support/saturating_cast.hpp"
#include "values/coercions.hpp"
#include "values/value_text.hpp"

namespace duru {

namespace {

// A column of the argument when written, else `absent` repeated.
RequestedOutcome column_or(const RequestedCall& call, const Expression* argument, const Value& absent) {
  // An argument that was not written still yields one entry for each bar, so the caller can index
  // this column at the same positions as the others.
  if (!argument) return std::optional<Column>(Column(call.bars(), absent));
  return call.column(argument);
}

// The text an entry gives (an optional zone or format): none for na.
Result<std::optional<std::string>> optional_text(const Value& entry) {
  // An empty optional stands for na, so an entry that is na on one bar acts on that bar as if the
  // argument had not been written.
  if (is_na_value(entry)) return std::optional<std::string>();
  DURU_TRY_ASSIGN(std::string text, value_to_string(entry));
  return std::optional<std::string>(std::move(text));
}

// The calendar field of the call's name. Without a time argument, the bars' open times; an na zone is the
// context's zone.
RequestedOutcome calendar_field(const RequestedCall& call) {
  const Expression* time = find_arg_time(call.positional(0), call.args());
  Column times;
  if (time) {
    DURU_REQUESTED_TRY(times, call.column(time));
  } else {
    times = numbers_from_bar_times(call.context.bars);
  }
  DURU_REQUESTED_TRY(Column zones, column_or(call, find_arg_timezone(call.positional(1), call.args()), Value::na()));
  // The zone is settled for each bar: the entry's own, else the context's, else none, so a zone
  // column may change along the bars. Each result depends on its own entry alone, which is why
  // times can be read and overwritten in place.
  for (std::size_t i = 0; i < times.size(); ++i) {
    DURU_TRY_ASSIGN(std::optional<std::string> zone, optional_text(zones[i]));
    if (!zone && call.context.timezone) zone = *call.context.timezone;
    DURU_TRY_ASSIGN(double t, to_number(times[i]));
    // The view borrows the characters of zone, so zone must stay alive and unchanged until
    // time_component_of returns.
    std::optional<std::string_view> zone_view;
    if (zone) zone_view = *zone;
    DURU_TRY_ASSIGN(times[i], time_component_of(saturating_to_i64(t), zone_view, call.name));
  }
  return std::optional<Column>(std::move(times));
}

RequestedOutcome tostring(const RequestedCall& call) {
  DURU_REQUESTED_TRY(Column values, call.column(find_arg_value(call.positional(0), call.args())));
  const Expression* format = find_arg_format(call.positional(1), call.args());
  Column formats;
  // A missing format has no node to ask, hence the inner test. Such a call takes the else branch,
  // where the formats are all na and no pattern is passed on.
  if (const Path* path = format ? format->get_if<Path>() : nullptr) {
    // A format constant is the chart's: the same text on every bar.
    if (path->segments.empty() || path->segments.front() != "format") return not_handled();
    // The name is resolved once and its value repeated, so the loop below treats constant and
    // computed formats alike.
    formats.assign(call.bars(), resolve_dotted_name(call.engine, path->segments));
  } else {
    DURU_REQUESTED_TRY(formats, column_or(call, format, Value::na()));
  }
  const double tick = call.min_tick();
  for (std::size_t i = 0; i < values.size(); ++i) {
    DURU_TRY_ASSIGN(std::optional<std::string> pattern, optional_text(formats[i]));
    std::optional<std::string_view> pattern_view;
    if (pattern) pattern_view = *pattern;
    DURU_TRY_ASSIGN(std::string text, collection_to_string(values[i], pattern_view, tick));
    values[i] = Value::string(text);
  }
  return std::optional<Column>(std::move(values));
}

// Option 0: to a count of decimals; 1: to the min tick.
RequestedOutcome round(const RequestedCall& call) {
  // The bare name is computed here only when the program states no version or one up to 4. The
  // name is tested first, so math.round passes in every version.
  if (call.name == "round" && call.engine.program.version && *call.engine.program.version > 4) return not_handled();
  DURU_REQUESTED_TRY(std::vector<double> numbers, call.source(find_arg_number(call.positional(0), call.args())));
  Column out;
  out.reserve(numbers.size());
  if (call.option == 1) {
    const double tick = call.min_tick();
    for (double x : numbers) out.push_back(round_to_step(x, tick));
    return std::optional<Column>(std::move(out));
  }
  // Without a written precision each bar rounds to 0 decimals. A written one is read as a column,
  // so the count of decimals may differ from bar to bar.
  std::vector<double> precisions(numbers.size(), 0.0);
  if (const Expression* precision = find_arg_precision(call.positional(1), call.args())) {
    DURU_REQUESTED_TRY(precisions, call.source(precision));
  }
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    DURU_TRY_ASSIGN(Value rounded, round_to_precision(numbers[i], precisions[i]));
    out.push_back(std::move(rounded));
  }
  return std::optional<Column>(std::move(out));
}

}  // namespace

void add_requested_text_calls(RequestedBuiltinTable& table) {
  // These eight names share one function without an option. It passes call.name on to choose the
  // field, so a name added here must be one that time_component_of knows.
  add_requested_builtin(table, {"year", "month", "dayofmonth", "dayofweek", "hour", "minute", "second", "weekofyear"},
                        calendar_field);
  add_requested_builtin(table, {"tostring", "str.tostring"}, tostring);
  add_requested_builtin(table, {"math.round", "round"}, round, 0);
  // The option must agree with the test in round: 1 returns through the tick branch, before a
  // precision is looked for.
  add_requested_builtin(table, {"math.round_to_mintick"}, round, 1);
}

}  // namespace duru
