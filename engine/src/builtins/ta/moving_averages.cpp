// The per-bar handlers of the moving averages.
#include "builtins/ta/moving_averages.hpp"

#include <array>
#include <cmath>
#include <string>
#include <utility>

#include "builtins/core/argument_windows.hpp"
#include "builtins/core/call_site_state.hpp"
#include "builtins/ta/average_states.hpp"
#include "builtins/ta/series_kernels.hpp"
#include "interpreter/argument_eval.hpp"
#include "interpreter/builtin_names.hpp"
#include "interpreter/evaluator.hpp"
#include "values/coercions.hpp"

namespace duru {

namespace {

struct EmaTag;
struct RmaTag;
using EmaStates = CallSiteTable<SmoothingState, EmaTag>;
using RmaStates = CallSiteTable<SmoothingState, RmaTag>;
using SmaStates = CallSiteTable<SmaWindowState>;
using WmaStates = CallSiteTable<WmaState>;

Value number_or_na(double x) {
  return std::isnan(x) ? Value::na() : Value::number(x);
}

EngineError expects(const char* builtin, const char* argument) {
  return EngineError(std::string(builtin) + "() expects " + argument);
}

// The first `count` positional arguments, or the missing-argument message of the first one absent.
template <std::size_t N>
[[gnu::always_inline]] inline Result<std::array<const Expression*, N>> positional_args(
    const BuiltinCall& call, const char* builtin, const char* const (&names)[N]) {
  std::array<const Expression*, N> out{};
  for (std::size_t k = 0; k < N; ++k) {
    out[k] = positional_arg(call, k);
    if (!out[k]) return expects(builtin, names[k]);
  }
  return out;
}

constexpr const char* kSourceLength[] = {"a source argument", "a length argument"};

// Which of the source and length of the builtins that take them positional, else named, is missing first;
// null when both are there.
const char* missing_source_or_length(const SourceLengthArgs& a) {
  if (!a.source) return "a source argument";
  if (!a.length) return "a length argument";
  return nullptr;
}

// Past values and the current value of the source as numbers; nothing when any is na or they are fewer
// than n.
Result<std::optional<std::vector<double>>> whole_history(Engine& engine, const Expression& source,
                                                         const Expression& length, std::uint64_t* n_out) {
  DURU_TRY_ASSIGN(std::vector<Value> values, eval_with_history(engine, source));
  DURU_TRY_ASSIGN(std::uint64_t n, read_length(engine, length));
  *n_out = n;
  if (n == 0 || values.size() < n) return std::optional<std::vector<double>>();
  std::vector<double> list;
  list.reserve(values.size());
  bool any_na = false;
  for (const Value& v : values) {
    DURU_TRY_ASSIGN(double x, to_number(v));
    any_na = any_na || std::isnan(x);
    list.push_back(x);
  }
  if (any_na) return std::optional<std::vector<double>>();
  return std::optional<std::vector<double>>(std::move(list));
}

// The last entry of series_wma over the past values (coerced in order with to_number, the first error
// returned) followed by x, in one pass: the weighted sum oldest first, weights counting up from 1 exactly as
// the kernel's do. An na anywhere makes the sum NaN, which is the na result of a window holding one.
Value wma_with_current(double sum, double weight, double x, std::size_t past_count) {
  sum += (weight + 1.0) * x;
  const std::uint64_t n = past_count + 1;
  return number_or_na(sum / static_cast<double>(n * (n + 1) / 2));
}

[[gnu::noinline]] Result<Value> wma_of_any_history(std::span<const Value> past, double x) {
  double sum = 0.0, weight = 0.0;
  for (const Value& v : past) {
    DURU_TRY_ASSIGN(const double d, to_number(v));
    weight += 1.0;
    sum += weight * d;
  }
  return wma_with_current(sum, weight, x, past.size());
}

// The same when every past value is a number, the usual case, with nothing but the sum in the loop; any
// other value sends the whole window to the general form.
Result<Value> wma_of_history(std::span<const Value> past, double x) {
  double sum = 0.0, weight = 0.0;
  for (const Value& v : past) {
    if (!v.is_number()) return wma_of_any_history(past, x);
    weight += 1.0;
    sum += weight * v.as_number();
  }
  return wma_with_current(sum, weight, x, past.size());
}

// Which handler an evaluation comes from: the one of the node's own builtin may install a routine for the
// node, esma (whose node switches between two averages) may not.
enum class Install : bool { No, Yes };

Result<Value> ema_routine(Engine& engine, const BuiltinCall& call);
Result<Value> rma_routine(Engine& engine, const BuiltinCall& call);
Result<Value> ema_named_length_routine(Engine& engine, const BuiltinCall& call);
Result<Value> rma_named_length_routine(Engine& engine, const BuiltinCall& call);

Result<Value> ema_rma(Engine& engine, const BuiltinCall& call, SmoothingVariant variant, Install install) {
  const char* name = variant == SmoothingVariant::Ema ? "ta.ema" : "ta.rma";
  const SourceLengthArgs a = source_and_length_args(call);
  if (const char* missing = missing_source_or_length(a)) return expects(name, missing);
  DURU_TRY_ASSIGN(std::uint64_t n, read_length(engine, call, *a.length));
  if (n == 0) return Value::na();
  DURU_TRY_ASSIGN(double x, read_number(engine, *a.source));
  const bool ema = variant == SmoothingVariant::Ema;
  SmoothingState& state =
      ema ? call_site_state<EmaStates>(engine, call) : call_site_state<RmaStates>(engine, call);
  const bool kept = ema ? site_keeps_state<EmaStates>(call) : site_keeps_state<RmaStates>(call);
  if (install == Install::Yes && kept) {
    if (a.literal_length)
      install_site_routine(engine, call, *a.source, *a.length, ema ? ema_routine : rma_routine);
    else
      install_scope_names_routine(engine, call, *a.source, *a.length,
                                  ema ? ema_named_length_routine : rma_named_length_routine);
  }
  return smoothing_update(state, x, n, variant, engine);
}

// The routines of the nodes whose handlers installed them (see BuiltinSite::routine): the source read from
// this bar's scope, the length and the state taken from the site; the handler answers whenever the source's
// entry is not a number.
template <class Table, SmoothingVariant variant>
Result<Value> smoothing_routine(Engine& engine, const BuiltinCall& call) {
  double x;
  if (!scope_number(engine, call.site->source_name, x)) return ema_rma(engine, call, variant, Install::Yes);
  return smoothing_update(kept_site_state<Table>(call), x, call.site->kept_length, variant, engine);
}
Result<Value> ema_routine(Engine& engine, const BuiltinCall& call) {
  return smoothing_routine<EmaStates, SmoothingVariant::Ema>(engine, call);
}
Result<Value> rma_routine(Engine& engine, const BuiltinCall& call) {
  return smoothing_routine<RmaStates, SmoothingVariant::Rma>(engine, call);
}

// The same for a length given by a name read from this bar's scope (the site's second_name).
template <class Table, SmoothingVariant variant>
Result<Value> smoothing_named_length_routine(Engine& engine, const BuiltinCall& call) {
  std::uint64_t n;
  double x;
  if (!scope_length(engine, *call.site, n) || !scope_number(engine, call.site->source_name, x))
    return ema_rma(engine, call, variant, Install::Yes);
  if (n == 0) return Value::na();
  return smoothing_update(kept_site_state<Table>(call), x, n, variant, engine);
}
Result<Value> ema_named_length_routine(Engine& engine, const BuiltinCall& call) {
  return smoothing_named_length_routine<EmaStates, SmoothingVariant::Ema>(engine, call);
}
Result<Value> rma_named_length_routine(Engine& engine, const BuiltinCall& call) {
  return smoothing_named_length_routine<RmaStates, SmoothingVariant::Rma>(engine, call);
}

Result<Value> sma(Engine& engine, const BuiltinCall& call, Install install);

// sma_step for the bars the routines' usual step leaves (see sma_usual_step): out of line, its result made in
// the routine's own result, so that the usual step neither saves registers for a call nor merges its result
// with one returned from elsewhere.
[[gnu::noinline]] Result<Value> sma_step_out_of_line(SmaWindowState& state, double x, std::uint64_t bar) {
  return sma_step(state, x, bar);
}

// sma_step of the routines for a state that has taken its length: a number x whose commit is a plain
// append, the usual bar, in line; anything else out of line.
[[gnu::always_inline]] inline Result<Value> sma_usual_step(SmaWindowState& state, double x, std::uint64_t bar) {
  if (std::isnan(x) || !sma_commit_in_place(state, bar)) [[unlikely]]
    return sma_step_out_of_line(state, x, bar);
  state.pending_bar = bar;
  state.pending = x;
  return sma_mean_with_number(state, x);
}

// The handler installed the routine after its own evaluation with the site's literal length, so the state
// has taken that length already, and it never takes another: the state is the site's alone.
Result<Value> sma_routine(Engine& engine, const BuiltinCall& call) {
  double x;
  if (!top_scope_number(engine, call.site->source_name, x)) return sma(engine, call, Install::Yes);
  return sma_usual_step(kept_site_state<SmaStates>(call), x, engine.bar_index);
}

// A routine's evaluation with a length number other than the one the state last converted (see
// SmaWindowState::length_read): the number converted, taken and kept for the next bars. A length of 0 gives
// Na and leaves the state alone.
[[gnu::noinline]] Result<Value> sma_step_with_length_number(SmaWindowState& state, double length, double x,
                                                           std::uint64_t bar) {
  const std::uint64_t n = length_from_number(length);
  if (n == 0) return Value::na();
  sma_take_length(state, n);
  state.length_read = length;
  return sma_step(state, x, bar);
}

// The same for a length given by a name read from this bar's scope (the site's second_name).
Result<Value> sma_named_length_routine(Engine& engine, const BuiltinCall& call) {
  double length, x;
  if (!top_scope_number(engine, call.site->second_name, length) ||
      !top_scope_number(engine, call.site->source_name, x))
    return sma(engine, call, Install::Yes);
  SmaWindowState& state = kept_site_state<SmaStates>(call);
  if (length != state.length_read) [[unlikely]]
    return sma_step_with_length_number(state, length, x, engine.bar_index);
  return sma_usual_step(state, x, engine.bar_index);
}

// The state of a call site: a literal length reads no further back than itself; any other length reads at
// most as far as the source's history reaches (the history plan's depth for a plain name, the script-wide one
// for any other source), as every reader of a series' past does.
SmaWindowState new_sma_state(const Engine& engine, const SourceLengthArgs& a) {
  SmaWindowState state;
  if (a.literal_length) {
    state.reach = kSmaLiteralLengthReach;
  } else {
    const NameId name = a.source->is<Identifier>() ? engine.nodes.name_of(a.source->id) : kNoName;
    state.reach = shown_history_depth(engine, name);
  }
  return state;
}

Result<Value> sma(Engine& engine, const BuiltinCall& call, Install install) {
  const SourceLengthArgs a = source_and_length_args(call);
  if (const char* missing = missing_source_or_length(a)) return expects("ta.sma", missing);
  DURU_TRY_ASSIGN(std::uint64_t n, read_length(engine, call, *a.length));
  if (n == 0) return Value::na();
  DURU_TRY_ASSIGN(double x, read_number(engine, *a.source));
  SmaWindowState& state =
      call_site_state<SmaStates>(engine, call, a.source->id, [&] { return new_sma_state(engine, a); });
  // A kept length is a literal one, so the routine's fixed length is what this call would use.
  if (install == Install::Yes && site_keeps_state<SmaStates>(call)) {
    if (a.literal_length)
      install_site_routine(engine, call, *a.source, *a.length, sma_routine);
    else
      install_scope_names_routine(engine, call, *a.source, *a.length, sma_named_length_routine);
  }
  return sma_update(state, x, n, engine.bar_index);
}

// ta.wma on a version 5 script from its state, falling back to the window of the source's history.
Result<Value> wma_v5_routine(Engine& engine, const BuiltinCall& call) {
  double x;
  if (!scope_number(engine, call.site->source_name, x)) return builtin_ta_wma(engine, call);
  WmaState& state = kept_site_state<WmaStates>(call);
  if (auto result = wma_v5_update(state, x, call.site->kept_length, engine.bar_index))
    return std::move(*result);
  call.site->routine = nullptr;  // the state has given up for good: the handler reads the history from now on
  return builtin_ta_wma(engine, call);
}

// ta.wma on other versions from the window of the source's history.
Result<Value> wma_routine(Engine& engine, const BuiltinCall& call) {
  double x;
  if (!scope_number(engine, call.site->source_name, x)) return builtin_ta_wma(engine, call);
  const std::uint64_t n = call.site->kept_length;
  const std::span<const Value> past =
      shown_series_history(engine, call.site->source_name, call.site->source_depth);
  if (past.size() < n - 1) return Value::na();
  return wma_of_history(past.last(static_cast<std::size_t>(n - 1)), x);
}

}  // namespace

std::vector<double> ema_full_series(std::span<const double> list, std::uint64_t n) {
  std::vector<double> out(list.size());
  if (list.empty()) return out;
  const double alpha = ema_alpha(n);
  out[0] = list[0];
  for (std::size_t i = 1; i < list.size(); ++i) out[i] = out[i - 1] * (1.0 - alpha) + list[i] * alpha;
  return out;
}

Result<Value> builtin_ta_sma(Engine& engine, const BuiltinCall& call) {
  return sma(engine, call, Install::Yes);
}

Result<Value> builtin_ta_ema_rma(Engine& engine, const BuiltinCall& call) {
  return ema_rma(engine, call, call.option == kAverageEma ? SmoothingVariant::Ema : SmoothingVariant::Rma,
                 Install::Yes);
}

Result<Value> builtin_esma(Engine& engine, const BuiltinCall& call) {
  DURU_TRY_ASSIGN(bool exponential, to_bool(eval_identifier(engine, std::string_view("exp"))));
  if (exponential) return ema_rma(engine, call, SmoothingVariant::Ema, Install::No);
  return sma(engine, call, Install::No);
}

Result<Value> builtin_ta_wma(Engine& engine, const BuiltinCall& call) {
  DURU_TRY_ASSIGN(auto a, positional_args(call, "ta.wma", kSourceLength));
  DURU_TRY_ASSIGN(std::uint64_t n, read_length(engine, call, *a[1]));
  if (n == 0) return Value::na();
  DURU_TRY_ASSIGN(double x, read_number(engine, *a[0]));
  if (engine.has_version && engine.version == 5) {
    WmaState& state = call_site_state<WmaStates>(engine, call);
    if (!state.degraded && site_keeps_state<WmaStates>(call))
      install_site_routine(engine, call, *a[0], *a[1], wma_v5_routine);
    if (auto result = wma_v5_update(state, x, n, engine.bar_index)) return std::move(*result);
  } else {
    install_site_routine(engine, call, *a[0], *a[1], wma_routine, true);
  }
  DURU_TRY_ASSIGN(std::span<const Value> past, source_history(engine, *a[0]));
  if (past.size() < n - 1) return Value::na();
  return wma_of_history(past.last(static_cast<std::size_t>(n - 1)), x);
}

Result<Value> builtin_ta_hma(Engine& engine, const BuiltinCall& call) {
  DURU_TRY_ASSIGN(auto a, positional_args(call, "ta.hma", kSourceLength));
  std::uint64_t n = 0;
  DURU_TRY_ASSIGN(auto list, whole_history(engine, *a[0], *a[1], &n));
  if (!list) return Value::na();
  return number_or_na(series_hma(*list, n).back());
}

Result<Value> builtin_ta_alma(Engine& engine, const BuiltinCall& call) {
  static constexpr const char* kNames[] = {"a source argument", "a length argument", "an offset argument",
                                           "a sigma argument"};
  DURU_TRY_ASSIGN(auto a, positional_args(call, "ta.alma", kNames));
  DURU_TRY_ASSIGN(std::uint64_t n, read_length(engine, call, *a[1]));
  if (n == 0) return Value::na();
  DURU_TRY_ASSIGN(double offset, read_number(engine, *a[2]));
  DURU_TRY_ASSIGN(double sigma, read_number(engine, *a[3]));
  bool floor = false;
  if (const Expression* f = positional_arg(call, 4)) {
    DURU_TRY_ASSIGN(Value v, eval_expression(engine, *f));
    DURU_TRY_ASSIGN(floor, to_bool(v));
  }
  DURU_TRY_ASSIGN(auto window, collect_expression_window(engine, *a[0], n));
  if (!window) return Value::na();
  return number_or_na(alma_of_window(*window, offset, sigma, floor));
}

Result<Value> builtin_ta_swma(Engine& engine, const BuiltinCall& call) {
  static constexpr const char* kNames[] = {"a source argument"};
  DURU_TRY_ASSIGN(auto a, positional_args(call, "ta.swma", kNames));
  DURU_TRY_ASSIGN(auto w, collect_expression_window(engine, *a[0], 4));
  if (!w) return Value::na();
  return number_or_na(swma_of((*w)[0], (*w)[1], (*w)[2], (*w)[3]));
}

Result<Value> builtin_ta_vwma(Engine& engine, const BuiltinCall& call) {
  DURU_TRY_ASSIGN(auto a, positional_args(call, "vwma", kSourceLength));
  DURU_TRY_ASSIGN(std::uint64_t n, read_length(engine, call, *a[1]));
  if (n == 0) return Value::na();
  DURU_TRY_ASSIGN(auto prices, collect_expression_window(engine, *a[0], n));
  if (!prices) return Value::na();
  DURU_TRY_ASSIGN(auto volumes, collect_named_series_window(engine, kNameVolume, n));
  if (!volumes) return Value::na();
  double sum = 0.0, total = 0.0;
  for (std::size_t k = 0; k < prices->size(); ++k) {
    double p = (*prices)[k], v = (*volumes)[k];
    if (std::isnan(p) || std::isnan(v)) return Value::na();
    sum += p * v;
    total += v;
  }
  if (total == 0.0) return Value::na();
  return number_or_na(sum / total);
}

Result<Value> builtin_ta_dema(Engine& engine, const BuiltinCall& call) {
  DURU_TRY_ASSIGN(auto a, positional_args(call, "dema", kSourceLength));
  std::uint64_t n = 0;
  DURU_TRY_ASSIGN(auto list, whole_history(engine, *a[0], *a[1], &n));
  if (!list) return Value::na();
  std::vector<double> e1 = ema_full_series(*list, n);
  std::vector<double> e2 = ema_full_series(e1, n);
  return Value::number(2.0 * e1.back() - e2.back());
}

Result<Value> builtin_ta_tema(Engine& engine, const BuiltinCall& call) {
  DURU_TRY_ASSIGN(auto a, positional_args(call, "tema", kSourceLength));
  std::uint64_t n = 0;
  DURU_TRY_ASSIGN(auto list, whole_history(engine, *a[0], *a[1], &n));
  if (!list) return Value::na();
  std::vector<double> e1 = ema_full_series(*list, n);
  std::vector<double> e2 = ema_full_series(e1, n);
  std::vector<double> e3 = ema_full_series(e2, n);
  return Value::number((e1.back() * 3.0 - 3.0 * e2.back()) + e3.back());
}

Result<Value> builtin_ta_trima(Engine& engine, const BuiltinCall& call) {
  DURU_TRY_ASSIGN(auto a, positional_args(call, "ta.trima", kSourceLength));
  DURU_TRY_ASSIGN(std::uint64_t n, read_length(engine, call, *a[1]));
  if (n == 0) return Value::na();
  DURU_TRY_ASSIGN(auto window, collect_expression_window(engine, *a[0], n));
  if (!window) return Value::na();
  const std::uint64_t half = (n - 1) / 2;
  double sum = 0.0, total = 0.0;
  for (std::uint64_t k = 0; k < n; ++k) {
    double x = (*window)[k];
    if (std::isnan(x)) return Value::na();
    double weight = static_cast<double>(k <= half ? k + 1 : n - k);
    sum += x * weight;
    total += weight;
  }
  return total > 0.0 ? number_or_na(sum / total) : Value::na();
}

void register_moving_averages(BuiltinHandlerTable& table) {
  table.set(HandlerId::builtin_ta_sma, builtin_ta_sma);
  table.set(HandlerId::builtin_ta_ema_rma, builtin_ta_ema_rma);
  table.set(HandlerId::builtin_esma, builtin_esma);
  table.set(HandlerId::builtin_ta_wma, builtin_ta_wma);
  table.set(HandlerId::builtin_ta_hma, builtin_ta_hma);
  table.set(HandlerId::builtin_ta_alma, builtin_ta_alma);
  table.set(HandlerId::builtin_ta_swma, builtin_ta_swma);
  table.set(HandlerId::builtin_ta_vwma, builtin_ta_vwma);
  table.set(HandlerId::builtin_ta_dema, builtin_ta_dema);
  table.set(HandlerId::builtin_ta_tema, builtin_ta_tema);
  table.set(HandlerId::builtin_ta_trima, builtin_ta_trima);
}

}  // namespace duru
