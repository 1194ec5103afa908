// Script function and method calls and the builtin receiver methods.
#include "interpreter/user_calls.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "analysis/cacheable_function_body.hpp"
#include "analysis/call_binding.hpp"
#include "analysis/declared_names_scan.hpp"
#include "analysis/tree_predicates.hpp"
#include "analysis/division/division_analysis.hpp"
#include "analysis/qualifiers/overload_analysis.hpp"
#include "interpreter/closed_trade_loop_hooks.hpp"
#include "interpreter/declarations.hpp"
#include "interpreter/dispatcher_builtins.hpp"
#include "interpreter/numeric_call_body.hpp"
#include "interpreter/numeric_call_evaluation.hpp"
#include "interpreter/overload_selection.hpp"
#include "interpreter/static_typing.hpp"
#include "interpreter/tree_walk.hpp"
#include "interpreter/typed_call_binding.hpp"
#include "libraries/linked_names.hpp"
#include "values/coercions.hpp"
#include "values/object_value.hpp"

namespace duru {

namespace {

Result<std::optional<Value>> handled(Result<Value> r) {
  if (!r) return std::move(r).error();
  return std::optional<Value>(std::move(*r));
}

bool is_map_method(std::string_view m) {
  return m == "get" || m == "put" || m == "size" || m == "keys" || m == "copy" || m == "clear" ||
         m == "values" || m == "remove" || m == "put_all" || m == "contains";
}

// Methods of footprint observations read the observation's field of the method's name and never compute a
// substitute from the bar's prices; the arguments are evaluated and dropped.
Result<Value> call_observation_method(Engine& e, const Value& object, std::string_view method,
                                      const std::vector<CallArg>& args) {
  for (const CallArg& a : args) {
    DURU_TRY_ASSIGN(Value v, eval_expression(e, *a.value));
    DURU_TRY(ensure_not_void(v));
  }
  const ObjectData& data = object.object();
  if (const Value* field = data.fields ? data.fields->find(method) : nullptr) return *field;
  return EngineError("genuine " + data.type_name + " observation lacks " + std::string(method) +
                     "; no OHLCV-derived substitute is permitted");
}

// The receiver methods the engine serves itself or through the collection and drawing handlers.
Result<std::optional<Value>> builtin_receiver_method(Engine& e, std::uint32_t slot, ExprId node,
                                                     const MethodCall& m, const Value& receiver,
                                                     const std::vector<CallArg>& args) {
  std::string method = strip_library_prefix(m.name);
  BuiltinCall call(args, slot, node);
  call.arg_count = args.size();
  call.name = method;
  call.text = method;
  call.receiver = &receiver;
  call.target = m.target;
  switch (receiver.kind()) {
    case ValueKind::Array:
      return handled(call_builtin_handler(e, HandlerId::array_method, call));
    case ValueKind::Map:
      if (!is_map_method(method)) return std::optional<Value>();
      return handled(call_builtin_handler(e, HandlerId::map_method, call));
    case ValueKind::Object: {
      const std::string& type = receiver.object().type_name;
      if (e.user_type_table.contains(type)) {
        if (method == "copy") return std::optional<Value>(copy_object(e, receiver));
        return std::optional<Value>();
      }
      if (type == "matrix") return handled(call_builtin_handler(e, HandlerId::matrix_method, call));
      if (type == "footprint" || type == "volume_row")
        return handled(call_observation_method(e, receiver, method, args));
      return std::optional<Value>();
    }
    case ValueKind::VisualHandle:
      return handled(call_builtin_handler(e, HandlerId::call_drawing_method, call));
    default:
      return std::optional<Value>();
  }
}

// The parameter values of a bound call, one per parameter at the end of the argument stack from `base`:
// the receiver first for a method, then the arguments evaluated in the caller's scope, then the defaults
// of the parameters left, also evaluated in the caller's scope (so a default naming another parameter reads
// the caller's variable of that name).
Status bind_argument_values(Engine& e, const FunctionDecl& decl, const std::vector<CallArg>& args,
                            const Value* receiver, const ArgumentBinding& binding, std::size_t base) {
  std::vector<OptValue>& stack = e.calls.script_sites.argument_stack;
  stack.resize(base + decl.parameters.size());
  if (receiver) {
    if (decl.parameters.empty()) return EngineError("method requires a receiver parameter");
    DURU_TRY(ensure_not_void(*receiver));
    stack[base] = *receiver;
  }
  for (std::size_t i = 0; i < args.size() && i < binding.argument_count(); ++i) {
    DURU_TRY_ASSIGN(Value v, eval_expression(e, *args[i].value));
    DURU_TRY(ensure_not_void(v));
    stack[base + binding.parameter_of(i)] = std::move(v);
  }
  for (std::size_t p = 0; p < decl.parameters.size(); ++p) {
    if (stack[base + p].has_value()) continue;
    const Parameter& param = decl.parameters[p];
    if (!param.default_value) return EngineError("missing required parameter " + param.name + " in " + decl.name);
    DURU_TRY_ASSIGN(Value v, eval_expression(e, *param.default_value));
    DURU_TRY(ensure_not_void(v));
    stack[base + p] = std::move(v);
  }
  return {};
}

// bind_argument_values for a binding that gives every parameter its argument in written order (after the
// receiver of a method): the values are pushed onto the argument stack as they are evaluated.
Status push_positional_arguments(Engine& e, const std::vector<CallArg>& args, const Value* receiver) {
  std::vector<OptValue>& stack = e.calls.script_sites.argument_stack;
  if (receiver) {
    DURU_TRY(ensure_not_void(*receiver));
    stack.emplace_back(*receiver);
  }
  for (const CallArg& a : args) {
    Result<Value> v = eval_expression(e, *a.value);
    if (!v) return std::move(v).error();
    DURU_TRY(ensure_not_void(*v));
    stack.emplace_back(std::move(*v));
  }
  return {};
}

// Whether a binding gives every parameter its argument in written order, after the receiver of a method.
bool binds_positionally(const FunctionDecl& decl, const std::vector<CallArg>& args,
                        const ArgumentBinding& binding, bool method) {
  if (method && decl.parameters.empty()) return false;  // bind_argument_values gives the error
  return binding.sequential && binding.first == (method ? 1u : 0u) && binding.end == decl.parameters.size() &&
         args.size() == binding.argument_count();
}

// Binds a settled site's call: the site's binding, positional or general.
Status bind_settled_arguments(Engine& e, const ScriptCallSite& site, const std::vector<CallArg>& args,
                              const Value* receiver, std::size_t base) {
  if (site.positional && site.method == (receiver != nullptr))
    return push_positional_arguments(e, args, receiver);
  return bind_argument_values(e, *site.decl, args, receiver, site.binding, base);
}

// A call's stretch of the argument stack, from the stack's end at the call's start; dropped when the call
// ends, however it ends.
class ArgumentStretch {
 public:
  explicit ArgumentStretch(Engine& e)
      : stack_(e.calls.script_sites.argument_stack), base_(stack_.size()) {}
  ArgumentStretch(const ArgumentStretch&) = delete;
  ArgumentStretch& operator=(const ArgumentStretch&) = delete;
  ~ArgumentStretch() {
    while (stack_.size() > base_) stack_.pop_back();
  }
  std::size_t base() const { return base_; }

