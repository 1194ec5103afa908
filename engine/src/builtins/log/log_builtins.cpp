// The log builtins and runtime.error.
#include "builtins/log/log_builtins.hpp"

#include "builtins/core/log_binding.hpp"
#include "builtins/str/number_pattern.hpp"
#include "builtins/str/str_format.hpp"
#include "interpreter/argument_eval.hpp"
#include "interpreter/builtin_names.hpp"
#include "interpreter/evaluator.hpp"
#include "support/pattern_quotes.hpp"
#include "support/text_trim.hpp"
#include "values/text_length.hpp"
#include "values/value_text.hpp"

namespace duru {

namespace {

// Builds the text of a log call, appends it with its context to the run's LogState, and turns
// runtime.error into a failed result. builtin_log_message binds the arguments to slots and
// evaluates them in source order; in format mode slot 0 is the template and the other slots go to
// format_log_text, which passes placeholders on to append_argument and append_with_pattern.
// Everything that can fail comes before LogState is touched, so a failed call leaves no record and
// uses up no sequence number.
const char* const kLevelNames[] = {"log.info", "log.warning", "log.error"};

EngineError braces_error() { return EngineError("log: unbalanced format braces"); }

// The number under a numeric pattern; a percent pattern prints a hundred times the number and "%".
Status append_with_pattern(std::string& out, double x, std::string_view pattern_text) {
  NumberPattern pattern = parse_number_pattern(pattern_text);
  switch (pattern.kind) {
    case PatternKind::Plain:
      out += format_number_with_pattern(x, pattern);
      return {};
    case PatternKind::Percent:
      out += format_number_with_pattern(x * 100, pattern);
      out += '%';
      return {};
    // Leaves the switch for the error below, so an unreadable pattern fails the whole log call
    // instead of printing the number some other way.
    case PatternKind::NotAPattern:
      break;
  }
  return EngineError("log: unsupported numeric format pattern " + std::string(pattern_text) +
                     "; no approximate format was substituted");
}

// na becomes NaN so that numbers and na share one formatting path. The value must already be known
// to be one of the two, as both callers check.
double number_of(const Value& v) { return v.is_na() ? NAN : v.as_number(); }

// `has_modifier` tells "{0}" from "{0,}": both come with an empty modifier, but the first takes
// the default form while the second fails, since its type is not "number".
Status append_argument(std::string& out, const Value& v, std::string_view modifier, bool has_modifier) {
  if (!has_modifier) {
    if (v.is_bool() || v.is_string()) return append_value_text(out, v);
    if (v.is_number() || v.is_na()) return append_with_pattern(out, number_of(v), "#,###.###");
    return EngineError("log: unsupported formatted argument type; no debug representation was substituted");
  }
  // Only the first comma separates, so commas inside a pattern survive: "number,#,##0.00" gives
  // the type "number" and the style "#,##0.00".
  std::size_t comma = modifier.find(',');
  std::string_view type = trim(modifier.substr(0, comma));
  std::string_view style = comma == std::string_view::npos ? std::string_view() : trim(modifier.substr(comma + 1));
  if (type != "number")
    return EngineError("log: unsupported format modifier " + std::string(modifier) +
                       "; no approximate format was substituted");
  if (!v.is_number() && !v.is_na()) return EngineError("log: number modifier requires a numeric argument");
  // Reached by "{0,number}" and by "{0,number,}" alike.
  if (style.empty()) return append_with_pattern(out, number_of(v), "#,###.###");
  if (style == "currency") {
    out += '$';
    return append_with_pattern(out, number_of(v), "#,###.00");
  }
  if (style == "integer") return append_with_pattern(out, number_of(v), "#,###");
  if (style == "percent") return append_with_pattern(out, number_of(v), "#,###%");
  // Any other style is taken as a pattern itself, and append_with_pattern refuses it if it is
  // none.
  return append_with_pattern(out, number_of(v), style);
}

}  // namespace

// Works in one pass from left to right. Filled-in text goes straight to `out` and is not scanned
// again, so braces or quotes inside an argument stay as they are.
Result<std::string> format_log_text(std::string_view text, std::span<const Value> arguments) {
  std::string out;
  bool quoted = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (take_pattern_quote(text, i, quoted, out)) continue;
    // Within quotes both braces are plain text. A quote still open at the end of the text is no
    // error here; the rest is just literal.
    if (quoted || (c != '{' && c != '}')) {
      out += c;
      ++i;
      continue;
    }
    // A placeholder's own closing brace is skipped together with its content, so one met here has
    // no partner.
    if (c == '}') return braces_error();
    std::size_t close = text.find('}', i + 1);
    if (close == std::string_view::npos) return braces_error();
    std::string_view content = text.substr(i + 1, close - i - 1);
    // Catches an opening brace inside a placeholder, as in "{0{1}", where the first closing brace
    // leaves the content "0{1".
    if (content.find('{') != std::string_view::npos) return braces_error();
    // Moves past the placeholder before it is handled, so that the `continue` below resumes after
    // the brace too.
    i = close + 1;

    std::size_t comma = content.find(',');
    std::optional<std::uint64_t> index = read_placeholder_index(content.substr(0, comma));
    if (!index) return EngineError("log: invalid placeholder {" + std::string(content) + "}");
    // An index without an argument is not an error: with two arguments "{2}" is printed as
    // written, and its modifier is not checked.
    if (*index >= arguments.size()) {
      out += '{';
      out += content;
      out += '}';
      continue;
    }
    std::string_view modifier = comma == std::string_view::npos ? std::string_view() : trim(content.substr(comma + 1));
    DURU_TRY(append_argument(out, arguments[*index], modifier, comma != std::string_view::npos));
  }
  return out;
}

