// The momentum oscillators bar by bar.
#include "builtins/ta/oscillators.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include "builtins/core/argument_windows.hpp"
#include "builtins/ta/oscillator_kernels.hpp"
#include "builtins/ta/indicator_arguments.hpp"
#include "interpreter/argument_eval.hpp"
#include "interpreter/builtin_names.hpp"
#include "interpreter/evaluator.hpp"
#include "values/coercions.hpp"

namespace duru {

namespace {

using RsiStates = CallSiteTable<RsiState>;
using ChangeStates = CallSiteTable<ChangeSampleState>;

// Absolute threshold of ta.roc: a base value this close to zero gives na instead of a huge
// quotient.
constexpr double kTiny = 1e-12;
// Absolute threshold below which ta.wpr treats its high-low range as flat; it does not scale with
// price.
constexpr double kEpsilon = 2.220446049250313e-16;
constexpr std::uint64_t kLeastReachableBars = 500;

using Window = std::optional<std::vector<double>>;

// NaN is the one double unequal to itself, which is what the test relies on. ta.cmo, ta.cci and
// ta.cog turn a window holding a NaN into na before their kernel runs; ta.mfi and ta.stoch do not
// ask.
bool any_nan(const std::vector<double>& xs) {
  for (double x : xs)
    if (x != x) return true;
  return false;
}

// The largest non-NaN value (-inf when none) and the smallest non-NaN value (+inf when none).
double highest_of(const std::vector<double>& xs) {
  // Starting at -inf lets the first larger number win, and a NaN fails the comparison and is
  // skipped. When highs and lows are all NaN the bounds stay at -inf and +inf, and the quotients
  // of ta.stoch and ta.wpr come out as NaN.
  double out = -std::numeric_limits<double>::infinity();
  for (double x : xs)
    if (x > out) out = x;
  return out;
}
double lowest_of(const std::vector<double>& xs) {
  double out = std::numeric_limits<double>::infinity();
  for (double x : xs)
    if (x < out) out = x;
  return out;
}

// The value `length` bars back in a kept history (1: the previous bar); length is at least 1.
const Value& bars_back(std::span<const Value> past, std::uint64_t length) {
  // The newest kept value is last, so with 5 values a length of 1 reads index 4 and a length of 5
  // reads index 0. A length of 0 or one above the size would index outside the span, so callers
  // must rule both out first.
  return past[past.size() - static_cast<std::size_t>(length)];
}

// The history form of change: the current value minus the value `length` bars back in the source's kept
// history. A length of 0 has no value to compare with and gives na, like a history too short for it.
Result<Value> change_from_history(Engine& engine, const Expression& source, const Value& current,
                                  std::uint64_t length) {
  DURU_TRY_ASSIGN(std::span<const Value> past, source_history(engine, source));
  // These tests must come before bars_back, which indexes the span unchecked.
  if (length == 0 || past.size() < length || is_na_value(current)) return Value::na();
  const Value& then = bars_back(past, length);
  if (is_na_value(then)) return Value::na();
  DURU_TRY_ASSIGN(double now, to_number(current));
  DURU_TRY_ASSIGN(double before, to_number(then));
  return Value::number(now - before);
}

// The Duru version that applies to a call: the version recorded for a library's expression, else the
// script's own.
unsigned version_of_call(const Engine& engine, ExprId call) {
  // An entry for this very expression wins over the script's version, so library code keeps its
  // own behaviour inside a script of another version. Without either the answer is 0, which
  // selects the history form of change.
  const auto& library = engine.program.library_expression_versions;
  if (!library.empty()) {
    auto it = library.find(call);
    if (it != library.end()) return it->second;
  }
  return engine.has_version ? engine.version : 0;
}

// How many bars back the sampled change keeps reachable: at least 500, and as deep as the source's kept
// history or the script-wide reserved depth reaches.
Result<std::uint64_t> change_horizon(const Engine& engine, const Expression& source) {
  // The result bounds what change_sample_step may discard: a larger horizon costs memory, a
  // smaller one loses samples that a long length could still ask for.
  std::uint64_t h = std::max<std::uint64_t>(kLeastReachableBars, engine.store.capacity_plan.default_history_capacity);
  DURU_TRY_ASSIGN(std::span<const Value> past, source_history(engine, source));
  return std::max<std::uint64_t>(h, past.size());
}

// Shared by both change handlers. The sampled path compares with what this call saw earlier, the
// history path with the source's own kept values; the two differ when the call is skipped on some
// bars.
Result<Value> change(Engine& engine, const BuiltinCall& call, bool sampled_enabled) {
  const Expression* source = positional_arg(call, 0);
  if (!source) return EngineError("ta.change() expects a source argument");
  // The length is optional here, and leaving it out compares with one bar back.
  std::uint64_t length = 1;
  if (const Expression* l = positional_arg(call, 1)) {
    DURU_TRY_ASSIGN(length, read_length(engine, call, *l));
  }
  DURU_TRY_ASSIGN(Value current, eval_expression(engine, *source));
  // Samples are stored as doubles, so a value that is neither a number nor na takes the history
  // form, where to_number decides. A length of 0 goes there too and gives na; change_sample_step
  // requires at least 1.
  if (sampled_enabled && length >= 1 && (current.is_number() || current.is_na())) {
    // An na source is still passed on as NaN, because it has to be recorded as this bar's sample.
    const double v = current.is_na() ? std::numeric_limits<double>::quiet_NaN() : current.as_number();
    DURU_TRY_ASSIGN(const std::uint64_t horizon, change_horizon(engine, *source));
    ChangeSampleState& state = call_site_state<ChangeStates>(engine, call);
    return number_or_na(change_sample_step(state, v, length, engine.bar_index, horizon));
  }
  return change_from_history(engine, *source, current, length);
}

}  // namespace

double change_sample_step(ChangeSampleState& s, double v, std::uint64_t n, std::uint64_t bar,
                          std::uint64_t horizon) {
  // The pending sample is committed only once a different bar arrives, so re-runs of one bar
  // overwrite it instead of adding duplicates. With length 1 and evaluations on bar 3 (value 10)
  // and bar 7 (value 14), bar 7 commits the first sample, looks for bar 6 or earlier, finds bar 3
  // and returns 4.
  if (s.has_pending && s.pending.bar != bar) s.samples.push_back(s.pending);
  s.has_pending = true;
  s.pending = {bar, v};
  // The test keeps the unsigned subtraction from wrapping on early bars. The trimming below spares
  // the newest sample at or before the cutoff, since it still answers for the bars after it. With
  // horizon 500 on bar 600 and samples at bars 40, 90 and 120, the cutoff is 100: 40 is dropped
  // and 90 stays.
  const std::uint64_t cutoff = bar < horizon ? 0 : bar - horizon;
  while (s.samples.size() >= 2 && s.samples[1].bar <= cutoff) s.samples.pop_front();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // This return comes after the storing and trimming, so an na value is recorded too. The test of
  // bar against n also protects the subtraction below from wrapping.
  if (v != v || bar < n || s.samples.empty()) return nan;
  // As n is at least 1 the target lies before the current bar, so the pending sample is never a
  // candidate.
  const std::uint64_t target = bar - n;
  // The newest committed sample at or before the target.
  auto after = std::upper_bound(s.samples.begin(), s.samples.end(), target,
                                [](std::uint64_t t, const ChangeSampleState::Sample& x) { return t < x.bar; });
  // Every committed sample is later than the target, so there is nothing to step back to.
  if (after == s.samples.begin()) return nan;
  const double then = std::prev(after)->value;
  // A NaN sample is not skipped in favour of an older number; it makes the result NaN.
  return then != then ? nan : v - then;
}

namespace {

// The RSI step of a routine's kept state for the source value x (NaN for na) with length n.
[[gnu::always_inline]] inline Value kept_rsi_step(Engine& engine, const BuiltinCall& call, double x,
                                                 std::uint64_t n) {
  RsiState& state = kept_site_state<RsiStates>(call);
  if (x != x) {
    // Beginning the bar without a step discards what an earlier run of the same bar took, and
    // leaves the averages and the previous value as they were.
    state.begin(engine.bar_index);
    return Value::na();
  }
  // The result is empty until both averages exist; the first number only becomes the previous
  // value.
  const std::optional<double> rsi = rsi_step(state.begin(engine.bar_index), x, n);
  return rsi ? Value::number(*rsi) : Value::na();
}

// ta.rsi of a call node whose handler installed it (see BuiltinSite::routine): the source read from this
// bar's scope, the length and the state taken from the site; the handler answers whenever the source's entry
// is not a number.
Result<Value> rsi_routine(Engine& engine, const BuiltinCall& call) {
  // Filled by scope_number, and read only when that call succeeds.
  double x;
  if (!scope_number(engine, call.site->source_name, x)) return builtin_ta_rsi(engine, call);
  return kept_rsi_step(engine, call, x, call.site->kept_length);
}

// The same for a length given by a name read from this bar's scope (the site's second_name).
Result<Value> rsi_named_length_routine(Engine& engine, const BuiltinCall& call) {
  std::uint64_t n;
  double x;
  if (!scope_length(engine, *call.site, n) || !scope_number(engine, call.site->source_name, x))
    return builtin_ta_rsi(engine, call);
  // Returns before the state is touched, as builtin_ta_rsi does for the same length.
  if (n == 0) return Value::na();
  return kept_rsi_step(engine, call, x, n);
}

}  // namespace

// The general path of ta.rsi. It answers each evaluation that the installed routines do not take,
// and is also what installs them.
Result<Value> builtin_ta_rsi(Engine& engine, const BuiltinCall& call) {
  static constexpr const char* kMessages[] = {"ta.rsi() expects a source argument",
                                              "ta.rsi() expects a length argument"};
  DURU_TRY_ASSIGN(auto a, required_positional(call, kMessages));
  // The length comes first so that a length of 0 ends the call with the source unevaluated.
  DURU_TRY_ASSIGN(std::uint64_t n, read_length(engine, call, *a[1]));
  if (n == 0) return Value::na();
  DURU_TRY_ASSIGN(double x, read_number(engine, *a[0]));
  if (x != x) {
    // An na source takes no step; a re-run of the bar that turned na drops what earlier runs took.
    RsiState* state = engine.frames.empty() && site_keeps_state<RsiStates>(call)
                          ? &kept_site_state<RsiStates>(call)
                          : state_table<RsiStates>(engine).find(call.slot);
    // The pointer can be null, because the table is only searched here: an na source does not
    // create state for a call that has none.
    if (state) state->begin(engine.bar_index);
    return Value::na();
  }
  RsiState& state = call_site_state<RsiStates>(engine, call);
  // Installed only after a numeric source and a non-zero length have been read. A literal length
  // lets the routine use the one kept at the site; other lengths go to the routine that reads the
  // name again on each bar.
  if (site_keeps_state<RsiStates>(call)) {
    if (a[1]->kind() == ExprKind::NumberLiteral)
      install_site_routine(engine, call, *a[0], *a[1], rsi_routine);
    else
      install_scope_names_routine(engine, call, *a[0], *a[1], rsi_named_length_routine);
  }
  // The same step as in kept_rsi_step, so a call may move between handler and routine from bar to
  // bar on one state.
  std::optional<double> rsi = rsi_step(state.begin(engine.bar_index), x, n);
  return rsi ? Value::number(*rsi) : Value::na();
}

// Works on the n changes between neighbouring values, hence a window of n + 1: a length of 9 needs
// 10 values. Without a full window or with a NaN in it the result is na.
Result<Value> builtin_ta_cmo(Engine& engine, const BuiltinCall& call) {
  static constexpr const char* kMessages[] = {"ta.cmo() expects a source argument",
                                              "ta.cmo() expects a length argument"};
  DURU_TRY_ASSIGN(auto a, required_positional(call, kMessages));
  DURU_TRY_ASSIGN(std::uint64_t n, read_length(engine, call, *a[1]));
  if (n == 0) return Value::na();
  DURU_TRY_ASSIGN(Window w, collect_expression_window(engine, *a[0], count_plus_one(n)));
  if (!w || any_nan(*w)) return Value::na();
  return Value::number(cmo_of_window(*w));
}

Result<Value> builtin_ta_mfi(Engine& engine, const BuiltinCall& call) {
  static constexpr const char* kMessages[] = {"ta.mfi() expects a source argument",
                                              "ta.mfi() expects a length argument"};
  DURU_TRY_ASSIGN(auto a, required_positional(call, kMessages));
  DURU_TRY_ASSIGN(std::uint64_t n, read_length(engine, call, *a[1]));
  if (n == 0) return Value::na();
  // Both windows hold n + 1 entries so that price and volume line up index by index in the kernel.
  // A missing price window returns before volume is read.
  DURU_TRY_ASSIGN(Window price, collect_expression_window(engine, *a[0], count_plus_one(n)));
  if (!price) return Value::na();
  DURU_TRY_ASSIGN(Window volume, collect_named_series_window(engine, kNameVolume, count_plus_one(n)));
  if (!volume) return Value::na();
  return number_or_na(mfi_of_window(*price, *volume));
}

Result<Value> builtin_ta_roc(Engine& engine, const BuiltinCall& call) {
  static constexpr const char* kMessages[] = {"ta.roc() expects a source argument",
                                              "ta.roc() expects a length argument"};
  DURU_TRY_ASSIGN(auto a, required_positional(call, kMessages));
  DURU_TRY_ASSIGN(std::uint64_t n, read_length(engine, call, *a[1]));
  // The source is evaluated whatever the length, and a length of 0 is turned into na only
  // afterwards.
  DURU_TRY_ASSIGN(Value current, eval_expression(engine, *a[0]));
  DURU_TRY_ASSIGN(std::span<const Value> past, source_history(engine, *a[0]));
  // Checked before bars_back, which needs n between 1 and the number of kept values.
  if (is_na_value(current) || n == 0 || n > past.size()) return Value::na();
  const Value& then = bars_back(past, n);
  if (is_na_value(then)) return Value::na();
  DURU_TRY_ASSIGN(double now, to_number(current));
  DURU_TRY_ASSIGN(double base, to_number(then));
  if (base != base || std::fabs(base) <= kTiny) return Value::na();
  // In percent of the older value: 110 against 100 gives 10.
  return number_or_na((now - base) / base * 100.0);
}

// The version is looked up by the call's own id, so a call written in a library follows the
// library. Versions other than 5 and 6, and the 0 for no version, get the history form.
Result<Value> builtin_ta_change_entry(Engine& engine, const BuiltinCall& call) {
  const unsigned version = version_of_call(engine, call.call_id);
  return change(engine, call, version == 5 || version == 6);
}

Result<Value> builtin_ta_change(Engine& engine, const BuiltinCall& call) { return change(engine, call, false); }

// Differs from ta.change in that the length is required and the sampled form is never used.
Result<Value> builtin_momentum(Engine& engine, const BuiltinCall& call) {
  static constexpr const char* kMessages[] = {"momentum() expects a source argument",
                                              "momentum() expects a length argument"};
  DURU_TRY_ASSIGN(auto a, required_positional(call, kMessages));
  DURU_TRY_ASSIGN(std::uint64_t n, read_length(engine, call, *a[1]));
  DURU_TRY_ASSIGN(Value current, eval_expression(engine, *a[0]));
  return change_from_history(engine, *a[0], current, n);
}

// The length is the fourth argument but is read first, so a length of 0 evaluates none of the
// three series.
Result<Value> builtin_ta_stoch(Engine& engine, const BuiltinCall& call) {
  static constexpr const char* kMessages[] = {"ta.stoch() expects source argument", "ta.stoch() expects peak argument",
                                              "ta.stoch() expects valley argument",
                                              "ta.stoch() expects length argument"};
  DURU_TRY_ASSIGN(auto a, required_positional(call, kMessages));
  DURU_TRY_ASSIGN(std::uint64_t n, read_length(engine, call, *a[3]));
  if (n == 0) return Value::na();
  DURU_TRY_ASSIGN(Window source, collect_expression_window(engine, *a[0], n));
  if (!source) return Value::na();
  DURU_TRY_ASSIGN(Window high, collect_expression_window(engine, *a[1], n));
  if (!high) return Value::na();
  DURU_TRY_ASSIGN(Window low, collect_expression_window(engine, *a[2], n));
  if (!low) return Value::na();
  const double highest = highest_of(*high), lowest = lowest_of(*low);
  // The last entry of a window is the current bar's value. It is the only source value used, yet a
  // full source window is still required.
  const double x = source->back();
  // Equal bounds would divide by zero.
  if (highest == lowest || x != x) return Value::na();
  // With bounds 10 and 20 a source of 15 gives 50. Nothing clamps the result: the source is
  // independent of the two bounds, and 25 would give 150.
  return number_or_na((x - lowest) / (highest - lowest) * 100.0);
}

// Takes only a length; high, low and close are read by name.
Result<Value> builtin_ta_wpr(Engine& engine, const BuiltinCall& call) {
  static constexpr const char* kMessages[] = {"wpr() expects a length argument"};
  DURU_TRY_ASSIGN(auto a, required_positional(call, kMessages));
  DURU_TRY_ASSIGN(std::uint64_t n, read_length(engine, call, *a[0]));
  if (n == 0) return Value::na();
  DURU_TRY_ASSIGN(Window high, collect_named_series_window(engine, kNameHigh, n));
  if (!high) return Value::na();
  DURU_TRY_ASSIGN(Window low, collect_named_series_window(engine, kNameLow, n));
  if (!low) return Value::na();
  DURU_TRY_ASSIGN(double close, to_number(eval_identifier(engine, kNameClose)));
  const double highest = highest_of(*high), lowest = lowest_of(*low);
  // A flat range gives 0 here, where ta.stoch gives na.
  if (std::fabs(highest - lowest) <= kEpsilon) return Value::number(0.0);
  // Measured down from the top, so the usual range is -100 to 0: bounds 10 and 20 with a close of
  // 15 give -50.
  return number_or_na((highest - close) / (highest - lowest) * -100.0);
}

// The window is exactly n values, as the kernel needs levels and not changes.
Result<Value> builtin_ta_cci(Engine& engine, const BuiltinCall& call) {
  static constexpr const char* kMessages[] = {"cci() expects a source argument", "cci() expects a length argument"};
  DURU_TRY_ASSIGN(auto a, required_positional(call, kMessages));
  DURU_TRY_ASSIGN(std::uint64_t n, read_length(engine, call, *a[1]));
  if (n == 0) return Value::na();
  DURU_TRY_ASSIGN(Window w, collect_expression_window(engine, *a[0], n));
  if (!w || any_nan(*w)) return Value::na();
  return number_or_na(cci_of_window(*w));
}

Result<Value> builtin_ta_cog(Engine& engine, const BuiltinCall& call) {
  static constexpr const char* kMessages[] = {"ta.cog() expects a source argument",
                                              "ta.cog() expects a length argument"};
  DURU_TRY_ASSIGN(auto a, required_positional(call, kMessages));
  DURU_TRY_ASSIGN(std::uint64_t n, read_length(engine, call, *a[1]));
  if (n == 0) return Value::na();
  DURU_TRY_ASSIGN(Window w, collect_expression_window(engine, *a[0], n));
  if (!w || any_nan(*w)) return Value::na();
  // number_or_na is the last step, so that a NaN from the kernel leaves as na.
  return number_or_na(cog_of_window(*w));
}

// The two change handlers keep separate ids: the entry form chooses by version, the other is
// always the history form. The rsi routines are not listed because builtin_ta_rsi installs them
// per call site.
void register_oscillators(BuiltinHandlerTable& table) {
  table.set(HandlerId::builtin_ta_rsi, builtin_ta_rsi);
  table.set(HandlerId::builtin_ta_cmo, builtin_ta_cmo);
  table.set(HandlerId::builtin_ta_mfi, builtin_ta_mfi);
  table.set(HandlerId::builtin_ta_roc, builtin_ta_roc);
  table.set(HandlerId::builtin_ta_change_entry, builtin_ta_change_entry);
  table.set(HandlerId::builtin_ta_change, builtin_ta_change);
  table.set(HandlerId::builtin_momentum, builtin_momentum);
  table.set(HandlerId::builtin_ta_stoch, builtin_ta_stoch);
  table.set(HandlerId::builtin_ta_wpr, builtin_ta_wpr);
  table.set(HandlerId::builtin_ta_cci, builtin_ta_cci);
  table.set(HandlerId::builtin_ta_cog, builtin_ta_cog);
}

}  // namespace duru
