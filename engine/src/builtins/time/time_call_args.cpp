// Reading the arguments of time() and time_close().
#include "builtins/time/time_call_args.hpp"

#include <cmath>

#include "builtins/time/timeframe_builtins.hpp"
#include "interpreter/evaluator.hpp"
#include "support/time/session_spec.hpp"
#include "support/time/time_zone.hpp"

namespace duru {

namespace {

enum Param { kTimeframe = 0, kSession = 1, kTimezone = 2, kBarsBack = 3 };
constexpr std::string_view kParamNames[] = {"timeframe", "session", "timezone", "bars_back"};

std::optional<Param> param_of(std::string_view name) {
  for (int p = 0; p < 4; ++p)
    if (kParamNames[p] == name) return static_cast<Param>(p);
  return std::nullopt;
}

struct Reader {
  Engine& engine;
  std::string_view name;
  TimeCallArgs out;
  bool given[4] = {false, false, false, false};

  EngineError fail(std::string_view text) const { return EngineError(std::string(name) + "()" + std::string(text)); }

  Status take(Param p, const Expression& argument, const Value* evaluated) {
    given[p] = true;
    if (p == kTimeframe) {
      DURU_TRY_ASSIGN(std::string tf, eval_timeframe_arg(engine, argument));
      if (tf.empty() && engine.chart_timeframe.is_string()) tf = std::string(engine.chart_timeframe.as_text());
      out.timeframe = std::move(tf);
      return {};
    }
    Value v;
    if (evaluated) {
      v = *evaluated;
    } else {
      DURU_TRY_ASSIGN(Value value, eval_expression(engine, argument));
      v = std::move(value);
    }
    switch (p) {
      case kSession:
        if (!v.is_string()) return fail(" session must be a string");
        if (!parse_session_spec(v.as_text())) return fail(" invalid session string: " + std::string(v.as_text()));
        out.session = std::string(v.as_text());
        return {};
      case kTimezone:
        if (!v.is_string()) return fail(" timezone must be a string");
        DURU_TRY(resolve_timezone(v.as_text()));
        out.zone = std::string(v.as_text());
        return {};
      default: {
        if (!v.is_number()) return fail(" bars_back must be an integer");
        double d = v.as_number();
        if (!std::isfinite(d) || d != std::trunc(d)) return fail(" bars_back must be a finite integer");
        if (d != 0) return fail(" nonzero bars_back is not supported; it is not a timezone argument");
        return {};
      }
    }
  }
};

}  // namespace

Result<TimeCallArgs> eval_time_call(Engine& engine, const BuiltinCall& call, std::string_view name) {
  Reader r{engine, name, {}};
  bool seen_named = false;
  std::size_t positional = 0;
  bool positional_bars_back = false;
  for (const CallArg& a : call.args) {
    if (a.is_named()) {
      seen_named = true;
      std::optional<Param> p = param_of(*a.name);
      if (!p) return r.fail(" unknown named argument: " + *a.name);
      if (positional_bars_back) {
        if (*p == kSession || *p == kTimezone)
          return r.fail(" arguments do not match an overload: session/timezone cannot follow positional bars_back");
        return r.fail(" has arguments after the positional bars_back argument");
      }
      if (r.given[*p]) return r.fail(" duplicate argument for " + std::string(kParamNames[*p]));
      DURU_TRY(r.take(*p, *a.value, nullptr));
      continue;
    }
    if (seen_named) return r.fail(" positional arguments must precede named arguments");
    if (positional_bars_back) return r.fail(" has arguments after the positional bars_back argument");
    if (positional >= 4) return r.fail(" accepts at most four positional arguments");
    std::size_t k = positional++;
    if (k == 0) {
      DURU_TRY(r.take(kTimeframe, *a.value, nullptr));
      continue;
    }
    if (k == 3) {
      positional_bars_back = true;
      DURU_TRY(r.take(kBarsBack, *a.value, nullptr));
      continue;
    }
    // The second and third positional arguments are bars_back when they hold a number.
    DURU_TRY_ASSIGN(Value v, eval_expression(engine, *a.value));
    if (v.is_number()) {
      positional_bars_back = true;
      DURU_TRY(r.take(kBarsBack, *a.value, &v));
    } else {
      DURU_TRY(r.take(k == 1 ? kSession : kTimezone, *a.value, &v));
    }
  }
  if (!r.given[kTimeframe]) return r.fail(" expects a timeframe argument");
  return std::move(r.out);
}

}  // namespace duru
