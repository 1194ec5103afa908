// T.new(...).
#include "builtins/shims/type_constructor.hpp"

#include <map>
#include <string>
#include <vector>

#include "interpreter/argument_eval.hpp"
#include "interpreter/evaluator.hpp"
#include "values/object_value.hpp"

namespace duru {

// Builds an object of a user-defined type in two passes. The first evaluates the call's arguments
// and sorts them into named and positional values; the second walks the declared fields and picks
// a value for each. The finished object is reported to the engine's exposed objects before it is
// returned.
Result<Value> builtin_type_new(Engine& engine, const BuiltinCall& call) {
  if (!call.type) return EngineError("type construction without a type");
  std::map<std::string_view, Value> named;  // a repeated name: the later value replaces the earlier
  std::vector<Value> positional;
  for (const CallArg& a : call.args) {
    DURU_TRY_ASSIGN(Value v, eval_nonvoid_expression(engine, *a.value));
    if (a.is_named())
      named[*a.name] = std::move(v);
    else
      positional.push_back(std::move(v));
  }
  const TypeDecl& type = *call.type;
  auto fields = Rc<FieldTable>::make();
  for (std::size_t i = 0; i < type.fields.size(); ++i) {
    const TypeField& field = type.fields[i];
    Value value;
    if (auto it = named.find(field.name); it != named.end()) {
      value = std::move(it->second);
      named.erase(it);
    } else if (i < positional.size()) {
      // The index is the field's own position, not a count of arguments used so far. For fields a,
      // b and c, T.new(1, 2, a=9) gives a = 9 and b = 2, and the 1 is dropped.
      value = positional[i];
    } else if (field.default_value) {
      // The default expression runs only for a field that received no argument, so its effects and
      // errors appear only then.
      DURU_TRY_ASSIGN(Value v, eval_nonvoid_expression(engine, *field.default_value));
      value = std::move(v);
    } else {
      value = field.field_type && *field.field_type == "bool" ? Value::boolean(false) : Value::na();
    }
    fields->set(field.name, std::move(value));
  }
  Value object = new_object_value(type.name, std::move(fields));
  engine.exposed_objects.note_array_fields(object.object());
  return object;
}

void register_type_constructor(BuiltinHandlerTable& table) {
  table.set(HandlerId::builtin_type_new, builtin_type_new);
}

}  // namespace duru
