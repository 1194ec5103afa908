// request.security in the chart context.
#include "requests/request_security.hpp"

#include <set>
#include <string>
#include <vector>

#include "analysis/program_walkers.hpp"
#include "analysis/syminfo_timezone_rewrite.hpp"
#include "builtins/core/builtin_call.hpp"
#include "interpreter/evaluator.hpp"
#include "requests/footprint_requests.hpp"
#include "requests/pivot_requests.hpp"
#include "requests/request_symbol_timeframe.hpp"
#include "requests/requested_selection.hpp"
#include "support/time/timeframe.hpp"
#include "values/coercions.hpp"

namespace duru {

namespace {

// Library request kinds as linking records them.
constexpr std::uint8_t kCftcMetadataRequest = 1;
constexpr std::uint8_t kCurrencyConversionRequest = 2;

std::string key_text(const RequestKey& key) { return key.symbol + " / " + key.timeframe; }

// Any kind other than the two named passes with an ok status. The origin text is built up front
// because both messages use it.
Status check_library_request_kind(const LibraryRequest& request) {
  const std::string origin = request.library_reference + "." + request.function_name + " (source " +
                             request.library_sha256 + ")";
  if (request.request_kind == kCftcMetadataRequest)
    return EngineError("unsupported requested CFTC metadata in original library " + origin +
                       "; request reached execution, no chart value was substituted");
  if (request.request_kind == kCurrencyConversionRequest)
    return EngineError("unsupported requested currency conversion in original library " + origin +
                       "; no conversion was assumed");
  return {};
}

// Whether the requested timeframe is the chart's own: then the chart's bars are the requested bars.
bool is_chart_timeframe(const Engine& engine, const std::string& timeframe) {
  // Only the chart's side is normalised here; the requested timeframe comes from a RequestKey,
  // which holds it normalised already.
  const std::string chart = normalize_timeframe(engine_chart_timeframe(engine));
  if (chart == timeframe) return true;
  const std::optional<Timeframe> a = parse_timeframe(chart), b = parse_timeframe(timeframe);
  // Parsing equates two spellings of one timeframe. Both have to parse, so two different texts
  // that cannot be read never count as equal.
  return a && b && *a == *b;
}

// The calls' callee names and the library-request hit of a walk over expressions and statements.
struct NestedRequestWalk {
  const Program& program;
  // Callee names met but not yet followed. Repeats are harmless: the loop that empties the list
  // walks each declaration once.
  std::vector<std::string> queued;
  // Once set it is never cleared, and the walks stop on it.
  bool found = false;

  void expression(const Expression& root) {
    // An explicit stack keeps deeply nested operators from using up the call stack; only block
    // expressions go back through statement().
    std::vector<const Expression*> pending{&root};
    while (!pending.empty() && !found) {
      const Expression& e = *pending.back();
      pending.pop_back();
      if (const Call* call = e.get_if<Call>()) {
        if (program.library_requests.contains(e.id)) found = true;
        // A callee without a name cannot be looked up among the declarations, so it counts as a
        // hit: in doubt the answer is yes.
        if (std::optional<std::string> name = expression_name_text(*call->callee))
          queued.push_back(std::move(*name));
        else
          found = true;
      }
      if (const Block* block = e.get_if<Block>())
        for (const Statement& s : block->statements) statement(s);
      for (const Expression* sub : collect_subexpressions(e)) pending.push_back(sub);
    }
  }

  void body(const std::vector<Statement>& statements) {
    for (const Statement& s : statements) statement(s);
  }

  void statement(const Statement& s) {
    // The callbacks below return false even after a hit, so this test, with the one in the
    // expression loop, is what cuts the rest of the walk short.
    if (found) return;
    any_statement_part(
        s,
        [&](const Expression& e) {
          expression(e);
          return false;
        },
        [&](const std::vector<Statement>& statements) {
          body(statements);
          return false;
        });
  }

