// Argument lookup, binding and evaluation shared by the builtin handlers.
#include "builtins/core/builtin_call.hpp"

#include <string>

#include "interpreter/argument_eval.hpp"
#include "interpreter/evaluator.hpp"
#include "support/number_text.hpp"
#include "values/coercions.hpp"

namespace duru {

// k counts down over the positional arguments only: for f(a, x=b, c) and k = 1, a lowers k to 0, b
// is passed over and c is returned.
const Expression* positional_arg(std::span<const CallArg> args, std::size_t k) {
  for (const CallArg& a : args) {
    if (a.is_named()) continue;
    if (k == 0) return a.value.get();
    --k;
  }
  return nullptr;
}

namespace {

// The position of `argument` in the list, or kAbsent for null.
std::uint8_t index_in(std::span<const CallArg> args, const Expression* argument) {
  // Matches by node identity, not by content. The narrowing cast keeps the index intact because
  // callers check fits_site first.
  for (std::size_t i = 0; i < args.size(); ++i)
    if (args[i].value.get() == argument) return static_cast<std::uint8_t>(i);
  return BuiltinSite::kAbsent;
}

// Accepts null, since the callers pass arguments that may be absent.
bool is_number_literal(const Expression* x) { return x && x->kind() == ExprKind::NumberLiteral; }

// Whether positions in the list fit the site's indexes (kAbsent itself is no position).
bool fits_site(std::span<const CallArg> args) { return args.size() < BuiltinSite::kAbsent; }

}  // namespace

const Expression* positional_arg_first(const BuiltinCall& call, std::size_t k) {
  BuiltinSite* site = call.site;
  // A layout is recorded only on a site that has none. If the site already holds the other layout,
  // it is left alone and the argument is simply searched for, because overwriting arg_index would
  // break the reader that relies on it.
  if (site && site->layout == kSiteLayoutNone && fits_site(call.args)) {
    site->arg_index.fill(BuiltinSite::kAbsent);
    site->literal_args = 0;
    // All slots are filled, not just the requested k, so later reads of other positions in this
    // call can use the site too.
    for (std::size_t j = 0; j < site->arg_index.size(); ++j) {
      const Expression* a = positional_arg(call.args, j);
      site->arg_index[j] = index_in(call.args, a);
      if (is_number_literal(a)) site->literal_args |= static_cast<std::uint8_t>(1u << j);
    }
    site->layout = kSiteLayoutPositional;
  }
  // The plain search also answers when nothing could be recorded: no site, too many arguments, or
  // a k beyond the recorded slots.
  return positional_arg(call.args, k);
}

SourceLengthArgs source_and_length_args_first(const BuiltinCall& call) {
  SourceLengthArgs out = source_and_length_args(call.args);
  BuiltinSite* site = call.site;
  if (site && site->layout == kSiteLayoutNone && fits_site(call.args)) {
    site->arg_index.fill(BuiltinSite::kAbsent);
    site->arg_index[0] = index_in(call.args, out.source);
    site->arg_index[1] = index_in(call.args, out.length);
    // Bit 0 stands for the source and bit 1 for the length. The inline reader tests the value 2 to
    // restore literal_length without looking at the node again.
    site->literal_args = static_cast<std::uint8_t>((is_number_literal(out.source) ? 1u : 0u) |
                                                   (is_number_literal(out.length) ? 2u : 0u));
    site->layout = kSiteLayoutSourceLength;
  }
  return out;
}

Result<std::uint64_t> read_length_first(Engine& engine, const BuiltinCall& call, const Expression& length) {
  DURU_TRY_ASSIGN(std::uint64_t n, read_length(engine, length));
  // A node whose flag is clear is never recorded, so evaluating it again would only give the same number.
  const bool recorded = length.id >= engine.node_flags.size() || engine.node_flags[length.id];
  // A site keeps one length, that of the first literal that qualifies. A node whose id equals
  // kNoKeptLength is excluded because it could not be told apart from an empty site.
  if (call.site && call.site->kept_length_node == BuiltinSite::kNoKeptLength && is_number_literal(&length) &&
      !recorded && length.id != BuiltinSite::kNoKeptLength) {
    call.site->kept_length_node = length.id;
    call.site->kept_length = n;
  }
  return n;
}

namespace {

// Keeps the names a routine reads in the call's site and installs the routine there.
void keep_site_routine(Engine& engine, BuiltinSite& site, NameId name, NameId second_name, BuiltinHandler routine,
                       bool history) {
  site.source_name = name;
  site.second_name = second_name;
  // A depth of 0 is stored when the caller did not ask for history.
  site.source_depth = history ? shown_history_depth(engine, name) : 0;
  site.routine = routine;
}

}  // namespace

void install_site_routine(Engine& engine, const BuiltinCall& call, const Expression& source,
                          const Expression& length, BuiltinHandler routine, bool history) {
  BuiltinSite* site = call.site;
  // The site must already keep this very length node, so the handler has to call the read_length
  // overload that takes the call before installing; otherwise nothing happens. The kNoKeptLength
  // test stops an empty site from matching a node with that same id.
  if (!site || !engine.frames.empty() || length.id == BuiltinSite::kNoKeptLength ||
      site->kept_length_node != length.id)
    return;
  const NameId name = scope_read_name(engine, source);
  if (name == kNoName) return;
  keep_site_routine(engine, *site, name, kNoName, routine, history);
}

void install_scope_names_routine(Engine& engine, const BuiltinCall& call, const Expression& source,
                                 const Expression& second, BuiltinHandler routine, bool history) {
  BuiltinSite* site = call.site;
  if (!site || !engine.frames.empty()) return;
  const NameId name = scope_read_name(engine, source);
  const NameId second_name = scope_read_name(engine, second);
  // Both names must resolve or nothing is stored. Unlike install_site_routine, no kept literal
  // length is needed: a length given by name can be the second name and is read afresh through
  // scope_length.
  if (name == kNoName || second_name == kNoName) return;
  keep_site_routine(engine, *site, name, second_name, routine, history);
}

const Expression* find_named_arg(std::span<const CallArg> args, std::string_view name) {
  for (const CallArg& a : args)
    if (a.is_named() && *a.name == name) return a.value.get();
  return nullptr;
}

// The name wins even when a positional argument k exists too, and the ignored positional argument
// raises no error.
const Expression* named_else_positional(std::span<const CallArg> args, std::string_view name, std::size_t k) {
  if (const Expression* named = find_named_arg(args, name)) return named;
  return positional_arg(args, k);
}

const Expression* find_arg_defval(std::span<const CallArg> args) { return named_else_positional(args, "defval", 0); }

const Expression* positional_arg_after(std::span<const CallArg> args, std::optional<std::size_t> k) {
  return positional_arg(args, k ? *k + 1 : 0);
}

SourceLengthArgs source_and_length_args(std::span<const CallArg> args) {
  SourceLengthArgs out;
  const Expression* first = positional_arg(args, 0);
  out.source = first ? first : find_named_arg(args, "source");
  // The second positional argument is looked up only when a first exists. In f(close, length=14)
  // there is none, so the length comes from the name; in f(close, 14, length=20) the positional 14
  // wins.
  const Expression* second = first ? positional_arg(args, 1) : nullptr;
  out.length = second ? second : find_named_arg(args, "length");
  out.literal_length = is_number_literal(out.length);
  return out;
}

// Binds all three parameters or returns the first error, without evaluating anything. Faults in
// the argument list are reported in source order, and missing parameters only after every argument
// has been placed.
Result<ValuewhenArgs> bind_valuewhen_args(std::span<const CallArg> args) {
  static constexpr std::string_view kNames[3] = {"condition", "source", "occurrence"};
  const Expression* bound[3] = {nullptr, nullptr, nullptr};
  bool all_positional = args.size() == 3;
  for (const CallArg& a : args) all_positional = all_positional && !a.is_named();
  // Three positional arguments already stand in parameter order, so none of the checks below can
  // fail for them.
  if (all_positional) return ValuewhenArgs{args[0].value.get(), args[1].value.get(), args[2].value.get()};

  std::size_t positional = 0;
  bool seen_named = false;
  for (const CallArg& a : args) {
    std::size_t parameter;
    if (!a.is_named()) {
      if (seen_named) return EngineError("ta.valuewhen() positional argument follows a named argument");
      if (positional >= 3) return EngineError("ta.valuewhen() expects exactly three arguments");
      parameter = positional++;
    } else {
      seen_named = true;
      // 3 marks a name that matched no parameter, as valid indexes end at 2.
      parameter = 3;
      for (std::size_t i = 0; i < 3; ++i)
        if (*a.name == kNames[i]) parameter = i;
      if (parameter == 3) return EngineError("ta.valuewhen() has no argument named " + *a.name);
    }
    // Position and name can claim the same slot: in ta.valuewhen(a, condition=b) the slot of a is
    // already taken when b arrives.
    if (bound[parameter])
      return EngineError("ta.valuewhen() duplicate " + std::string(kNames[parameter]) + " argument");
    bound[parameter] = a.value.get();
  }
  if (!bound[0]) return EngineError("ta.valuewhen() expects a condition argument");
  if (!bound[1]) return EngineError("ta.valuewhen() expects a source argument");
  if (!bound[2]) return EngineError("ta.valuewhen() expects an occurrence argument");
  return ValuewhenArgs{bound[0], bound[1], bound[2]};
}

// k is printed as the 0-based index, so a missing first argument reads "missing argument 0".
EngineError error_missing_argument(std::string_view function, std::size_t k) {
  return EngineError(std::string(function) + " missing argument " + std::to_string(k));
}

Result<bool> eval_gaps_argument(Engine& engine, std::span<const CallArg> args) {
  // Index 3 is the fourth positional argument, as the count starts at 0.
  const Expression* gaps = named_else_positional(args, "gaps", 3);
  if (!gaps) return false;
  DURU_TRY_ASSIGN(Value v, eval_expression(engine, *gaps));
  return v.is_string() && v.as_text() == "barmerge.gaps_on";
}

Result<std::string> eval_string_args(Engine& engine, std::span<const CallArg> args, std::size_t k,
                                     std::string_view function) {
  // Only positional arguments are considered, so one passed by name counts as missing here.
  const Expression* argument = positional_arg(args, k);
  if (!argument) return error_missing_argument(function, k);
  DURU_TRY_ASSIGN(Value v, eval_expression(engine, *argument));
  switch (v.kind()) {
    case ValueKind::String:
      return std::string(v.as_text());
    case ValueKind::Number:
      return shortest_decimal_text(v.as_number());
    case ValueKind::Bool:
      return std::string(v.as_bool() ? "true" : "false");
    case ValueKind::Na:
      return std::string("na");
    default:
      return EngineError(std::string(function) + " expected a string argument");
  }
}

Result<std::vector<TrailingArg>> eval_trailing_args(Engine& engine, std::span<const CallArg> args,
                                                    std::size_t skip_positional) {
  std::vector<TrailingArg> out;
  std::size_t positional = 0;
  for (const CallArg& a : args) {
    if (a.is_named()) {
      // These are skipped without being evaluated and do not count towards skip_positional.
      if (*a.name == "id" || *a.name == "id1") continue;
      DURU_TRY_ASSIGN(Value v, eval_nonvoid_expression(engine, *a.value));
      // The stored name is a view of the text in the call's argument, so the result must not
      // outlive the argument list.
      out.push_back(TrailingArg{std::string_view(*a.name), std::move(v)});
      continue;
    }
    // The counter moves on every positional argument. With skip_positional = 1, f(a, b) skips a
    // unevaluated because 0 < 1, then evaluates b because 1 < 1 is false.
    if (positional++ < skip_positional) continue;
    DURU_TRY_ASSIGN(Value v, eval_nonvoid_expression(engine, *a.value));
    out.push_back(TrailingArg{std::nullopt, std::move(v)});
  }
  return out;
}

}  // namespace duru
