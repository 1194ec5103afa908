// Reading the arguments of time() and time_close().
#include "builtins/time/time_call_args.hpp"

#include <cmath>

#include "builtins/time/timeframe_builtins.hpp"
#include "interpreter/evaluator.hpp"
#include "support/time/session_spec.hpp"
#include "support/time/time_zone.hpp"

namespace duru {

namespace {

// Turns the argument list of a time() or time_close() call into a checked TimeCallArguments.
// eval_time_call walks the arguments in source order and decides which parameter each one is, by
// its name or by its position and kind of value. It then passes it to a Reader, which validates
// it, refuses duplicates and stores the result. The first failure ends the walk, so the order of
// the checks decides which message the script's author sees.
enum Param { kTimeframe = 0, kSession = 1, kTimezone = 2, kBarsBack = 3 };
// The order must match Param, because param_of turns an index in this list straight into a Param.
constexpr std::string_view kParamNames[] = {"timeframe", "session", "timezone", "bars_back"};

std::optional<Param> param_of(std::string_view name) {
  for (int p = 0; p < 4; ++p)
    if (kParamNames[p] == name) return static_cast<Param>(p);
  return std::nullopt;
}

struct Reader {
  Engine& engine;
  std::string_view name;
  TimeCallArguments out;
  // Kept apart from the stored values because an empty session or zone stores nothing, yet a
  // second one must still be refused as a duplicate.
  bool given[4] = {false, false, false, false};

  EngineError fail(std::string_view text) const { return EngineError(std::string(name) + "()" + std::string(text)); }

  // Takes the unevaluated expression, unlike take, because eval_timeframe_arg recognizes
  // timeframe.period by the form of the expression.
  Status take_timeframe(const Expression& argument) {
    if (given[kTimeframe]) return fail(" duplicate argument for timeframe");
    given[kTimeframe] = true;
    DURU_TRY_ASSIGN(std::string tf, eval_timeframe_arg(engine, argument));
    if (tf.empty() && engine.chart_timeframe.is_string()) tf = std::string(engine.chart_timeframe.as_text());
    out.timeframe = std::move(tf);
    return {};
  }

  // Takes the evaluated value of session, timezone or bars_back.
  Status take(Param p, const Value& v) {
    if (given[p]) return fail(" duplicate argument for " + std::string(kParamNames[p]));
    given[p] = true;
    switch (p) {
      case kSession:
        if (!v.is_string()) return fail(" session must be a string");
        if (v.as_text().empty()) return {};
        // Parsing here only validates; the text itself is stored for the later session test.
        if (!parse_session_spec(v.as_text())) return fail(" invalid session string: " + std::string(v.as_text()));
        out.session = std::string(v.as_text());
        return {};
      case kTimezone:
        if (!v.is_string()) return fail(" timezone must be a string");
        if (v.as_text().empty()) return {};
        DURU_TRY(resolve_timezone(v.as_text()));
        out.timezone = std::string(v.as_text());
        return {};
      // Only bars_back gets here, since eval_time_call sends a timeframe to take_timeframe in both
      // its named and its positional form.
      default: {
        if (!v.is_number()) return fail(" bars_back must be an integer");
        double d = v.as_number();
        // The finiteness test is needed as well, because truncating an infinity gives the same
        // infinity.
        if (!std::isfinite(d) || d != std::trunc(d)) return fail(" bars_back must be a finite integer");
        if (d != 0) return fail(" nonzero bars_back is not supported; it is not a timezone argument");
        return {};
      }
    }
  }
};

}  // namespace

Result<TimeCallArguments> eval_time_call(Engine& engine, const BuiltinCall& call, std::string_view name) {
  Reader r{engine, name, {}};
  bool seen_named = false;
  std::size_t positional = 0;
  bool positional_bars_back = false;
  for (const CallArg& a : call.args) {
    if (a.is_named()) {
      seen_named = true;
      if (*a.name == kParamNames[kTimeframe]) {
        DURU_TRY(r.take_timeframe(*a.value));
        continue;
      }
      DURU_TRY_ASSIGN(Value v, eval_expression(engine, *a.value));
      std::optional<Param> p = param_of(*a.name);
      // The value has already been evaluated, so an error inside it is reported before the unknown
      // name.
      if (!p) return r.fail(" unknown named argument: " + *a.name);
      if (positional_bars_back && (*p == kSession || *p == kTimezone))
        return r.fail(" arguments do not match an overload: session/timezone cannot follow positional bars_back");
      DURU_TRY(r.take(*p, v));
      continue;
    }
    if (seen_named) return r.fail(" positional arguments must precede named arguments");
    const std::size_t k = positional++;
    if (k == 0) {
      DURU_TRY(r.take_timeframe(*a.value));
      continue;
    }
    DURU_TRY_ASSIGN(Value v, eval_expression(engine, *a.value));
    if (k >= 4) return r.fail(" accepts at most four positional arguments");
    // Only a third argument is refused for following a positional bars_back: a fourth one is bars_back again
    // and reported as given twice.
    if (k == 2 && positional_bars_back) return r.fail(" has arguments after the positional bars_back argument");
    // A number means bars_back in any place after the timeframe. For a timeframe followed by 0 and
    // "UTC", the 0 becomes bars_back and the third argument is refused above.
    Param p = kBarsBack;
    if (!v.is_number()) {
      if (k == 3) return r.fail(" bars_back must be an integer");
      // Only positions 1 and 2 remain here, as a non-number in position 3 has just failed.
      p = k == 1 ? kSession : kTimezone;
    }
    DURU_TRY(r.take(p, v));
    if (p == kBarsBack) positional_bars_back = true;
  }
  // The flag is tested and not the text, which can be empty even though an argument was given.
  if (!r.given[kTimeframe]) return r.fail(" expects a timeframe argument");
  // A member of a local is not moved implicitly on return, so without std::move its strings would
  // be copied.
  return std::move(r.out);
}

}  // namespace duru
