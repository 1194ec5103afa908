// The metadata planner: its scopes, persistent state, budget, and the calls it evaluates itself.
#include "requests/planning/metadata_planner.hpp"

#include <utility>

#include "analysis/call_binding.hpp"
#include "builtins/core/builtin_call.hpp"
#include "requests/planning/metadata_expressions.hpp"
#include "requests/planning/metadata_statements.hpp"
#include "requests/request_arguments.hpp"
#include "values/text_length.hpp"

namespace duru {
namespace {

// Replays a program bar by bar to find which request contexts it asks for, without fetching their
// data. For each candle the statements are walked in fresh scopes, and the calls met on the way
// are sorted into inputs, requests, user functions and the rest. Writes to persistent variables
// stay pending during a bar and are committed once its walk has succeeded. Budget, persistent
// slots and recorded requests live in one planner object shared by the whole run, and an error on
// any bar ends the planning without a result.
Result<MetadataValue> fail(const char* message) { return EngineError(message); }

// Records one request call: its symbol and timeframe must be known texts and its calc_bars_count, when given,
// a known whole number of at least 1. A new context beyond kMetadataRequestContexts refuses.
Result<MetadataValue> record_request(MetadataPlanner& planner, const std::vector<CallArg>& args) {
  // The requested expression is not evaluated, just identified by its id. Symbol, timeframe and
  // count are evaluated in that order, whatever order they were written in.
  const Expression* symbol_arg = find_request_symbol_arg(args);
  if (!symbol_arg) return fail("missing request symbol");
  DURU_TRY_ASSIGN(const MetadataValue symbol, eval_metadata_expression(planner, *symbol_arg));
  const Expression* timeframe_arg = find_request_timeframe_arg(args);
  if (!timeframe_arg) return fail("missing request timeframe");
  DURU_TRY_ASSIGN(const MetadataValue timeframe, eval_metadata_expression(planner, *timeframe_arg));
  // An na is not a text, so it is refused here in the same way as an unknown value.
  if (!symbol || !symbol->is_string() || !timeframe || !timeframe->is_string())
    return fail("unknown metadata request context");
  std::uint64_t count = kDefaultCalcBarsCount;
  const Expression* count_arg = find_calc_bars_count_arg(args, RequestForm::Security);
  if (count_arg) {
    DURU_TRY_ASSIGN(const MetadataValue given, eval_metadata_expression(planner, *count_arg));
    // Unknown, na and non-number counts all become an empty planned count, which the next test
    // refuses.
    const std::optional<std::uint64_t> planned =
        given && given->is_number() ? planned_count(given->as_number()) : std::nullopt;
    if (!planned) return fail("unknown metadata cap");
    count = *planned;
  }
  const Expression* expression = find_request_expression_arg(args, false);
  if (!expression) return fail("missing request expression");
  // A context is the pair of expression and key, so one request line used with two symbols makes
  // two contexts, while repeating it on later bars with the same values makes no new one.
  CountContext context{expression->id, planned_request_key(symbol->as_text(), timeframe->as_text(),
                                                           planner.chart_symbol, planner.chart_timeframe)};
  // At the limit a context that is already recorded still passes; otherwise a request repeated on
  // each bar would fail once the table was full.
  if (planner.found.contexts.size() >= kMetadataRequestContexts && planner.found.contexts.count(context) == 0)
    return fail("metadata request context limit");
  // The last argument tells a count written in the call from the default, even when the two
  // numbers are equal.
  planner.found.record(context.key, context.expression, count, count_arg != nullptr);
  // The request's result is data the planner does not have, so whatever is computed from it is
  // unknown too.
  return MetadataValue();
}

// A call of a user function with one declaration, planned in the caller's global scope as it is now; the
// function's own assignments to globals end with the call.
Result<MetadataValue> call_user_function(MetadataPlanner& planner, ExprId call_id, const std::string& name,
                                         const std::vector<const FunctionDecl*>& overloads,
                                         const std::vector<CallArg>& args) {
  if (overloads.size() != 1 || overloads.front()->is_method) return fail("ambiguous metadata overload");
  // Tested before this call is added, so the path grows to kMetadataCallDepth entries at most.
  if (planner.call_path.size() >= kMetadataCallDepth) return fail("metadata function depth exceeded");
  const FunctionDecl& decl = *overloads.front();
  DURU_TRY_ASSIGN(const ArgumentBinding binding, bind_call_arguments(decl, args, false));
  std::vector<MetadataValue> parameters(decl.parameters.size());
  std::vector<bool> given(decl.parameters.size(), false);
  for (std::size_t i = 0; i < binding.argument_count(); ++i) {
    const std::size_t p = binding.parameter_of(i);
    // Arguments are evaluated in written order in the caller's scopes, then stored by parameter:
    // with parameters a and b, f(b = 1, a = 2) evaluates 1 first and stores it second.
    DURU_TRY_ASSIGN(parameters[p], eval_metadata_expression(planner, *args[i].value));
    // Records that an argument was passed, so one with an unknown value is not replaced by the
    // parameter's default.
    given[p] = true;
  }
  for (std::size_t p = 0; p < decl.parameters.size(); ++p) {
    if (given[p] || !decl.parameters[p].default_value) continue;
    DURU_TRY_ASSIGN(parameters[p], eval_metadata_expression(planner, *decl.parameters[p].default_value));
  }
  // The insert fails when the function is already running, which catches indirect recursion too.
  // Since arguments were evaluated before this line, f(f(1)) is allowed: the inner call has
  // finished and removed its name.
  if (!planner.active_functions.insert(name).second) return fail("recursive metadata function");
  if (planner.reached_functions.count(name) == 0) return fail("metadata function declaration not reached");

  // Sets the caller's scopes aside, which hides its local variables from the function body.
  std::vector<MetadataScope> caller_scopes = std::move(planner.scopes);
  planner.scopes.clear();
  // An empty global scope that reads through to the caller's. Assignments land in the new scope
  // and disappear with it. The pointer requires caller_scopes to stay unchanged until the body is
  // done.
  planner.scopes.emplace_back().base = &caller_scopes.front();
  // A second scope for the parameters, so they shadow globals of the same name without replacing
  // them.
  planner.scopes.emplace_back();
  for (std::size_t p = 0; p < decl.parameters.size(); ++p)
    bind_metadata_variable(planner, decl.parameters[p].name, std::move(parameters[p]), false);
  planner.call_path.push_back(call_id);
  const std::size_t caller_unit = planner.division_unit;
  // Divisions inside the body are judged for this call site, starting from the caller's unit.
  planner.division_unit = division_unit_for_call(planner.division, caller_unit, call_id);

  // The result is held and not returned at once, so that the caller's state below is restored
  // after an error as well.
  Result<MetadataValue> result = plan_metadata_statements(planner, decl.body, true);

  planner.division_unit = caller_unit;
  planner.call_path.pop_back();
  // Drops the function's scopes, and with them the pointer into caller_scopes.
  planner.scopes = std::move(caller_scopes);
  planner.active_functions.erase(name);
  return result;
}

// Forgets writes that were not committed. The slots keep their committed values.
void clear_pending(MetadataPlanner& planner) {
  for (PersistentSlot* slot : planner.written) {
    slot->pending.reset();
    slot->has_pending = false;
  }
  planner.written.clear();
}

void commit_pending(MetadataPlanner& planner) {
  for (PersistentSlot* slot : planner.written) {
    slot->committed = slot->pending;
    // Set even when the committed value is unknown, which tells a variable with an unknown value
    // from one that was never committed.
    slot->has_committed = true;
  }
  clear_pending(planner);
}

}  // namespace

const MetadataBinding* MetadataScope::find(std::string_view name) const {
  // The nearest scope in the chain wins. With nested function calls the chain runs through each
  // caller's global scope in turn.
  for (const MetadataScope* scope = this; scope; scope = scope->base)
    if (auto it = scope->bindings.find(name); it != scope->bindings.end()) return &it->second;
  return nullptr;
}

Result<PlannedRequests> run_metadata_planner(const MetadataPlanningInput& input) {
  // Created once for all bars, so the budget covers the entire replay and is not renewed per
  // candle.
  MetadataPlanner planner(input.selection, input.division);
  planner.chart_symbol = input.chart_symbol;
  planner.chart_timeframe = input.chart_timeframe;
  planner.bar_count = input.candles.size();
  planner.budget = input.budget;
  planner.version = input.program.effective_version();
  planner.string_limit = string_length_limit(input.program.version.has_value(), planner.version);
  for (std::size_t k = 0; k < input.candles.size(); ++k) {
    // Ordinary variables do not survive a bar; what must carry over lives in the persistent slots.
    planner.scopes.clear();
    planner.scopes.emplace_back();
    clear_pending(planner);
    planner.loop_control = LoopControl::None;
    planner.candle = &input.candles[k];
    planner.bar_index = k;
    Result<MetadataValue> walked = plan_metadata_statements(planner, input.program.statements, false);
    if (!walked) return std::move(walked).error();
    commit_pending(planner);
  }
  return std::move(planner.found);
}

Status take_metadata_step(MetadataPlanner& planner) {
  // Tested before the decrement, so the budget stops at 0 and a budget of 1 still pays for one
  // step.
  if (planner.budget == 0) return EngineError("metadata planning budget exhausted");
  --planner.budget;
  return {};
}

Status charge_metadata_elements(MetadataPlanner& planner, std::size_t elements) {
  // The division rounds down, so fewer than kMetadataElementsPerStep elements cost nothing beyond
  // the step already taken for the expression.
  const std::uint64_t steps = elements / kMetadataElementsPerStep;
  if (steps > planner.budget) {
    // Emptied so that a later step fails as well, instead of spending what was left over.
    planner.budget = 0;
    return EngineError("metadata planning budget exhausted");
  }
  planner.budget -= steps;
  return {};
}

// The pointer is kept in bindings and in the written list, so the container must not move its
// entries when it grows.
Result<PersistentSlot*> persistent_metadata_slot(MetadataPlanner& planner, DeclarationIdentity identity) {
  auto it = planner.persistent.find(identity);
  if (it != planner.persistent.end()) return &it->second;
  // The limit applies to new declaration sites; those already known are returned above.
  if (planner.persistent.size() >= kMetadataPersistentSites) return EngineError("metadata persistent state limit");
  return &planner.persistent.emplace(std::move(identity), PersistentSlot{}).first->second;
}

MetadataValue lookup_metadata_variable(const MetadataPlanner& planner, std::string_view name) {
  // Searches from the innermost scope outward. A script variable named close therefore hides the
  // candle's close, even when its value is unknown.
  for (auto scope = planner.scopes.rbegin(); scope != planner.scopes.rend(); ++scope)
    if (const MetadataBinding* binding = scope->find(name)) return binding->value;
  if (!planner.candle) return MetadataValue();
  const Candle& c = *planner.candle;
  if (name == "open") return Value::number(c.open);
  if (name == "high") return Value::number(c.high);
  if (name == "low") return Value::number(c.low);
  if (name == "close") return Value::number(c.close);
  if (name == "volume") return Value::number(c.volume);
  if (name == "time") return Value::number(static_cast<double>(c.time));
  if (name == "hl2") return Value::number(price_hl2(c.high, c.low));
  if (name == "hlc3") return Value::number(price_hlc3(c.high, c.low, c.close));
  if (name == "ohlc4") return Value::number(price_ohlc4(c.open, c.high, c.low, c.close));
  if (name == "bar_index") return Value::number(static_cast<double>(planner.bar_index));
  // Known from the first bar on: with 5 candles it is 4 on each of them.
  if (name == "last_bar_index")
    return Value::number(planner.bar_count == 0 ? 0.0 : static_cast<double>(planner.bar_count - 1));
  return MetadataValue();
}

// Declares in the innermost scope or, for a reassignment, writes to the nearest scope that can see
// the name.
void bind_metadata_variable(MetadataPlanner& planner, std::string_view name, MetadataValue value, bool reassign,
                            PersistentSlot* persistent) {
  MetadataScope* target = &planner.scopes.back();
  if (reassign) {
    for (auto scope = planner.scopes.rbegin(); scope != planner.scopes.rend(); ++scope) {
      // find follows base, so inside a function a caller's global is matched at the function's own
      // global scope. That scope becomes the target and the caller's binding stays as it was.
      if (scope->find(name)) {
        target = &*scope;
        break;
      }
    }
  }
  // A variable the target scope holds itself keeps its declaration site; one a function's global scope only
  // reads through to its caller's does not, so a function's := to a global var ends with the call, as in a
  // run.
  if (!persistent)
    if (auto it = target->bindings.find(name); it != target->bindings.end()) persistent = it->second.persistent;
  if (persistent) {
    // Copied here because the value is moved into the binding at the end.
    persistent->pending = value;
    // Lists a slot once per bar however often it is assigned; the last value assigned is the one
    // committed.
    if (!persistent->has_pending) {
      persistent->has_pending = true;
      planner.written.push_back(persistent);
    }
  }
  auto it = target->bindings.find(name);
  if (it == target->bindings.end()) it = target->bindings.emplace(std::string(name), MetadataBinding{}).first;
  // Replaces the binding whole, so the slot found above has to be stored again or later
  // assignments would lose it.
  it->second = MetadataBinding{persistent, std::move(value)};
}

Result<MetadataValue> plan_metadata_block(MetadataPlanner& planner, const std::vector<Statement>& statements,
                                          bool value_flag) {
  planner.scopes.emplace_back();
  // Held until the scope is removed, so an error does not leave the block's scope behind.
  Result<MetadataValue> result = plan_metadata_statements(planner, statements, value_flag);
  planner.scopes.pop_back();
  return result;
}

// The order of the tests matters: inputs and requests are recognised before user functions, and
// user functions before builtins, so a function of the script hides a builtin of the same name.
Result<MetadataValue> evaluate_request_metadata(MetadataPlanner& planner, ExprId call_id, const Expression& callee,
                                                const std::vector<CallArg>& args) {
  const std::optional<std::string> name = callee_name_text(callee);
  if (!name) return fail("unknown metadata callee");
  if (*name == "input" || name->starts_with("input.")) {
    // Stays unknown without its default being evaluated.
    if (*name == "input.source") return MetadataValue();
    const Expression* defval = find_arg_defval(args);
    if (!defval) return fail("missing input default");
    // An input has the value of its default, evaluated in the current scopes.
    return eval_metadata_expression(planner, *defval);
  }
  if (*name == "security" || *name == "request.security") return record_request(planner, args);
  if (*name == "request.security_lower_tf") return fail("dynamic lower-TF metadata is not yet certified");
  const auto& functions = planner.selection().function_overloads;
  if (auto it = functions.find(*name); it != functions.end())
    return call_user_function(planner, call_id, *name, it->second, args);
  return eval_metadata_builtin_call(planner, *name, args);
}

}  // namespace duru
