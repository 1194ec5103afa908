// str.tostring: the formatted text of a value.
#include "builtins/str/str_tostring.hpp"

#include <cmath>

#include "builtins/str/collection_text.hpp"
#include "interpreter/builtin_names.hpp"
#include "interpreter/evaluator.hpp"
#include "values/value_text.hpp"

namespace duru {

// Evaluates the value and then the optional format, and hands both to collection_to_string
// together with a usable tick size. In versions 5 and 6 an na value can leave early as na, before
// any text is made.
Result<Value> builtin_str_tostring(Engine& engine, const BuiltinCall& call) {
  const Expression* value_arg = named_else_positional(call.args, "value", 0);
  if (!value_arg) return EngineError("tostring() expects one argument");
  DURU_TRY_ASSIGN(Value value, eval_expression(engine, *value_arg));

  std::optional<std::string> format;
  if (const Expression* format_arg = named_else_positional(call.args, "format", 1)) {
    DURU_TRY_ASSIGN(Value f, eval_expression(engine, *format_arg));
    DURU_TRY_ASSIGN(format, value_to_string(f));
  }

  if (value.is_na() && engine.has_version && (engine.version == 5 || engine.version == 6)) {
    bool is_string_cast = call.option == 1;
    if (is_string_cast) return Value::na();
    // The inferred type is asked for only once the value is known to be na; an na of another type
    // goes on to be formatted.
    if (engine.services->infer_type_fresh(engine, *value_arg) == std::optional<std::string>("string"))
      return Value::na();
  }

  double tick = syminfo_mintick(engine);
  // Written as a negated test so that NaN, which fails every comparison, also falls back to 0.01.
  if (!(tick > 0 && std::isfinite(tick))) tick = 0.01;
  std::optional<std::string_view> format_view;
  if (format) format_view = *format;
  DURU_TRY_ASSIGN(std::string text, collection_to_string(value, format_view, tick));
  return Value::string(text);
}

void register_str_tostring(BuiltinHandlerTable& table) {
  table.set(HandlerId::builtin_str_tostring, builtin_str_tostring);
}

}  // namespace duru
