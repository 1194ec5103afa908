// Requested user-function calls.
#include "requests/requested_user_calls.hpp"

#include <cmath>
#include <string>

#include "analysis/call_binding.hpp"
#include "interpreter/overload_selection.hpp"
#include "interpreter/typed_call_binding.hpp"
#include "requests/requested_call.hpp"
#include "requests/requested_scalar_state.hpp"
#include "requests/requested_statements.hpp"
#include "syntax/chain_operands.hpp"
#include "syntax/text_queries.hpp"

namespace duru {

namespace {

// The engine as the interpreter has it inside the call: the parameters' types, the call's division unit and
// its place in the written call context; undone when the body ends, however it ends.
class RequestedCallScope {
 public:
  // Each push here has its pop in the destructor. The caller's unit is saved in the initializer
  // list, before the body overwrites it.
  RequestedCallScope(Engine& engine, ExprId call_id, TypeScope parameter_types)
      : engine_(engine), saved_unit_(engine.current_unit) {
    engine.type_scope_stack.push_back(std::move(parameter_types));
    // The new unit is looked up from the caller's unit and the call node together, so current_unit
    // must still hold the caller's value when it is read here.
    engine.current_unit = division_unit_for_call(engine.division_analysis, engine.current_unit, call_id);
    engine.written_context_entries.emplace_back(static_cast<std::uint32_t>(engine.frames.size()), call_id);
  }
  // A copy would run the destructor a second time and pop entries that it had not pushed.
  RequestedCallScope(const RequestedCallScope&) = delete;
  RequestedCallScope& operator=(const RequestedCallScope&) = delete;
  ~RequestedCallScope() {
    engine_.current_unit = saved_unit_;
    // The pops take whatever is on top, so anything pushed while the body ran must already be gone
    // by now.
    engine_.type_scope_stack.pop_back();
    engine_.written_context_entries.pop_back();
  }

