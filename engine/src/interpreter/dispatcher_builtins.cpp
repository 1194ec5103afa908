// The builtins the call dispatcher evaluates itself.
#include "interpreter/dispatcher_builtins.hpp"

#include <cmath>
#include <string>

#include "interpreter/engine_state.hpp"
#include "interpreter/tree_walk.hpp"
#include "support/saturating_cast.hpp"
#include "values/array_value.hpp"
#include "values/coercions.hpp"
#include "values/object_value.hpp"

namespace duru {

namespace {

// Gives the first argument written with this name, or null when there is none, so callers can fall
// back to a position.
const Expression* find_named(std::span<const CallArg> args, std::string_view name) {
  for (const CallArg& a : args)
    if (a.is_named() && *a.name == name) return a.value.get();
  return nullptr;
}

// The positional argument at `index`, counting positional arguments only.
const Expression* positional(std::span<const CallArg> args, std::size_t index) {
  // Named arguments don't use up a position: in f(x = 1, a, b) index 1 gives b. Null when there
  // are too few positional arguments.
  for (const CallArg& a : args) {
    if (a.is_named()) continue;
    if (index == 0) return a.value.get();
    --index;
  }
  return nullptr;
}

bool is_scalar_type(const std::optional<std::string>& type) {
  return type &&
         (*type == "int" || *type == "bool" || *type == "float" || *type == "color" || *type == "string");
}

// Na counts as scalar, so a variable that holds no value on this bar still passes the check in
// builtin_max_bars_back.
bool is_scalar_value(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Number:
    case ValueKind::Bool:
    case ValueKind::String:
    case ValueKind::Color:
    case ValueKind::Na:
      return true;
    default:
      return false;
  }
}

}  // namespace

Result<Value> builtin_array_get(Engine& e, const BuiltinCall& call) {
  const auto& args = call.args;
  if (args.size() != 2 || args[0].is_named() || args[1].is_named()) {
    BuiltinCall generic = call;
    generic.text = "get";
    return call_builtin_handler(e, HandlerId::builtin_array_call, generic);
  }
  DURU_TRY_ASSIGN(Value array, eval_expression(e, *args[0].value));
  DURU_TRY(ensure_not_void(array));
  // A non-array returns before the index is evaluated, so the index expression's effects and
  // errors don't occur in that case.
  if (!array.is(ValueKind::Array)) return Value::na();
  DURU_TRY_ASSIGN(Value index_value, eval_expression(e, *args[1].value));
  DURU_TRY_ASSIGN(double d, to_number(index_value));
  // NaN has no integer counterpart, so it has to leave before the cast below.
  if (std::isnan(d)) return Value::na();
  const ArrayStorage& storage = array.array();
  auto [start, length] = array_visible_range(storage);
  std::int64_t index = saturating_to_i64(d);
  auto len = static_cast<std::int64_t>(length);
  // With 5 visible elements, -1 becomes 4 and -5 becomes 0, while -6 becomes -1 and is turned into
  // Na by the range check that follows.
  if (index < 0) index = index < -len ? -1 : index + len;
  if (index < 0 || index >= len) return Value::na();
  // The checked index is relative to the visible range, so `start` is added to reach the element
  // in the underlying storage.
  return array_element_storage(storage)[start + static_cast<std::size_t>(index)];
}

Result<Value> builtin_max_bars_back(Engine& e, const BuiltinCall& call) {
  const Expression* variable = positional(call.args, 0);
  if (call.args.size() < 2 || !variable)
    return EngineError(
        "unsupported max_bars_back: expected two positional arguments (variable, integer literal)");
  // The planned name is looked up below as it stands, without the scope prefix that stored_name
  // adds inside a call, so only a top-level call can match it.
  if (!e.frames.empty())
    return EngineError("unsupported max_bars_back: runtime scope differs from planned global call");
  const auto& planned = e.store.capacity_plan.planned_max_bars_back;
  auto it = planned.find(call.call_id);
  if (it == planned.end()) return EngineError("unsupported max_bars_back: call was not preflighted");
  NameId name = it->second;
  std::string name_text(e.names.text(name));
  if (!is_scalar_type(e.services->infer_type_fresh(e, *call.args[0].value)))
    return EngineError("unsupported max_bars_back: " + name_text + " must be a supported scalar series");
  // The variable's current entry comes first; the scoped lookup serves only when the store has
  // none.
  const Value* value = e.store.variables.find(name);
  if (!value) value = e.store.lookup_scoped_value(name);
  if (!value || !is_scalar_value(*value))
    return EngineError("unsupported max_bars_back: " + name_text + " has a non-scalar runtime value");
  return Value::na();
}

Result<Value> builtin_lowestbars(Engine& e, const BuiltinCall& call) {
  const Expression* source = find_named(call.args, "source");
  if (!source) source = positional(call.args, 0);
  const Expression* length = find_named(call.args, "length");
  if (!length) length = positional(call.args, 1);
  // The kernel's fields are filled in on a copy, as the caller's call is const.
  BuiltinCall kernel = call;
  if (source && length) {
    kernel.source = source;
    kernel.length = length;
    return call_builtin_handler(e, HandlerId::bars_to_extreme_of_source, kernel);
  }
  if (!source && !length) return EngineError("ta.lowestbars() expects a length argument");
  // A lone positional argument was picked up as `source` above, yet it is the length: for
  // lowestbars(5), `source` holds the 5 and `length` is null.
  kernel.length = length ? length : source;
  return call_builtin_handler(e, HandlerId::bars_to_extreme_of_builtin_series, kernel);
}

Value copy_object(Engine& e, const Value& object) {
  ObjectData& data = object.object();
  auto fields = Rc<FieldTable>::make();
  // The entries go into a table of their own, so setting a field on one object later leaves the
  // other's field alone. An object without a table yields a copy with an empty one.
  if (data.fields) fields->entries = data.fields->entries;
  Value copy = new_object_value(data.type_name, std::move(fields));
  // The copied entries bypass assign_object_field_path, which notes arrays as they are stored, so
  // both objects are noted here.
  e.exposed_objects.note_array_fields(data);
  e.exposed_objects.note_array_fields(copy.object());
  return copy;
}

Result<Value> copy_user_object(Engine& e, std::string_view type_name, const std::vector<CallArg>& args) {
  // The position wins over the name here, the reverse of builtin_lowestbars.
  const Expression* argument = positional(args, 0);
  if (!argument) argument = find_named(args, "object");
  EngineError refused(std::string(type_name) + ".copy() requires an object");
  if (!argument) return refused;
  DURU_TRY_ASSIGN(Value object, eval_expression(e, *argument));
  if (!object.is(ValueKind::Object)) return refused;
  // The type names must match exactly: A.copy(b) fails when b is an object of type B.
  if (object.object().type_name != type_name)
    return EngineError("object copy type does not match its namespace");
  return copy_object(e, object);
}

}  // namespace duru