 private:
  std::vector<OptValue>& stack_;
  std::size_t base_;
};

const DeclInfo& decl_info(Engine& e, const FunctionDecl& decl) {
  auto [it, inserted] = e.calls.decl_info.try_emplace(&decl);
  if (inserted)
    for (const Parameter& p : decl.parameters) it->second.params.push_back(e.names.intern(p.name));
  return it->second;
}

// local_part_of for a name not classified yet.
[[gnu::noinline]] NameId classify_local_part(Engine& e, NameId n) {
  auto& parts = e.calls.local_parts;
  if (n >= parts.size()) parts.resize(static_cast<std::size_t>(n) + 1, CallTables::kUnclassified);
  std::string_view text = e.names.text(n);
  NameId part = kNoName;
  if (is_scoped_name(text)) part = e.names.intern(text.substr(text.find('_', 12) + 1));
  parts[n] = part;
  return part;
}

// The local part of a scoped name ("x" of "__user_call_12_x"), or kNoName for a name of any other form;
// worked out once per name.
inline NameId local_part_of(Engine& e, NameId n) {
  const auto& parts = e.calls.local_parts;
  if (n < parts.size() && parts[n] != CallTables::kUnclassified) [[likely]]
    return parts[n];
  return classify_local_part(e, n);
}

inline bool has_flag(const std::vector<std::uint8_t>& flags, NameId n) {
  return n < flags.size() && flags[n];
}

// Whether a name the callee's scope holds at the end of a call stays in the caller's: every name that is no
// local of a call, and the locals declared var or whose history is recorded.
inline bool outlives_call(Engine& e, NameId n) {
  const NameId local = local_part_of(e, n);
  return local == kNoName || has_flag(e.var_names, n) || e.store.is_history_name(local);
}

// Works out the site's frame for `decl`: the slot's scope record, with each parameter's scoped name made
// and remembered there on first use.
void prepare_frame(Engine& e, ScriptCallSite& site, std::uint32_t slot, const FunctionDecl& decl) {
  const DeclInfo& info = decl_info(e, decl);
  ScopeRecord& record = scope_record(e, slot);
  site.scoped_parameters.clear();
  for (std::size_t i = 0; i < info.params.size(); ++i) {
    NameId scoped = record.local_names.find(info.params[i]);
    if (scoped == kNoName) {
      scoped = e.names.intern(record.prefix + decl.parameters[i].name);
      record.local_names.set(info.params[i], scoped);
    }
    site.scoped_parameters.push_back(scoped);
  }
  site.scope = &record;
  site.valued_from = last_valued_statement(decl.body);
  site.frame_decl = &decl;
}

// The parameter types as kept texts, for a site that settles with them.
std::vector<const std::string*> kept_type_texts(Engine& e, const std::vector<TypeName>& types) {
  std::vector<const std::string*> texts;
  texts.reserve(types.size());
  for (const TypeName& t : types)
    texts.push_back(t ? &*e.calls.script_sites.type_texts.insert(*t).first : nullptr);
  return texts;
}

// One running call: the callee's frame and scope from entry to exit. `finish` ends a call whose body
// succeeded, keeping the names that outlive it in the caller's scope; any other way out drops the callee's
// scope unmerged, so the caller's scope, the frame stack and the division unit are as they were before the
// call, whatever failed.
class UserCallScope {
 public:
  UserCallScope(Engine& e, ScopeRecord& record, std::uint32_t slot, ExprId node)
      : e_(e), saved_unit_(e.current_unit) {
    e.saved_scopes.enter(e.store.variables);
    e.frames.push_back(CallFrame{&record, slot, node});
  }
  UserCallScope(const UserCallScope&) = delete;
  UserCallScope& operator=(const UserCallScope&) = delete;