 private:
  Engine& engine_;
  std::size_t saved_unit_;
};

// Both eval_body and requested_visit_arguments pair this test with the latch test, so a change
// here moves the two decisions together.
bool declares_persistent_state(const std::vector<Statement>& body) {
  for (const Statement& s : body)
    if (declares_persistent_variable(s)) return true;
  return false;
}

// Chooses between scalar state, a refusal and the statement loop. The latch test has to come
// first, because a latch declares var state too and would otherwise be sent to scalar state.
RequestedOutcome eval_body(Engine& engine, const FunctionDecl& definition, const RequestedSeries& context,
                           RequestedScope& callee, unsigned depth) {
  const bool latch = matches_scalar_latch_shape(definition.body);
  if (!latch && declares_persistent_state(definition.body))
    return eval_requested_scalar_state(engine, definition, context, callee, depth);
  // The whole body is checked before its first statement runs, since whether a self-reference can
  // be computed depends on the writes that come after it.
  if (!self_references_read_final_values(definition.body)) return not_handled();
  // An empty body returns this na column. Otherwise each statement replaces it, and the last one's
  // column is the value of the call.
  Column result(context.bars.size(), Value::na());
  for (std::size_t k = 0; k < definition.body.size(); ++k) {
    const Statement* statement = &definition.body[k];
    // The latch's declaration binds its initial value on every bar; the reassignment after it reads only
    // past values and so carries the value from bar to bar through the self-reference rule.
    std::optional<Statement> plain;
    if (latch && k == 0) {
      // The flag is cleared on a copy, as the declaration belongs to the script's tree and is
      // const here. The copy is declared outside this block so that statement still points at a
      // live object when it is evaluated below.
      plain = *statement;
      plain->as<Assign>().is_var = false;
      statement = &*plain;
    }
    DURU_REQUESTED_TRY(result, eval_requested_statement(engine, *statement, context, callee, depth));
  }
  return std::optional<Column>(std::move(result));
}

}  // namespace

RequestedOutcome eval_requested_user_call(Engine& engine, const FunctionDecl& definition, ExprId call_id,
                                          const std::vector<CallArg>& args, const RequestedSeries& context,
                                          const RequestedScope& scope, unsigned depth) {
  // A depth equal to the limit still runs. The depth is handed on unchanged from here to the
  // arguments, the defaults and the body.
  if (depth > kRequestedDepthLimit) return not_handled();
  DURU_TRY_ASSIGN(const ArgumentBinding binding, bind_call_arguments(definition, args, false));
  const std::vector<TypeName> types = bind_method_call(engine, definition, args, std::nullopt, binding);

  const std::size_t parameters = definition.parameters.size();
  std::vector<std::optional<Column>> slots(parameters);
  // Here a counts the written arguments and p is the parameter each one fills. With parameters x
  // and y, the call f(y = 1, x = 2) fills slots[1] first and then slots[0].
  for (std::size_t a = 0; a < binding.argument_count() && a < args.size(); ++a) {
    const std::size_t p = binding.parameter_of(a);
    Column column;
    DURU_REQUESTED_TRY(column, eval_requested_expression(engine, *args[a].value, context, scope, depth));
    // An argument that lands on no parameter has still been evaluated, so its error or refusal
    // ends the call; only its column is dropped.
    if (p < parameters) slots[p] = std::move(column);
  }
  RequestedScope callee;
  TypeScope parameter_types;
  for (std::size_t p = 0; p < parameters; ++p) {
    const Parameter& parameter = definition.parameters[p];
    if (!slots[p]) {
      // A parameter with neither argument nor default is reported as an error, not as a call that
      // is not handled.
      if (!parameter.default_value)
        return EngineError("missing required parameter " + parameter.name + " in " + definition.name);
      Column column;
      // Defaults are evaluated in the caller's scope, like the arguments, so they do not see the
      // parameters bound earlier in this loop.
      DURU_REQUESTED_TRY(column, eval_requested_expression(engine, *parameter.default_value, context, scope, depth));
      slots[p] = std::move(column);
    }
    callee.insert_or_assign(parameter.name, std::move(*slots[p]));
    // A parameter without a known type still gets its column, but no entry in the type scope.
    if (p < types.size() && types[p]) parameter_types.insert_or_assign(parameter.name, *types[p]);
  }
  // This must be a named object: a temporary would restore the engine before the body ran. It is
  // created after the arguments and defaults, so those are evaluated under the caller's types and
  // division unit.
  const RequestedCallScope entered(engine, call_id, std::move(parameter_types));
  return eval_body(engine, definition, context, callee, depth);
}

const std::vector<const FunctionDecl*>* find_requested_global(const Engine& engine, std::string_view name) {
  // The result points into the engine's table, so it is good only as long as that entry stays in
  // place.
  const auto found = engine.user_function_table.find(name);
  return found == engine.user_function_table.end() ? nullptr : &found->second;
}

// Tests each declaration the arguments fit, without choosing the overload that would run; one that
// reaches var state is enough for a yes.
bool requested_visit_arguments(Engine& engine, unsigned depth, const std::vector<const FunctionDecl*>& definitions,
                               const std::vector<CallArg>& args, PersistentStateWalk& walk) {
  for (const FunctionDecl* definition : definitions) {
    if (!bind_call_arguments(*definition, args, false)) continue;
    if (declares_persistent_state(definition->body) && !matches_scalar_latch_shape(definition->body)) return true;
    for (const Statement& s : definition->body)
      if (requested_visit_statement(engine, depth + 1, s, walk)) return true;
    // Defaults count even for parameters that received an argument, so the answer can be yes where
    // this call would not use the default.
    for (const Parameter& parameter : definition->parameters)
      if (parameter.default_value && expr_reaches_persistent_state(engine, *parameter.default_value, depth + 1, walk))
        return true;
  }
  return false;
}

// A form passes when all of its parts pass. For the name n, n[1] + close passes, n + 1 fails at
// the identifier, and n[0] fails at its offset.
bool reads_only_past_values(const Expression& e, std::string_view name) {
  switch (e.kind()) {
    case ExprKind::NumberLiteral:
    case ExprKind::StringLiteral:
    case ExprKind::BoolLiteral:
    case ExprKind::NaLiteral:
    case ExprKind::Path:
      return true;
    case ExprKind::TupleLiteral:
      for (const Expression& element : e.as<TupleLiteral>().elements)
        if (!reads_only_past_values(element, name)) return false;
      return true;
    // The walk does not look into a block's statements, so a block is refused whatever it reads.
    case ExprKind::Block: return false;
    case ExprKind::Identifier: return e.as<Identifier>().name != name;
    case ExprKind::Call: {
      const Call& call = e.as<Call>();
      if (!reads_only_past_values(*call.callee, name)) return false;
      for (const CallArg& arg : call.args)
        if (!reads_only_past_values(*arg.value, name)) return false;
      return true;
    }
    case ExprKind::Member: return reads_only_past_values(*e.as<Member>().object, name);
    case ExprKind::Index: {
      const Index& index = e.as<Index>();
      const Identifier* series = index.base->get_if<Identifier>();
      // This comes before the general rule, because walking into the base of n[1] would meet the
      // plain identifier n and refuse each read of the past.
      if (series && series->name == name) {
        const NumberLiteral* offset = index.offset->get_if<NumberLiteral>();
        // n[2] passes. n[0] is the current bar, n[1.5] is not whole, and n[k] is refused even if k
        // never falls below 1, since its value is not known here.
        return offset && offset->value >= 1 && offset->value == std::trunc(offset->value);
      }
      // With another base both parts count: close[n[1]] passes, while close[n] fails because its
      // offset reads n at the current bar.
      return reads_only_past_values(*index.base, name) && reads_only_past_values(*index.offset, name);
    }
    case ExprKind::Unary: return reads_only_past_values(*e.as<Unary>().operand, name);
    case ExprKind::Conditional:
    case ExprKind::Binary:
      return !any_chain_operand(e, [&](const Expression& operand) { return !reads_only_past_values(operand, name); });
  }
  // Each listed case returns, so only a kind outside the list arrives here, and it gets the
  // cautious answer.
  return false;
}

}  // namespace duru
