// The builtin call contract: what every builtin handler receives and returns, and the shared readers that
// find, evaluate and convert its arguments.
//
// The dispatcher recognises a builtin by the callee's name and calls its handler with the call's arguments
// exactly as written: unevaluated, in source order, names kept, defaults not filled in. The handler evaluates
// what it needs, in an order of its own (stateful builtins read the length before the source, so a length of 0
// skips the source and everything nested in it), and returns one Value or an EngineError, which becomes the
// call's value or propagates unchanged. A result that does not exist yet (a window not filled, a length of 0)
// is Na. State that a handler keeps between bars is updated only after every argument was read and coerced,
// so a failing argument changes nothing (see call_site_state.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/ast.hpp"
#include "interpreter/builtin_handler.hpp"
#include "interpreter/engine_state.hpp"
#include "interpreter/evaluator.hpp"
#include "support/error.hpp"
#include "support/saturating_cast.hpp"
#include "values/value.hpp"

namespace duru {

// `BuiltinCall` and `BuiltinHandler`, the call as the dispatcher hands it over and the one handler shape, are
// the interpreter's (interpreter/builtin_handler.hpp), which keeps the handlers in its table.

// --- Finding arguments (nothing is evaluated) -------------------------------------------------------------

// The k-th positional argument (0-based, named arguments skipped), or null.
const Expression* positional_arg(std::span<const CallArg> args, std::size_t k);

// The first named argument whose name is exactly `name`, or null; positional arguments never match.
const Expression* find_named_arg(std::span<const CallArg> args, std::string_view name);

// The argument named `name` when there is one, else the k-th positional argument, else null.
const Expression* named_else_positional(std::span<const CallArg> args, std::string_view name, std::size_t k);

// The argument named "defval", else the first positional argument, else null.
const Expression* find_arg_defval(std::span<const CallArg> args);

// The positional argument after positional index k (index k + 1); with no k, the first positional argument.
const Expression* positional_arg_after(std::span<const CallArg> args, std::optional<std::size_t> k);

// The finders of the common named arguments: `found` when the caller already has the argument, else the first
// argument named exactly "timeframe", "index", "number", "precision", "time", "timezone", "value" or "format".
inline const Expression* find_arg_named(const Expression* found, std::span<const CallArg> args,
                                        std::string_view name) {
  return found ? found : find_named_arg(args, name);
}
inline const Expression* find_arg_timeframe(const Expression* found, std::span<const CallArg> args) {
  return find_arg_named(found, args, "timeframe");
}
inline const Expression* find_arg_index(const Expression* found, std::span<const CallArg> args) {
  return find_arg_named(found, args, "index");
}
inline const Expression* find_arg_number(const Expression* found, std::span<const CallArg> args) {
  return find_arg_named(found, args, "number");
}
inline const Expression* find_arg_precision(const Expression* found, std::span<const CallArg> args) {
  return find_arg_named(found, args, "precision");
}
inline const Expression* find_arg_time(const Expression* found, std::span<const CallArg> args) {
  return find_arg_named(found, args, "time");
}
inline const Expression* find_arg_timezone(const Expression* found, std::span<const CallArg> args) {
  return find_arg_named(found, args, "timezone");
}
inline const Expression* find_arg_value(const Expression* found, std::span<const CallArg> args) {
  return find_arg_named(found, args, "value");
}
inline const Expression* find_arg_format(const Expression* found, std::span<const CallArg> args) {
  return find_arg_named(found, args, "format");
}

// The source and length of the moving averages: the source is the first positional argument when there is
// any positional argument, else the first argument named "source"; the length is the positional argument
// after the first positional one, else the first argument named "length". Other names are ignored and
// nothing checks that positional arguments come first (a named source with a positional length therefore
// takes the positional one as the source).
struct SourceLengthArgs {
  const Expression* source = nullptr;
  const Expression* length = nullptr;
  bool literal_length = false;  // the length is a number literal, so it is the same on every evaluation
};
SourceLengthArgs source_and_length_args(std::span<const CallArg> args);

// --- Finding arguments once per call node -----------------------------------------------------------------

// The readers below find a call's arguments at its node's first evaluation and keep their positions in the
// node's site (BuiltinCall::site); later evaluations take them by index. A call without a site (one that a
// route or a handler made up) is read afresh every time. The layouts the readers keep:
enum SiteLayout : std::uint8_t {
  kSiteLayoutNone = 0,
  kSiteLayoutPositional = 1,    // arg_index[k]: the k-th positional argument, for k < 6
  kSiteLayoutSourceLength = 2,  // arg_index[0] and [1]: the source and length of source_and_length_args
};

inline const Expression* site_arg(std::span<const CallArg> args, std::uint8_t index) {
  return index == BuiltinSite::kAbsent ? nullptr : args[index].value.get();
}

// Finds the arguments and keeps the layout; the readers' first evaluation of a node.
const Expression* positional_arg_first(const BuiltinCall& call, std::size_t k);
SourceLengthArgs source_and_length_args_first(const BuiltinCall& call);

// The k-th positional argument of the call, as positional_arg(call.args, k).
inline const Expression* positional_arg(const BuiltinCall& call, std::size_t k) {
  const BuiltinSite* site = call.site;
  if (site && site->layout == kSiteLayoutPositional && k < site->arg_index.size())
    return site_arg(call.args, site->arg_index[k]);
  return positional_arg_first(call, k);
}

// The source and length of the call, as source_and_length_args(call.args).
inline SourceLengthArgs source_and_length_args(const BuiltinCall& call) {
  const BuiltinSite* site = call.site;
  if (site && site->layout == kSiteLayoutSourceLength)
    return {site_arg(call.args, site->arg_index[0]), site_arg(call.args, site->arg_index[1]),
            (site->literal_args & 2) != 0};
  return source_and_length_args_first(call);
}

// The condition, source and occurrence of ta.valuewhen, fully bound by position and name, with its messages.
struct ValuewhenArgs {
  const Expression* condition = nullptr;
  const Expression* source = nullptr;
  const Expression* occurrence = nullptr;
};
Result<ValuewhenArgs> bind_valuewhen_args(std::span<const CallArg> args);

// --- Evaluating arguments -------------------------------------------------------------------------------

// A count of bars from a number: truncated toward zero; NaN, negatives and fractions below 1 give 0; values
// beyond the 64-bit range saturate. No upper bound: windows longer than the data simply never fill.
inline std::uint64_t length_from_number(double value) { return saturating_to_u64(value); }

// Evaluates a number argument with to_number; evaluation and coercion errors are returned.
inline Result<double> read_number(Engine& engine, const Expression& argument) {
  return eval_number(engine, argument);
}

// Evaluates a length argument and converts it; evaluation and coercion errors are returned.
inline Result<std::uint64_t> read_length(Engine& engine, const Expression& length) {
  Result<double> d = eval_number(engine, length);
  if (!d) return std::move(d).error();
  return length_from_number(*d);
}

// The same for a length argument of the call: a number literal that records nothing gives the same length on
// every evaluation, so the call node's site keeps it from the first one.
Result<std::uint64_t> read_length_first(Engine& engine, const BuiltinCall& call, const Expression& length);
inline Result<std::uint64_t> read_length(Engine& engine, const BuiltinCall& call, const Expression& length) {
  const BuiltinSite* site = call.site;
  if (site && site->kept_length_node == length.id) return site->kept_length;
  return read_length_first(engine, call, length);
}

// Installs `routine` as the call node's routine (see BuiltinSite::routine) when the call is at top level, its
// site keeps `length` as its literal length, and `source` is a name read straight from this bar's scope; with
// `history`, the depth of that name's history source_history shows is kept too. Nothing otherwise. The
// handler must have checked what else the routine relies on (its state kept in the site, a length of at
// least 1).
void install_site_routine(Engine& engine, const BuiltinCall& call, const Expression& source,
                          const Expression& length, BuiltinHandler routine, bool history = false);

// Installs `routine` as the call node's routine (see BuiltinSite::routine) when the call is at top level and
// `source` and `second` are both names read straight from this bar's scope, kept as the site's source_name
// and second_name for the routine to read; with `history`, the depth of the source's history source_history
// shows is kept too. Nothing otherwise. The handler must have checked what else the routine relies on.
void install_scope_names_routine(Engine& engine, const BuiltinCall& call, const Expression& source,
                                 const Expression& second, BuiltinHandler routine, bool history = false);

// The length a routine installed with a length given by name (the site's second_name) reads from this bar's
// scope, converted as read_length converts it; false, with nothing read, when the entry holds no number, where
// the handler must answer.
inline bool scope_length(const Engine& engine, const BuiltinSite& site, std::uint64_t& n) {
  double d;
  if (!scope_number(engine, site.second_name, d)) return false;
  n = length_from_number(d);
  return true;
}

// The error of a missing positional argument: the function name, " missing argument " and k.
EngineError error_missing_argument(std::string_view function, std::size_t k);

// The gaps argument of the request calls: the argument named "gaps", else the fourth positional one; true
// exactly when its value is the text "barmerge.gaps_on" (a bool true is not), false without one.
Result<bool> eval_gaps_argument(Engine& engine, std::span<const CallArg> args);

// The positional argument k as text: a string as it is, a number as its shortest decimal digits without an
// exponent ("NaN", "inf", "-inf" for the special values), a bool as "true" or "false", na as "na". Other
// kinds fail with the function name and " expected a string argument"; a missing argument with
// error_missing_argument.
Result<std::string> eval_string_args(Engine& engine, std::span<const CallArg> args, std::size_t k,
                                     std::string_view function);

// The arguments after the first n positional ones, in source order: named ones (except those named "id" and
// "id1", which are skipped) with their names, positional ones without. Each is evaluated with the void
// check; the first error ends the walk.
struct TrailingArg {
  std::optional<std::string_view> name;
  Value value;
};
Result<std::vector<TrailingArg>> eval_trailing_args(Engine& engine, std::span<const CallArg> args,
                                                    std::size_t skip_positional);

}  // namespace duru