Result<Value> builtin_log_message(Engine& engine, const BuiltinCall& call) {
  // The name serves error texts only; an option beyond the table falls back to the first entry
  // instead of reading past the end.
  const std::string name = kLevelNames[call.option < 3 ? call.option : 0];
  if (is_user_variable(engine, engine.names.find("log")) || engine.user_type_table.contains("log"))
    return EngineError(name + ": unresolved shadowed log namespace");
  DURU_TRY_ASSIGN(LogBinding binding, format_log_message(call.args, name));

  std::vector<Value> slots(call.args.size());
  for (std::size_t i = 0; i < call.args.size(); ++i) {
    DURU_TRY_ASSIGN(Value v, eval_nonvoid_expression(engine, *call.args[i].value));
    // Evaluation follows the source while storage follows the parameters, so named arguments may
    // stand in any order without changing the order of their side effects.
    slots[binding.slots[i]] = std::move(v);
  }
  if (!slots[0].is_string()) return EngineError(name + ": message/formatString must be a non-missing string");
  std::string message;
  if (binding.format) {
    // Dropping slot 0 makes {0} the first format argument: for "{0} of {1}" with 3 and 7 the span
    // holds 3 and 7, and the text becomes "3 of 7".
    DURU_TRY_ASSIGN(std::string text, format_log_text(slots[0].as_text(), std::span<const Value>(slots).subspan(1)));
    message = std::move(text);
  } else {
    message = std::string(slots[0].as_text());
  }
  // Measured on the finished message, since filling placeholders can lengthen the template.
  DURU_TRY(check_string_length(message, string_length_limit(engine.has_version, engine.version)));

  LogState& log = engine.builtin_states.get<LogState>();
  LogRecord record;
  record.message = std::move(message);
  if (Value ticker = eval_identifier(engine, kNameSyminfoTickerid); ticker.is_string())
    record.ticker_id = std::string(ticker.as_text());
  if (engine.chart_timeframe.is_string()) record.timeframe = std::string(engine.chart_timeframe.as_text());
  record.sequence = log.sequence;
  // The candle's time is used while the index lies within the loaded candles, else the engine's
  // own bar time.
  record.bar_time = engine.bar_index < engine.candles.size() ? engine.candles[engine.bar_index].time : engine.bar_time;
  record.bar_index = engine.bar_index;
  record.call_id = call.call_id;
  record.call_slot = call.slot;
  record.intrabar_rerun = engine.trading.in_recalc;
  record.level = static_cast<std::uint8_t>(call.option);
  if (engine.live_bridge) record.bar_phase = engine.live_bridge->history ? 1 : 2;
  const auto& versions = engine.program.library_expression_versions;
  if (auto it = versions.find(call.call_id); it != versions.end())
    record.duru_version = it->second;
  else
    record.duru_version = static_cast<std::uint8_t>(engine.program.effective_version());
  log.records.push_back(std::move(record));
  log.sequence += 1;
  // Dividing the size rather than doubling the bound avoids overflow when the bound is SIZE_MAX.
  // With a bound of 100, the append that makes 200 records drops the oldest 100.
  if (log.records.size() / 2 >= log.kept_records) {
    const auto dropped = static_cast<std::ptrdiff_t>(log.records.size() - log.kept_records);
    log.records.erase(log.records.begin(), log.records.begin() + dropped);
  }
  return Value::void_value();
}

Result<Value> builtin_runtime_error(Engine& engine, const BuiltinCall& call) {
  if (call.args.size() != 1) return EngineError("runtime.error requires exactly one message argument");
  const CallArg& a = call.args[0];
  if (a.is_named() && *a.name != "message")
    return EngineError("runtime.error does not accept argument " + *a.name + "; expected message");
  DURU_TRY_ASSIGN(Value v, eval_expression(engine, *a.value));
  // The script's message leaves as an ordinary error result, so it travels up the same way as an
  // engine failure.
  if (v.is_string())
    return EngineError("Error on bar " + std::to_string(engine.bar_index) + ": " + std::string(v.as_text()));
  if (v.is_na()) return EngineError("runtime.error message is na; semantics are not yet verified");
  return EngineError("runtime.error message must be a string");
}

void register_log_builtins(BuiltinHandlerTable& table) {
  // The log levels share this handler and differ only in the call's option.
  table.set(HandlerId::builtin_log_message, builtin_log_message);
  table.set(HandlerId::builtin_runtime_error, builtin_runtime_error);
}

}  // namespace duru