  void function(const FunctionDecl& f) {
    // A default value is evaluated when a call omits the argument, so a library request may sit
    // there as well as in the body.
    for (const Parameter& p : f.parameters)
      if (p.default_value) expression(*p.default_value);
    body(f.body);
  }
};

}  // namespace

bool contains_nested_library_request(const Program& program, const Expression& expression) {
  // Without library requests nothing can be nested, so even an expression with an unnamed callee
  // gives false here.
  if (program.library_requests.empty()) return false;
  std::vector<const FunctionDecl*> declarations;
  for (const Statement& s : program.statements)
    if (const FunctionDecl* f = s.get_if<FunctionDecl>()) declarations.push_back(f);
  NestedRequestWalk walk{program, {}, false};
  walk.expression(expression);
  // Keeps recursive and mutually recursive functions from being walked without end.
  std::set<const FunctionDecl*> followed;
  while (!walk.found && !walk.queued.empty()) {
    const std::string name = std::move(walk.queued.back());
    walk.queued.pop_back();
    const std::size_t dot = name.rfind('.');
    // For a call written on a receiver, "a.b.scale" gives "scale". The receiver's type is not
    // known here, so every method of that name is followed.
    const std::string_view method = dot == std::string::npos ? std::string_view(name)
                                                            : std::string_view(name).substr(dot + 1);
    for (const FunctionDecl* f : declarations) {
      if (walk.found) break;
      if (!(f->name == name || (f->is_method && f->name == method))) continue;
      if (!followed.insert(f).second) continue;
      walk.function(*f);
    }
  }
  return walk.found;
}

// Recurses into nested tuples: [close, [high, low]] gives (na, (na, na)), so code that takes the
// result apart finds as many values as it expects.
Value na_shaped_like(const Expression& expression) {
  const TupleLiteral* tuple = expression.get_if<TupleLiteral>();
  if (!tuple) return Value::na();
  std::vector<Value> items;
  items.reserve(tuple->elements.size());
  for (const Expression& element : tuple->elements) items.push_back(na_shaped_like(element));
  return Value::tuple(std::move(items));
}

Result<bool> eval_lookahead_argument(Engine& engine, std::span<const CallArg> args) {
  const Expression* lookahead = named_else_positional(args, "lookahead", 4);
  if (!lookahead) return false;
  DURU_TRY_ASSIGN(const Value v, eval_expression(engine, *lookahead));
  // Any other value, na included, means off and is not an error.
  return v.is_string() && v.as_text() == "barmerge.lookahead_on";
}

Status check_requested_dependencies(Engine& engine, const Expression& expression) {
  // The instrument type check applies only when that analysis is present; the log call check below
  // runs in either case.
  if (engine.instrument_type_analysis &&
      depends_on_marked_dependency(*engine.instrument_type_analysis, expression))
    return EngineError(
        "unsupported requested syminfo.type dependency; explicit chart instrument type is chart-only, not a "
        "requested-dataset attestation");
  return check_requested_log_calls(engine.log_calls, expression);
}

// The outcomes are tried in order: the key unchanged, the chart's symbol in its place, an empty
// optional for an ignored symbol, and an error.
Result<std::optional<RequestKey>> resolve_requested_symbol(Engine& engine, std::span<const CallArg> args,
                                                           RequestForm form, const RequestKey& key) {
  // The chart's own symbol passes even with no dataset for the timeframe; the caller then decides
  // whether the chart's bars can serve it.
  if (find_requested_dataset(engine.chart, key.symbol, key.timeframe) || key.symbol == engine.chart.symbol)
    return std::optional<RequestKey>(key);
  // Heikin-Ashi candles are never made from the chart's: only a dataset supplied under that ticker serves.
  if (engine.chart.chart_fallback_allowed && !is_heikinashi_ticker(key.symbol)) {
    const Expression* expression = find_request_expression_arg(args, true);
    if (expression && depends_on_chart_timezone(engine.timezone_analysis, *expression))
      return EngineError("unsupported requested timezone dependency for " + key.symbol +
                         "; an explicit chart timezone cannot attest a different instrument via legacy chart "
                         "fallback");
    // Only the symbol is replaced: a request for "B / 60" on a chart of "A" goes on as "A / 60".
    return std::optional<RequestKey>(RequestKey{engine.chart.symbol, key.timeframe});
  }
  // Evaluated only once nothing can serve the symbol, so an error in this argument does not
  // disturb a request that has its data.
  if (const Expression* ignore = find_ignore_invalid_symbol_arg(args, form)) {
    DURU_TRY_ASSIGN(const Value value, eval_expression(engine, *ignore));
    DURU_TRY_ASSIGN(const bool ignored, to_bool(value));
    // An empty optional inside a successful result tells the caller to answer na; it is distinct
    // from the error below.
    if (ignored) return std::optional<RequestKey>();
  }
  return EngineError("missing requested dataset " + key_text(key) + "; supply external market data (chart symbol is " +
                     engine.chart.symbol + "). Refusing to substitute chart prices");
}

Result<Value> eval_request_security(Engine& engine, const BuiltinCall& call) {
  const std::span<const CallArg> args = call.args;
  const auto library = engine.program.library_requests.find(call.call_id);
  const bool library_request = library != engine.program.library_requests.end();
  // Comes before any argument is evaluated, so a refused library request reports its kind rather
  // than some later failure.
  if (library_request) DURU_TRY(check_library_request_kind(library->second));
  const Expression* expression = find_request_expression_arg(args, true);
  if (!expression) return EngineError("security() expects a source expression");
  DURU_TRY(check_requested_dependencies(engine, *expression));

  DURU_TRY_ASSIGN(const RequestKey written, resolve_request_symbol_timeframe(engine, args, library_request));
  // Has to look at the key as written: resolve_requested_symbol may put the chart's symbol in its
  // place, after which the substitution could no longer be seen.
  if (library_request && engine.chart.chart_fallback_allowed &&
      !find_requested_dataset(engine.chart, written.symbol, written.timeframe) &&
      written.symbol != engine.chart.symbol)
    return EngineError("offline library request " + key_text(written) + " cannot use legacy chart fallback");
  DURU_TRY_ASSIGN(const std::optional<RequestKey> resolved,
                  resolve_requested_symbol(engine, args, RequestForm::Security, written));
  if (!resolved) return na_shaped_like(*expression);
  const RequestKey& key = *resolved;

  const std::optional<std::int64_t> requested_seconds = timeframe_to_seconds(key.timeframe);
  const std::optional<std::int64_t> chart_seconds = timeframe_to_seconds(engine_chart_timeframe(engine));
  // Looked up again because the resolved key may differ from the written one.
  const bool dataset_bound = find_requested_dataset(engine.chart, key.symbol, key.timeframe) != nullptr;
  // Needs the final key and the dataset answer, so it follows the resolution; a failure here ends
  // the call before any value is selected.
  DURU_TRY(read_calc_bars_count(engine, args, RequestForm::Security, key, dataset_bound));

  // On a 900-second chart, a 3600-second request enters, and a 60-second one enters only with its
  // own dataset. A timeframe whose length is unknown enters too, since it cannot be shown to be
  // lower than the chart's.
  if (dataset_bound || !requested_seconds || !chart_seconds || *requested_seconds >= *chart_seconds) {
    DURU_TRY_ASSIGN(const bool lookahead, eval_lookahead_argument(engine, args));
    DURU_TRY_ASSIGN(const bool gaps, eval_gaps_argument(engine, args));
    DURU_TRY_ASSIGN(std::optional<Value> value, select_requested_value(engine, key, *expression, lookahead, gaps));
    // Getting no value is not yet an error: the checks below decide whether the chart's own
    // evaluation may answer instead.
    if (value) return std::move(*value);
  } else if (library_request || !engine.chart.chart_fallback_allowed) {
    return EngineError("missing requested dataset " + key_text(key) +
                       "; supply lower-timeframe market data; chart fallback is forbidden");
  }

  // Tested ahead of the general refusal so that the message names the nested library request as
  // the cause.
  if (contains_nested_library_request(engine.program, *expression))
    return EngineError("unsupported nested library request in requested expression " + key_text(key) +
                       "; chart fallback is forbidden");
  // The chart's value is the requested one only on the chart's own bars.
  if (dataset_bound || library_request || !is_chart_timeframe(engine, key.timeframe))
    return EngineError("unsupported expression in requested context " + key_text(key) + "; chart fallback is forbidden");
  // By now no dataset is bound, the call is not a library request, and the timeframe is the
  // chart's own. The expression is then evaluated like ordinary chart code, once this last check
  // has passed.
  DURU_TRY(check_pivot_program_expression(engine, *expression));
  return eval_expression(engine, *expression);
}

void register_request_builtins(BuiltinHandlerTable& table) {
  table.set(HandlerId::eval_request_security, eval_request_security);
}

}  // namespace duru
