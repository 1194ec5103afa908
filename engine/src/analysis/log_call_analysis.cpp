// Log-call reachability.
#include "analysis/log_call_analysis.hpp"

#include <string>
#include <vector>

#include "analysis/program_walkers.hpp"

namespace duru {

namespace {

// The same three names start the search in check_log_calls, so a log builtin added here must be
// added there too.
bool is_log_builtin(std::string_view name) {
  return name == "log.info" || name == "log.warning" || name == "log.error";
}

// Gives "show" for "a.b.show" and the whole text when there is no dot. The result points into
// `text`, which must outlive it.
std::string_view after_last_dot(std::string_view text) {
  const std::size_t dot = text.rfind('.');
  return dot == std::string_view::npos ? text : text.substr(dot + 1);
}

// Calls `on_call` for every call node of the expression, in pre-order, through blocks; stops when it returns
// true and says whether it did.
template <class Fn>
bool any_call(const Expression& e, Fn& on_call);

template <class Fn>
bool any_call_in(const std::vector<Statement>& statements, Fn& on_call) {
  for (const Statement& s : statements)
    if (any_statement_part(
            s, [&](const Expression& e) { return any_call(e, on_call); },
            [&](const std::vector<Statement>& body) { return any_call_in(body, on_call); }))
      return true;
  return false;
}

template <class Fn>
bool any_call(const Expression& e, Fn& on_call) {
  if (const Call* call = e.get_if<Call>(); call && on_call(*call)) return true;
  // Statements inside a block go through any_call_in, which returns here for their expressions.
  if (const Block* block = e.get_if<Block>(); block && any_call_in(block->statements, on_call)) return true;
  return any_flat_subexpression(e, [&](const Expression& sub) { return any_call(sub, on_call); });
}

// The name a Path or Identifier callee writes; nothing for other callees.
std::optional<std::string> named_callee(const Call& call) {
  // A method on a computed receiver, as in f().show(), gives nothing here; both users of the name
  // test for Member themselves.
  if (!call.callee->is<Identifier>() && !call.callee->is<Path>()) return std::nullopt;
  return expression_name_text(*call.callee);
}

bool program_calls_log(const Program& program) {
  auto is_log_call = [](const Call& call) {
    const std::optional<std::string> name = named_callee(call);
    return name && is_log_builtin(*name);
  };
  for (const CallArg& arg : program.declaration_args)
    if (any_call(*arg.value, is_log_call)) return true;
  return any_call_in(program.statements, is_log_call);
}

}  // namespace

LogCallAnalysis check_log_calls(const Program& program) {
  LogCallAnalysis analysis;
  // With no log call the name set stays empty, and check_requested_log_calls accepts every
  // expression at once because the flag is false.
  if (!program_calls_log(program)) return analysis;
  analysis.has_log_calls = true;

  // What each top-level function calls; overloads of one name share one set.
  NameMap<NameSet> callees;
  for (const Statement& s : program.statements) {
    const FunctionDecl* f = s.get_if<FunctionDecl>();
    if (!f) continue;
    NameSet& called = callees[f->name];
    auto note = [&called](const Call& call) {
      if (std::optional<std::string> name = named_callee(call)) {
        // Both spellings are kept, so obj.show() links to a top-level function show called as a
        // method. This must come before the next line, which moves the text away.
        if (name->find('.') != std::string::npos) called.emplace(after_last_dot(*name));
        called.insert(std::move(*name));
      } else if (call.callee->is<Member>()) {
        // The marker is itself a starting point of the search below, so this function will count
        // as reaching a log call.
        called.emplace(kUnprovedDynamicReceiver);
      }
      return false;
    };
    for (const Parameter& p : f->parameters)
      if (p.default_value) any_call(*p.default_value, note);
    any_call_in(f->body, note);
  }

  // A function reaches a log call when it calls a reaching name. Followed backwards from the log builtins
  // over who calls what, each name once, so a long call chain costs its length, not its length squared.
  NameMap<std::vector<std::string_view>> callers;
  // The caller names are views of the keys of `callees`, which must stay unchanged until the
  // search ends.
  for (const auto& [name, called] : callees)
    for (const std::string& callee : called) callers[callee].push_back(name);
  analysis.log_reaching_names = {"log.info", "log.warning", "log.error", std::string(kUnprovedDynamicReceiver)};
  std::vector<std::string> pending(analysis.log_reaching_names.begin(), analysis.log_reaching_names.end());
  while (!pending.empty()) {
    const std::string next = std::move(pending.back());
    pending.pop_back();
    auto found = callers.find(next);
    if (found == callers.end()) continue;
    // A name is queued only when newly inserted, so functions that call each other do not loop
    // forever. If show calls log.info and draw calls show, taking out log.info adds show, and
    // taking out show adds draw.
    for (std::string_view caller : found->second)
      if (analysis.log_reaching_names.emplace(caller).second) pending.emplace_back(caller);
  }
  return analysis;
}

Status check_requested_log_calls(LogCallAnalysis& analysis, const Expression& expression) {
  // Earlier results are found by node id, so an analysis must be used only with expressions of the
  // program it was made from.
  if (!analysis.has_log_calls || analysis.log_free_nodes.count(expression.id) != 0) return {};
  Status refusal;
  auto check = [&](const Call& call) {
    if (std::optional<std::string> name = named_callee(call)) {
      if (analysis.log_reaching_names.count(*name) == 0 &&
          analysis.log_reaching_names.count(after_last_dot(*name)) == 0)
        return false;
      refusal = EngineError("Duru logs in requested series context are not implemented: " + *name +
                            "; chart fallback and log suppression are forbidden");
      return true;
    }
    // Another computed callee passes by itself, but any_call still looks at the calls inside it.
    if (!call.callee->is<Member>()) return false;
    refusal = EngineError(
        "Duru logs in requested series context are not implemented: unproved dynamic receiver in a "
        "log-containing program; chart fallback and log suppression are forbidden");
    return true;
  };
  // The search ends at the first offending call, whose message is returned. Only accepted
  // expressions are remembered, so a refused one is searched again next time.
  if (any_call(expression, check)) return refusal;
  analysis.log_free_nodes.insert(expression.id);
  return {};
}

}  // namespace duru
