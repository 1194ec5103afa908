// Input calls.
#include "builtins/input/input_builtins.hpp"

#include "interpreter/evaluator.hpp"
#include "interpreter/strategy_constant_names.hpp"

namespace duru {

namespace {

bool is_strategy_constant_path(std::string_view name) {
  return name == "strategy.long" || name == "strategy.short" || is_strategy_constant_name(name);
}

EngineError missing_default() { return EngineError("input call is missing a default value"); }

// Marks a call node's site as keeping the address of its entry in the input cache.
constexpr char kKeptInputTag = 0;

// The routine of an input call at top level whose default is cached: the entry's value, which never changes
// once stored, read through the address kept in the node's site instead of looking the entry up by slot.
Result<Value> cached_input_routine(Engine&, const BuiltinCall& call) {
  return *static_cast<const Value*>(call.site->state);
}

// Keeps the address of the call's cache entry in its site when the call is at top level, where the site
// serves exactly one slot (the node itself). Entries never move or go away during the run, and every later
// evaluation of the node at top level finds this one, so it is the node's fixed answer there too.
void keep_input_entry(const Engine& engine, const BuiltinCall& call, Value& entry) {
  BuiltinSite* site = call.site;
  if (!site || !engine.frames.empty() || call.slot != call.call_id) return;
  site->state_tag = &kKeptInputTag;
  site->state = &entry;
  site->routine = cached_input_routine;
  site->fixed_answer = &entry;
}

}  // namespace

const Expression* input_default_arg(std::span<const CallArg> args) {
  if (const Expression* named = find_named_arg(args, "defval")) return named;
  return positional_arg(args, 0);
}

bool is_cacheable_input_default(const Expression& x) {
  switch (x.kind()) {
    case ExprKind::NumberLiteral:
    case ExprKind::StringLiteral:  // colour literals included
    case ExprKind::BoolLiteral:
    case ExprKind::NaLiteral:
      return true;
    case ExprKind::Identifier:
      return is_strategy_constant_path(x.as<Identifier>().name);
    case ExprKind::Path: {
      std::string name;
      for (const std::string& segment : x.as<Path>().segments) {
        if (!name.empty()) name += '.';
        name += segment;
      }
      return is_strategy_constant_path(name);
    }
    default:
      return false;
  }
}

Result<Value> builtin_input(Engine& engine, const BuiltinCall& call) {
  InputCache& cache = engine.builtin_states.get<InputCache>();
  if (auto it = cache.values.find(call.slot); it != cache.values.end()) {
    keep_input_entry(engine, call, it->second);
    return it->second;
  }
  const Expression* defval = input_default_arg(call.args);
  if (!defval) return missing_default();
  DURU_TRY_ASSIGN(Value value, eval_expression(engine, *defval));
  if (is_cacheable_input_default(*defval))
    keep_input_entry(engine, call, cache.values.emplace(call.slot, value).first->second);
  return value;
}

Result<Value> builtin_input_source(Engine& engine, const BuiltinCall& call) {
  const Expression* defval = input_default_arg(call.args);
  if (!defval) return missing_default();
  return eval_expression(engine, *defval);
}

void register_input_builtins(BuiltinHandlerTable& table) {
  table.set(HandlerId::builtin_input, builtin_input);
  table.set(HandlerId::builtin_input_source, builtin_input_source);
}

}  // namespace duru
