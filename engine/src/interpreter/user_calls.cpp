// Script function and method calls and the builtin receiver methods.
#include "interpreter/user_calls.hpp"

#include "interpreter/dispatcher_builtins.hpp"
#include "interpreter/evaluator.hpp"
#include "libraries/linked_names.hpp"
#include "values/coercions.hpp"
#include "values/object_value.hpp"

namespace duru {

namespace {

bool is_map_method(std::string_view m) {
  return m == "get" || m == "put" || m == "size" || m == "keys" || m == "copy" || m == "clear" ||
         m == "values" || m == "remove" || m == "put_all" || m == "contains";
}

Result<std::optional<Value>> handled(Result<Value> r) {
  if (!r) return std::move(r).error();
  return std::optional<Value>(std::move(*r));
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
      if (e.calls.types.contains(type)) {
        if (method == "copy") return std::optional<Value>(copy_object(receiver));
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

}  // namespace

Result<std::optional<Value>> call_user_function(Engine& e, std::uint32_t slot, ExprId node,
                                                const MethodCall& m, const Value& receiver,
                                                const std::vector<CallArg>& args) {
  DURU_TRY(ensure_not_void(receiver));
  return builtin_receiver_method(e, slot, node, m, receiver, args);
}

Result<Value> call_script_function(Engine&, const CallPlan& plan, const Call&, ExprId, std::uint32_t) {
  return EngineError("unsupported function call: " + plan.name);
}

}  // namespace duru