  ~UserCallScope() {
    if (!finished_) [[unlikely]]
      abandon();
  }

  [[gnu::always_inline]] void finish() {
    finished_ = true;
    VariableScope& callee = e_.store.variables;
    VariableScope& caller = e_.saved_scopes.back();
    const auto keep = [&](NameId n, OptValue& entry) __attribute__((always_inline)) {
      if (outlives_call(e_, n)) caller.set(n, std::move(*entry));
      entry.reset();
    };
    callee.drain(
        [&](OptValue* entries, NameId end) {
          for (NameId n = 0; n < end; ++n)
            if (entries[n].has_value()) keep(n, entries[n]);
        },
        keep);
    restore();
  }

 private:
  [[gnu::noinline]] void abandon() {
    finished_ = true;
    e_.store.variables.clear();
    restore();
  }
  void restore() {
    e_.saved_scopes.leave(e_.store.variables);
    e_.frames.pop_back();
    e_.current_unit = saved_unit_;
  }

  Engine& e_;
  std::size_t saved_unit_;
  bool finished_ = false;
};

// The parameters' static types for one call: a settled site's kept texts, or the types bound for this call.
struct ParameterTypes {
  const std::vector<const std::string*>* kept = nullptr;
  const std::vector<TypeName>* bound = nullptr;
};

// A bound call as run_call takes it: its slot and node, the declaration, where its parameter values start
// on the argument stack, their types, whether the body runs under its own division unit, and for a method
// where the first parameter's value at the end of the body goes (for the write-back).
struct BoundCall {
  std::uint32_t slot;
  ExprId node;
  const FunctionDecl* decl;
  std::size_t values_base;
  ParameterTypes types;
  bool own_division_unit;
  OptValue* receiver_after;
};

[[gnu::cold, gnu::noinline]] EngineError nested_too_deep(const FunctionDecl& decl) {
  return EngineError("script function calls nested more than " + std::to_string(kMaxScriptCallDepth) +
                     " deep: " + decl.name);
}

// The division unit the body of the site's call runs under, from the current unit.
std::size_t callee_division_unit(Engine& e, ScriptCallSite& site, ExprId node) {
  if (!site.unit_known || site.unit_from != e.current_unit) [[unlikely]] {
    site.unit = division_unit_for_call(e.division_analysis, e.current_unit, node);
    site.unit_from = e.current_unit;
    site.unit_known = true;
  }
  return site.unit;
}

// Runs a bound call: frame and scope, the parameters as locals, the body; leaves the body's value in
// `value`.
Status run_call(Engine& e, ScriptCallSite& site, const BoundCall& call, Value& value) {
  const FunctionDecl& decl = *call.decl;
  if (e.frames.size() >= kMaxScriptCallDepth) [[unlikely]]
    return nested_too_deep(decl);
  if (site.frame_decl != &decl) [[unlikely]]
    prepare_frame(e, site, call.slot, decl);
  const std::size_t callee_unit = call.own_division_unit ? callee_division_unit(e, site, call.node) : 0;
  UserCallScope scope(e, *site.scope, call.slot, call.node);
  OptValue* values = e.calls.script_sites.argument_stack.data() + call.values_base;
  const std::size_t count = site.scoped_parameters.size();
  const ParameterTypes& types = call.types;
  for (std::size_t i = 0; i < count; ++i) {
    const NameId scoped = site.scoped_parameters[i];
    if (types.kept) {
      if (i < types.kept->size() && (*types.kept)[i]) record_cached_type(e, scoped, (*types.kept)[i]);
    } else if (i < types.bound->size() && (*types.bound)[i]) {
      set_variable_type(e, scoped, &*(*types.bound)[i]);
    }
    e.store.variables.set(scoped, std::move(*values[i]));
  }
  if (call.own_division_unit) e.current_unit = callee_unit;
  value = Value::na();
  // The body's value is the last value a statement leaves; a statement before one that always leaves a value
  // runs without working its own out.
  const std::size_t valued_from = site.valued_from;
  const std::size_t statements = decl.body.size();
  for (std::size_t i = 0; i < statements; ++i) {
    const Statement& s = decl.body[i];
    if (i < valued_from) {
      DURU_TRY(e.services->exec_block_statement(e, s));
      continue;
    }
    Result<OptValue> v = e.services->exec_block_value(e, s);
    if (!v) return std::move(v).error();
    if (v->has_value()) value = std::move(**v);
  }
  if (call.receiver_after && count > 0)
    if (const Value* v = e.store.variables.find(site.scoped_parameters[0])) *call.receiver_after = *v;
  scope.finish();
  return {};
}

// Works out the settled site's body on numbers for its declaration.
[[gnu::noinline]] void prepare_numeric_body(Engine& e, ScriptCallSite& site, const FunctionDecl& decl) {
  compile_numeric_call_body(e, decl, decl_info(e, decl).params, site.numeric);
  site.numeric_decl = &decl;
}

// A settled call whose body works out on numbers, with its parameter values in `values`: the body's value
// in `value`, and the parameters' types written as run_call writes them. False, with nothing changed, when
// the call is to run its frame: the body met something but numbers, the frame is not worked out for the
// declaration yet, the calls are nested too deep (run_call fails them), or a parameter outlives the call in
// the caller's scope.
bool run_numeric_call(Engine& e, ScriptCallSite& site, ExprId node, const OptValue* values, Value& value) {
  if (site.frame_decl != site.decl || e.frames.size() >= kMaxScriptCallDepth) [[unlikely]]
    return false;
  const std::size_t count = site.scoped_parameters.size();
  for (std::size_t i = 0; i < count; ++i)
    if (outlives_call(e, site.scoped_parameters[i])) [[unlikely]]
      return false;
  const NumericCallBody::Node& root = site.numeric.nodes.back();
  double d;
  if (site.numeric.nodes.size() == 1 && root.kind == NumericCallBody::Node::Kind::Parameter) {
    const Value& v = *values[root.left];
    d = v.is_number() ? v.as_number() : std::numeric_limits<double>::quiet_NaN();
  } else {
    const std::size_t unit = site.numeric.divides ? callee_division_unit(e, site, node) : 0;
    d = numeric_call_value(e, site.numeric, values, unit);
  }
  if (std::isnan(d)) [[unlikely]]
    return false;
  const std::vector<const std::string*>& types = site.parameter_types;
  for (std::size_t i = 0; i < count && i < types.size(); ++i)
    if (types[i]) record_cached_type(e, site.scoped_parameters[i], types[i]);
  // A parameter as the whole body is read as the tree walk reads it: its value copied.
  if (root.kind == NumericCallBody::Node::Kind::Parameter)
    value = *values[root.left];
  else
    value = Value::number(d);
  return true;
}

bool takes_qualifier_keywords(const Overloads& overloads) {
  for (const FunctionDecl* d : overloads)
    for (const Parameter& p : d->parameters)
      if (p.qualifier && (*p.qualifier == "simple" || *p.qualifier == "const" || *p.qualifier == "input"))
        return true;
  return false;
}

// Whether the function called at the slot may return its kept result while no trade closes: decided at the
// slot's first call and kept for the run.
bool memoisable_site(Engine& e, std::uint32_t slot, const FunctionDecl& decl) {
  auto& verdicts = e.calls.memo_verdicts;
  if (slot >= verdicts.size()) verdicts.resize(static_cast<std::size_t>(slot) + 1, -1);
  if (verdicts[slot] < 0) {
    NameSet known;
    bool reads_closed_trades = false;
    verdicts[slot] = is_cacheable_function_body(decl.body, known, reads_closed_trades) ? 1 : 0;
  }
  return verdicts[slot] == 1;
}

// The emulator's number of closed trades; without an emulator there are none.
std::uint64_t closed_trade_count(const Engine& e) {
  return e.closed_trade_loops ? e.closed_trade_loops->closed_trade_count(e) : 0;
}

const MemoEntry* find_user_call_result(const Engine& e, std::uint32_t slot) {
  const auto& results = e.calls.memo_results;
  return slot < results.size() && results[slot] ? &*results[slot] : nullptr;
}

void store_user_call_result(Engine& e, std::uint32_t slot, std::uint64_t closed_trades, const Value& value) {
  auto& results = e.calls.memo_results;
  if (slot >= results.size()) results.resize(static_cast<std::size_t>(slot) + 1);
  results[slot] = MemoEntry{closed_trades, value};
}

const NameSet& declared_names(Engine& e) {
  std::optional<NameSet>& names = e.calls.script_sites.declared_names;
  if (!names) {
    names.emplace();
    NameSet non_constant;
    scan_declared_names(e.program.statements, *names, non_constant, e.program.color_literal_ids);
    if (e.unpruned_program)
      scan_declared_names(e.unpruned_program->statements, *names, non_constant,
                          e.unpruned_program->color_literal_ids);
  }
  return *names;
}

// script_call_site for a slot without a site for the node yet.
[[gnu::noinline]] ScriptCallSite& new_script_call_site(Engine& e, std::uint32_t slot, ExprId node) {
  auto& sites = e.calls.script_sites.by_slot;
  if (slot >= sites.size()) sites.resize(static_cast<std::size_t>(slot) + 1);
  sites[slot] = std::make_unique<ScriptCallSite>();
  sites[slot]->node = node;
  return *sites[slot];
}

// The slot's call site; a slot met again under another call node starts over.
ScriptCallSite& script_call_site(Engine& e, std::uint32_t slot, ExprId node) {
  auto& sites = e.calls.script_sites.by_slot;
  if (slot < sites.size() && sites[slot] && sites[slot]->node == node) [[likely]]
    return *sites[slot];
  return new_script_call_site(e, slot, node);
}

// Whether a call of `name` that chose `decl` chooses it again on every call with the same binding and
// parameter types: the choice reads no written qualifiers (they follow the running frames), and the
// arguments and the parameters' defaults type the same whenever they are typed.
bool settles_once(Engine& e, std::string_view name, const std::vector<CallArg>& args,
                  const FunctionDecl& decl) {
  auto found = e.user_function_table.find(name);
  if (found == e.user_function_table.end()) return false;
  if (found->second.size() >= 2 && takes_qualifier_keywords(found->second)) return false;
  const NameSet& declared = declared_names(e);
  for (const CallArg& a : args)
    if (!type_is_fixed(e, *a.value, declared)) return false;
  for (const Parameter& p : decl.parameters)
    if (p.default_value && !type_is_fixed(e, *p.default_value, declared)) return false;
  return true;
}

// A method's result; a copied receiver read from a variable gets the method's last value of its first
// parameter (arrays, maps and objects are shared, so they are not written back).
Result<std::optional<Value>> write_back_receiver(Engine& e, const MethodCall& m, const Value& receiver,
                                                 Value value, OptValue receiver_after) {
  bool shared =
      receiver.is(ValueKind::Array) || receiver.is(ValueKind::Map) || receiver.is(ValueKind::Object);
  if (receiver_after.has_value() && m.target && !m.target->empty() && !shared) {
    AssignTarget target{*m.target};
    DURU_TRY(assign_target(e, target, std::move(*receiver_after)));
  }
  return std::optional<Value>(std::move(value));
}

// Settles the site on the choice its first call made, when that choice holds for every call.
void settle_site(Engine& e, ScriptCallSite& site, std::string_view callee, const std::vector<CallArg>& args,
                 const FunctionDecl& decl, const ArgumentBinding& binding, const std::vector<TypeName>& types,
                 const TypeName& receiver_type, bool method) {
  if (site.state != ScriptCallSite::State::undecided || !e.type_scope_stack.empty()) return;
  site.state =
      settles_once(e, callee, args, decl) ? ScriptCallSite::State::settled : ScriptCallSite::State::per_call;
  site.decl = &decl;
  site.receiver_type = receiver_type;
  site.binding = binding;
  site.positional = binds_positionally(decl, args, binding, method);
  site.method = method;
  site.memo_candidate = args.empty() && decl.parameters.empty();
  site.parameter_types = kept_type_texts(e, types);
}

}  // namespace

Result<std::optional<Value>> call_user_function(Engine& e, std::uint32_t slot, ExprId node,
                                                const MethodCall& m, const Value& receiver,
                                                const std::vector<CallArg>& args) {
  DURU_TRY(ensure_not_void(receiver));
  ScriptCallSite& site = script_call_site(e, slot, node);
  Value value;
  OptValue receiver_after;
  if (site.state == ScriptCallSite::State::settled && site.receiver_type == m.receiver_type &&
      e.type_scope_stack.empty()) {
    ArgumentStretch values(e);
    DURU_TRY(bind_settled_arguments(e, site, args, &receiver, values.base()));
    const BoundCall call{slot, node, site.decl, values.base(), ParameterTypes{&site.parameter_types},
                         false, &receiver_after};
    DURU_TRY(run_call(e, site, call, value));
    return write_back_receiver(e, m, receiver, std::move(value), std::move(receiver_after));
  }
  std::string_view callee = m.name;
  const Overloads* overloads = m.methods;
  std::optional<std::string> sibling;
  if (m.receiver_type) {
    sibling = library_sibling_name(*m.receiver_type, m.name);
    if (sibling) {
      auto found = e.user_function_table.find(*sibling);
      bool exported_method = false;
      if (found != e.user_function_table.end())
        for (const FunctionDecl* d : found->second) exported_method |= d->is_method && d->exported;
      if (exported_method) {
        callee = *sibling;
        overloads = &found->second;
      }
    }
  }
  if (!overloads) return builtin_receiver_method(e, slot, node, m, receiver, args);

  std::vector<TypeName> arg_types;
  arg_types.reserve(args.size());
  for (const CallArg& a : args) arg_types.push_back(e.services->infer_type_fresh(e, *a.value));
  std::optional<WrittenQualifier> receiver_qualifier;
  if (overloads->size() >= 2 && takes_qualifier_keywords(*overloads)) {
    DURU_TRY_ASSIGN(WrittenCallContext context, current_written_call_context(e));
    DURU_TRY_ASSIGN(WrittenQualifier q, lookup_receiver_qualifier(init_overload_analysis(e), context, node));
    receiver_qualifier = q;
  }
  TypeName receiver_type = m.receiver_type;
  DURU_TRY_ASSIGN(const FunctionDecl* decl,
                  select_user_overload(e, callee, args, arg_types, std::optional<TypeName>(receiver_type),
                                       receiver_qualifier));
  if (!decl) return builtin_receiver_method(e, slot, node, m, receiver, args);
  DURU_TRY_ASSIGN(ArgumentBinding binding, bind_call_arguments(*decl, args, true));
  std::vector<TypeName> types =
      bind_method_call(e, *decl, args, std::optional<TypeName>(receiver_type), binding);
  settle_site(e, site, callee, args, *decl, binding, types, m.receiver_type, true);
  ArgumentStretch values(e);
  DURU_TRY(bind_argument_values(e, *decl, args, &receiver, binding, values.base()));
  const BoundCall call{slot, node, decl, values.base(), ParameterTypes{nullptr, &types},
                       false, &receiver_after};
  DURU_TRY(run_call(e, site, call, value));
  return write_back_receiver(e, m, receiver, std::move(value), std::move(receiver_after));
}

namespace {

// call_script_function of every call but those a settled site works out on numbers.
[[gnu::noinline]] Result<Value> call_with_frame(Engine& e, ScriptCallSite& site, const CallPlan& plan,
                                                const Call& c, ExprId node, std::uint32_t slot) {
  Value value;
  if (site.state == ScriptCallSite::State::settled && e.type_scope_stack.empty()) [[likely]] {
    const FunctionDecl* decl = site.decl;
    const bool memo = site.memo_candidate && memoisable_site(e, slot, *decl);
    std::uint64_t closed = 0;
    if (memo) {
      closed = closed_trade_count(e);
      if (const MemoEntry* kept = find_user_call_result(e, slot); kept && kept->closed_trades == closed)
        return kept->value;
    }
    if (!memo && site.positional && !site.method && site.numeric_decl != decl)
      prepare_numeric_body(e, site, *decl);
    ArgumentStretch values(e);
    DURU_TRY(bind_settled_arguments(e, site, c.args, nullptr, values.base()));
    const BoundCall call{slot, node, decl, values.base(), ParameterTypes{&site.parameter_types},
                         true, nullptr};
    DURU_TRY(run_call(e, site, call, value));
    if (memo) store_user_call_result(e, slot, closed, value);
    return value;
  }
  DURU_TRY_ASSIGN(const FunctionDecl* decl, resolve_user_function(e, plan.name, c.args, std::nullopt));
  if (!decl) return EngineError("no matching overload of " + plan.name);
  const bool memo = c.args.empty() && decl->parameters.empty() && memoisable_site(e, slot, *decl);
  std::uint64_t closed = 0;
  if (memo) {
    closed = closed_trade_count(e);
    if (const MemoEntry* kept = find_user_call_result(e, slot); kept && kept->closed_trades == closed)
      return kept->value;
  }
  DURU_TRY_ASSIGN(ArgumentBinding binding, bind_call_arguments(*decl, c.args, false));
  std::vector<TypeName> types = bind_method_call(e, *decl, c.args, std::nullopt, binding);
  settle_site(e, site, plan.name, c.args, *decl, binding, types, std::nullopt, false);
  if (site.state == ScriptCallSite::State::settled && site.decl == decl && !memo && site.positional &&
      !site.method && site.numeric_decl != decl)
    prepare_numeric_body(e, site, *decl);
  ArgumentStretch values(e);
  DURU_TRY(bind_argument_values(e, *decl, c.args, nullptr, binding, values.base()));
  const BoundCall call{slot, node, decl, values.base(), ParameterTypes{nullptr, &types}, true, nullptr};
  DURU_TRY(run_call(e, site, call, value));
  if (memo) store_user_call_result(e, slot, closed, value);
  return value;
}

// A settled site's call whose body did not work out on numbers, with its parameter values `args`: the
// frame's way, with the values on the argument stack as binding them would have left them.
[[gnu::noinline]] Result<Value> run_settled_call(Engine& e, ScriptCallSite& site, std::uint32_t slot,
                                                 ExprId node, OptValue* args, std::size_t count) {
  ArgumentStretch values(e);
  std::vector<OptValue>& stack = e.calls.script_sites.argument_stack;
  for (std::size_t i = 0; i < count; ++i) stack.emplace_back(std::move(args[i]));
  Value value;
  const BoundCall call{slot, node, site.decl, values.base(), ParameterTypes{&site.parameter_types}, true,
                       nullptr};
  DURU_TRY(run_call(e, site, call, value));
  return value;
}

// The most arguments a call that tries its body on numbers keeps in place.
constexpr std::size_t kNumericCallArguments = 4;

}  // namespace

Result<Value> call_script_function(Engine& e, const CallPlan& plan, const Call& c, ExprId node,
                                   std::uint32_t slot) {
  ScriptCallSite& site = script_call_site(e, slot, node);
  // A site settled with its body on numbers binds its arguments in written order; they are evaluated as
  // push_positional_arguments evaluates them, into place.
  const std::size_t count = c.args.size();
  if (site.numeric.usable && site.state == ScriptCallSite::State::settled && site.numeric_decl == site.decl &&
      count <= kNumericCallArguments && e.type_scope_stack.empty()) [[likely]] {
    OptValue args[kNumericCallArguments];
    for (std::size_t i = 0; i < count; ++i) {
      Result<Value> v = eval_expression(e, *c.args[i].value);
      if (!v) return std::move(v).error();
      DURU_TRY(ensure_not_void(*v));
      args[i] = std::move(*v);
    }
    Value value;
    if (run_numeric_call(e, site, node, args, value)) [[likely]]
      return value;
    return run_settled_call(e, site, slot, node, args, count);
  }
  return call_with_frame(e, site, plan, c, node, slot);
}

}  // namespace duru
