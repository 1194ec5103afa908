// Array construction, the function and method forms, and array.set.
#include "collections/array_entries.hpp"

#include <cmath>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "collections/array_access.hpp"
#include "collections/array_methods.hpp"
#include "interpreter/argument_eval.hpp"
#include "interpreter/chain_nodes.hpp"
#include "interpreter/evaluator.hpp"
#include "support/saturating_cast.hpp"
#include "values/array_value.hpp"
#include "values/coercions.hpp"
#include "values/value_text.hpp"

namespace duru {

namespace {

// The first match wins if a name is given twice.
const Expression* named_arg(std::span<const CallArg> args, std::string_view name) {
  for (const CallArg& a : args)
    if (a.is_named() && *a.name == name) return a.value.get();
  return nullptr;
}

// Skips named arguments wherever they stand, so it also finds a positional argument written after
// them.
const Expression* first_positional(std::span<const CallArg> args) {
  for (const CallArg& a : args)
    if (!a.is_named()) return a.value.get();
  return nullptr;
}

// A NaN or negative size gives an empty array. A huge size saturates, and the vector then throws
// length_error or bad_alloc; both become an ordinary error that the caller can pass on.
Result<Value> filled_array(double size, Value initial) {
  std::uint64_t count = std::isnan(size) || size < 0 ? 0 : saturating_to_u64(size);
  std::vector<Value> items;
  try {
    items.assign(static_cast<std::size_t>(count), std::move(initial));
  } catch (const std::length_error&) {
    return EngineError("array.new: size " + std::to_string(count) + " cannot be held in memory");
  } catch (const std::bad_alloc&) {
    return EngineError("array.new: size " + std::to_string(count) + " cannot be held in memory");
  }
  return make_array_value(std::move(items));
}

// --- the in-place add ---------------------------------------------------------------------------------

// The value of a numeric operand without building Values: a number, na (nullopt inside), not applicable
// (outer nullopt) or an error.
using Folded = std::optional<Result<std::optional<double>>>;

// Handles literals, identifiers, negation and arithmetic on these. Anything else, a call included,
// gives up with an outer nullopt, so the general path can evaluate the whole expression afterwards
// without running a call twice.
Folded fold_numeric_operand(Engine& e, const Expression& x) {
  using R = Result<std::optional<double>>;
  switch (x.kind()) {
    case ExprKind::NumberLiteral:
      return R(std::optional<double>(x.as<NumberLiteral>().value));
    case ExprKind::NaLiteral:
      return R(std::optional<double>());
    case ExprKind::Identifier: {
      Result<Value> v = eval_expression(e, x);
      if (!v) return R(std::move(v).error());
      if (v->is_number()) return R(std::optional<double>(v->as_number()));
      if (v->is_bool()) return R(std::optional<double>(v->as_bool() ? 1.0 : 0.0));
      if (v->is_na()) return R(std::optional<double>());
      // A string or another kind is left to the general path, where Add may mean something other
      // than a numeric sum.
      return std::nullopt;
    }
    case ExprKind::Unary: {
      const Unary& u = x.as<Unary>();
      if (u.op != UnaryOp::Neg) return std::nullopt;
      Folded operand = fold_numeric_operand(e, *u.operand);
      // Not applicable, an error and na pass through unchanged; only a number is negated.
      if (!operand || !*operand || !**operand) return operand;
      return R(std::optional<double>(-***operand));
    }
    case ExprKind::Binary: {
      // An operator chain is folded in a loop from its first operand up.
      ChainNodes links;  // outermost first
      const Expression* operand = &x;
      for (; operand->is<Binary>(); operand = operand->as<Binary>().left.get()) {
        // Relies on the order of BinaryOp: the arithmetic operators come first and Mod is the last
        // of them. An operator added before Mod would land in the default case below and be
        // computed as a remainder.
        if (operand->as<Binary>().op > BinaryOp::Mod) return std::nullopt;
        links.push(operand);
      }
      Folded left = fold_numeric_operand(e, *operand);
      // The links were pushed from the outside in, so walking back from the end applies them in
      // written order: 10 - 4 + 3 goes from 10 to 6 to 9.
      for (std::size_t i = links.size(); i-- > 0;) {
        if (!left || !*left) return left;
        const Expression& link = links[i];
        const Binary& b = link.as<Binary>();
        // The right side is folded even when the left is already na, so an error or an operand
        // that cannot be folded there is still noticed.
        Folded right = fold_numeric_operand(e, *b.right);
        if (!right || !*right) return right;
        // Na on either side makes this link na, but the loop goes on so that the remaining
        // operands are still looked at.
        if (!**left || !**right) {
          left = R(std::optional<double>());
          continue;
        }
        const double l = ***left, r = ***right;
        switch (b.op) {
          case BinaryOp::Add:
            left = R(std::optional<double>(l + r));
            break;
          case BinaryOp::Sub:
            left = R(std::optional<double>(l - r));
            break;
          case BinaryOp::Mul:
            left = R(std::optional<double>(l * r));
            break;
          case BinaryOp::Div: {
            const double q = l / r;
            // Whether a division is an integer one is looked up by unit and node, not judged from
            // the operands. For a listed division 7 / 2 gives 3 and -7 / 2 gives -3; elsewhere 7 /
            // 2 gives 3.5.
            left = R(std::optional<double>(e.integer_divisions.contains(e.current_unit, link.id) ? std::trunc(q) : q));
            break;
          }
          default:
            left = R(std::optional<double>(std::fmod(l, r)));
            break;
        }
      }
      return left;
    }
    default:
      return std::nullopt;
  }
}

// The stored array of the name: the variable table, then the scopes of the active calls from the innermost
// outward (entries of other kinds passed over), then the kept containers.
const Value* lookup_array_variable(const Engine& e, NameId name) {
  if (const Value* v = e.store.variables.find(name); v && v->is(ValueKind::Array)) return v;
  for (auto it = e.saved_scopes.rbegin(); it != e.saved_scopes.rend(); ++it)
    if (const Value* v = it->find(name); v && v->is(ValueKind::Array)) return v;
  const Value* kept = e.store.kept_containers.find(name);
  return kept && kept->is(ValueKind::Array) ? kept : nullptr;
}

// A call plan, when there is one, decides by the handler the call resolves to, so the spelling is
// compared only for a call without a plan.
bool is_array_get_call(const Engine& e, const Expression& x) {
  if (!x.is<Call>()) return false;
  const CallPlan* plan = e.calls.plan_of(x.id);
  if (plan) return plan->route == CallRoute::Target && plan->target.kind == NameTarget::Kind::Builtin &&
                   plan->target.match.handler == HandlerId::builtin_array_get;
  const Expression& callee = *x.as<Call>().callee;
  const Path* path = callee.get_if<Path>();
  return path && path->segments.size() == 2 && path->segments[0] == "array" && path->segments[1] == "get";
}

// Two positions that read the same element: the same identifier, or number literals that lie within 1e-12 of
// each other and truncate to the same position.
bool same_position(const Engine& e, const Expression& a, const Expression& b) {
  // Identifiers match by name and not by value. Any other pair, even i + 1 against i + 1, counts
  // as different and leaves the work to the general path.
  if (a.is<Identifier>() && b.is<Identifier>()) return e.nodes.name_of(a.id) == e.nodes.name_of(b.id);
  if (a.is<NumberLiteral>() && b.is<NumberLiteral>()) {
    const double x = a.as<NumberLiteral>().value, y = b.as<NumberLiteral>().value;
    // Closeness alone is not enough: 0.9999999999999 and 1 differ by about 1e-13 but truncate to
    // positions 0 and 1.
    return std::fabs(x - y) <= 1e-12 && saturating_to_i64(x) == saturating_to_i64(y);
  }
  return false;
}

// Adds to the element by its kind: true plus 2 becomes the number 3, Na stays Na, and a string
// gets the text of the number appended.
Status add_to_element(Value& element, std::optional<double> delta) {
  // An na operand is handled before the kind is looked at, so it turns even a string element into
  // Na.
  if (!delta) {
    element = Value::na();
    return {};
  }
  switch (element.kind()) {
    case ValueKind::Number:
      element = Value::number(element.as_number() + *delta);
      return {};
    case ValueKind::Bool:
      element = Value::number((element.as_bool() ? 1.0 : 0.0) + *delta);
      return {};
    case ValueKind::Na:
      return {};
    case ValueKind::String: {
      DURU_TRY_ASSIGN(std::string text, value_to_string(Value::number(*delta)));
      element = Value::string(std::string(element.as_text()) + text);
      return {};
    }
    default: {
      DURU_TRY_ASSIGN(double d, to_number(element));
      element = Value::number(d + *delta);
      return {};
    }
  }
}

}  // namespace

// Recognizes array.set(a, i, array.get(a, i) + x) and changes the element directly, without
// evaluating the get call. The shape is checked before anything is evaluated, and NotHandled tells
// the caller to evaluate all three arguments itself.
Result<InPlaceAdd> array_set_add_in_place(Engine& e, const Expression& array_name, const Expression& index,
                                          const Expression& value) {
  const Binary* sum = value.get_if<Binary>();
  if (!sum || sum->op != BinaryOp::Add || !is_array_get_call(e, *sum->left)) return InPlaceAdd::NotHandled;
  const std::vector<CallArg>& get_args = sum->left->as<Call>().args;
  if (get_args.size() < 2 || get_args[0].is_named() || get_args[1].is_named()) return InPlaceAdd::NotHandled;
  const Expression& get_array = *get_args[0].value;
  // Both calls must name the same variable; two names for one shared array are not recognized and
  // go to the general path.
  if (!get_array.is<Identifier>() || e.nodes.name_of(get_array.id) != e.nodes.name_of(array_name.id))
    return InPlaceAdd::NotHandled;
  // The position is evaluated once below, which is right only if the get and the set use the same
  // one.
  if (!same_position(e, *get_args[1].value, index)) return InPlaceAdd::NotHandled;

  // Folded before the index is touched, so giving up here leaves an index that contains a call
  // still unevaluated.
  Folded delta = fold_numeric_operand(e, *sum->right);
  if (!delta) return InPlaceAdd::NotHandled;
  if (!*delta) return std::move(*delta).error();

  // The variable is found before the index is evaluated, so a name that holds no array leaves everything to
  // the general path without evaluating anything twice.
  NameId name = e.nodes.name_of(array_name.id);
  // Inside a call the written name may stand for a local one, which then replaces it in every
  // lookup below.
  if (!e.frames.empty())
    if (NameId scoped = lookup_local(e, name); scoped != kNoName) name = scoped;
  if (!e.store.variables.find(name) && !lookup_array_variable(e, name)) return InPlaceAdd::NotHandled;
  // A value of another kind in the variable table stops the fast path, even if an outer scope
  // holds an array under the same name.
  if (const Value* v = e.store.variables.find(name); v && !v->is(ValueKind::Array)) return InPlaceAdd::NotHandled;

  double position;
  // The numeric shortcut may not apply to the index; then it is evaluated in full and coerced.
  // Either branch sets position or returns an error.
  if (std::optional<Result<double>> fast = eval_numeric_fast(e, index)) {
    if (!*fast) return std::move(*fast).error();
    position = **fast;
  } else {
    DURU_TRY_ASSIGN(Value v, eval_expression(e, index));
    DURU_TRY_ASSIGN(position, to_number(v));
  }

  // Looked up again because evaluating the index can run calls that change the variable table. An
  // array found in an outer scope or among the kept containers is entered in the table, sharing
  // its storage with the place it came from.
  if (!e.store.variables.find(name)) {
    const Value* found = lookup_array_variable(e, name);
    if (!found) return InPlaceAdd::NotHandled;
    e.store.variables.set(name, Value(*found));
  }
  const Value* entry = e.store.variables.find(name);
  if (!entry || !entry->is(ValueKind::Array)) return InPlaceAdd::NotHandled;
  // A copy of the value shares the storage cell and holds it for the rest of the function,
  // independent of the table entry.
  Value array = *entry;
  if (array.array().historical) return EngineError(kHistoricalArrayMessage);
  DURU_TRY_ASSIGN(ArrayWriteView view, ArrayWriteView::take(array.array()));
  std::vector<Value>& items = view.items();
  std::optional<std::int64_t> i = normalize_array_index(position, items.size());
  // A position outside the list changes nothing but still counts as handled: with 3 elements and a
  // normalized position of 5, the array stays as it is. The range test is what protects the
  // element access.
  if (i && *i >= 0 && static_cast<std::uint64_t>(*i) < items.size())
    DURU_TRY(add_to_element(items[static_cast<std::size_t>(*i)], **delta));
  return InPlaceAdd::Handled;
}

// Without names the first argument is the size and the second the initial value; further ones are
// ignored and not evaluated. With names, each argument is first assigned to a slot, and misuse is
// an error.
Result<Value> builtin_array_new(Engine& e, const BuiltinCall& call) {
  std::span<const CallArg> args = call.args;
  bool any_named = false;
  for (const CallArg& a : args) any_named = any_named || a.is_named();
  if (!any_named) {
    // A call without arguments makes an empty array.
    double size = 0;
    if (!args.empty()) {
      DURU_TRY_ASSIGN(Value v, eval_expression(e, *args[0].value));
      DURU_TRY_ASSIGN(size, to_number(v));
    }
    Value initial = Value::na();
    if (args.size() > 1) {
    DURU_TRY_ASSIGN(initial, eval_nonvoid_expression(e, *args[1].value));
  }
    return filled_array(size, std::move(initial));
  }
  // Slot 0 is the size and slot 1 the initial value. The whole list is checked before anything is
  // evaluated, so a malformed call has no side effects.
  const Expression* slots[2] = {nullptr, nullptr};
  std::size_t positional = 0;
  bool seen_named = false;
  for (const CallArg& a : args) {
    std::size_t slot;
    if (!a.is_named()) {
      // A positional argument after a named one is refused because its slot would be unclear; a
      // third positional one has no slot.
      if (seen_named || positional >= 2) return EngineError("array.new: invalid positional argument order/count");
      slot = positional++;
    } else {
      seen_named = true;
      if (*a.name == "size")
        slot = 0;
      else if (*a.name == "initial_value")
        slot = 1;
      else
        return EngineError("array.new: unknown argument " + *a.name);
    }
    // array.new(3, size = 4) fills slot 0 by position and then again by name, which is this error.
    if (slots[slot]) return EngineError("array.new: duplicate argument slot " + std::to_string(slot));
    slots[slot] = a.value.get();
  }
  // Evaluated in written order.
  std::optional<Value> values[2];
  for (const CallArg& a : args) {
    // Every argument took exactly one slot above, so comparing the expression pointer is enough to
    // find it again.
    std::size_t slot = a.value.get() == slots[0] ? 0 : 1;
    DURU_TRY_ASSIGN(Value v, eval_nonvoid_expression(e, *a.value));
    values[slot] = std::move(v);
  }
  double size = 0;
  if (values[0]) {
    // Coerced only after both arguments have been evaluated, so an error while evaluating the
    // initial value is reported before a size that is no number.
    DURU_TRY_ASSIGN(size, to_number(*values[0]));
  }
  return filled_array(size, values[1] ? std::move(*values[1]) : Value::na());
}

// Names are ignored and the elements keep the written order. No arguments give an empty array, and
// an argument that yields no value is an error.
Result<Value> builtin_array_from(Engine& e, const BuiltinCall& call) {
  std::vector<Value> items;
  items.reserve(call.args.size());
  for (const CallArg& a : call.args) {
    DURU_TRY_ASSIGN(Value v, eval_nonvoid_expression(e, *a.value));
    items.push_back(std::move(v));
  }
  return make_array_value(std::move(items));
}

// The function form, array.name(a, ...): call.text carries the method name. The array is found by
// name first, then as the first positional argument, and is evaluated here before the method runs.
Result<Value> builtin_array_call(Engine& e, const BuiltinCall& call) {
  const std::string_view method = call.text;
  const bool first_array_named_id1 = method == "concat" || method == "covariance";
  const Expression* array_arg = named_arg(call.args, first_array_named_id1 ? "id1" : "id");
  if (!array_arg) array_arg = first_positional(call.args);
  if (!array_arg) return EngineError("array." + std::string(method) + "() expects an array");
  DURU_TRY_ASSIGN(Value array, eval_nonvoid_expression(e, *array_arg));
  // The last argument is true because call.args still contains the array itself; the method form
  // below passes false.
  if (array.is(ValueKind::Array)) return array_method(e, array, method, call.args, true);
  // Anything that is not an array, na included, answers like an empty array: size 0, not found,
  // not included, and Na for the other methods. The remaining arguments are not evaluated in this
  // case.
  if (method == "size") return Value::number(0);
  if (method == "indexof" || method == "lastindexof") return Value::number(-1);
  if (method == "includes") return Value::boolean(false);
  return Value::na();
}

// The receiver has already been evaluated and is absent from call.args. Unlike the function form,
// a receiver that is no array is an error here.
Result<Value> builtin_array_method_call(Engine& e, const BuiltinCall& call) {
  if (!call.receiver || !call.receiver->is(ValueKind::Array))
    return EngineError("array." + std::string(call.text) + "() requires an array receiver");
  Value array = *call.receiver;
  return array_method(e, array, call.text, call.args, false);
}

Result<Value> builtin_array_set(Engine& e, const BuiltinCall& call) {
  std::span<const CallArg> args = call.args;
  // Names or another argument count go through the generic function form, on a copy of the call
  // whose text is set to the method name it expects.
  if (args.size() != 3 || args[0].is_named() || args[1].is_named() || args[2].is_named()) {
    BuiltinCall generic = call;
    generic.text = "set";
    return builtin_array_call(e, generic);
  }
  // Only a plain variable can take the in-place add. On NotHandled the arguments are evaluated
  // from the start below.
  if (args[0].value->is<Identifier>()) {
    DURU_TRY_ASSIGN(InPlaceAdd done, array_set_add_in_place(e, *args[0].value, *args[1].value, *args[2].value));
    if (done == InPlaceAdd::Handled) return Value::na();
  }
  DURU_TRY_ASSIGN(Value array, eval_nonvoid_expression(e, *args[0].value));
  // Returns before the index and the value are evaluated, so calls inside them do not run when
  // there is no array.
  if (!array.is(ValueKind::Array)) return Value::na();
  // Tested early so that a historical array fails before the other arguments run; take repeats the
  // test along the whole view chain.
  if (array.array().historical) return EngineError(kHistoricalArrayMessage);
  DURU_TRY_ASSIGN(Value index, eval_expression(e, *args[1].value));
  DURU_TRY_ASSIGN(double d, to_number(index));
  DURU_TRY_ASSIGN(Value value, eval_nonvoid_expression(e, *args[2].value));
  // Taken last, because evaluating the index or the value can itself change this array. An earlier
  // view would hold an old window and write it back over that change.
  DURU_TRY_ASSIGN(ArrayWriteView view, ArrayWriteView::take(array.array()));
  std::vector<Value>& items = view.items();
  std::optional<std::int64_t> i = normalize_array_index(d, items.size());
  // A position outside the list is ignored without an error. For a slice view the new element
  // reaches the root when view is destroyed on return.
  if (i && *i >= 0 && static_cast<std::uint64_t>(*i) < items.size())
    items[static_cast<std::size_t>(*i)] = std::move(value);
  return Value::na();
}

// The two method ids differ: builtin_array_method_call checks the receiver here first, while
// array_method goes straight to the handler declared with the array methods.
void register_array_builtins(BuiltinHandlerTable& table) {
  table.set(HandlerId::builtin_array_new, builtin_array_new);
  table.set(HandlerId::builtin_array_from, builtin_array_from);
  table.set(HandlerId::builtin_array_call, builtin_array_call);
  table.set(HandlerId::builtin_array_set, builtin_array_set);
  table.set(HandlerId::builtin_array_method_call, builtin_array_method_call);
  table.set(HandlerId::array_method, array_method_handler);
}

}  // namespace duru
