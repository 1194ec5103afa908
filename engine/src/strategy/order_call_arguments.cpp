// Order-statement argument readers.
#include "strategy/order_call_arguments.hpp"

#include <cmath>

#include "interpreter/evaluator.hpp"
#include "support/saturating_cast.hpp"
#include "values/coercions.hpp"

namespace duru {

namespace {

// Turns the arguments of an order statement into plain or optional values. The named readers look
// up the expression first and return their default without evaluating anything when it is missing;
// otherwise they evaluate it and pass a failure on to the caller. eval_optional_text is the
// exception and turns a failure into an absent value. The two named text readers differ in how
// they treat na and share this error. The last three functions only read what the engine already
// holds.
EngineError named_text_error(std::string_view name) {
  return EngineError("expected named string argument '" + std::string(name) + "'");
}

}  // namespace

// The positional argument wins when the call gives both.
const Expression* positional_or_named(std::span<const CallArg> args, std::size_t n, std::string_view name) {
  if (const Expression* e = positional_arg(args, n)) return e;
  return find_named_arg(args, name);
}

Result<std::optional<double>> read_named_number(Engine& engine, std::span<const CallArg> args, std::string_view name) {
  const Expression* e = find_named_arg(args, name);
  if (!e) return std::optional<double>();
  DURU_TRY_ASSIGN(Value v, eval_expression(engine, *e));
  DURU_TRY_ASSIGN(double d, to_number(v));
  if (std::isnan(d)) return std::optional<double>();
  return std::optional<double>(d);
}

Result<bool> read_when_argument(Engine& engine, std::span<const CallArg> args) {
  const Expression* e = find_named_arg(args, "when");
  if (!e) return true;
  DURU_TRY_ASSIGN(Value v, eval_expression(engine, *e));
  return to_bool(v);
}

Result<bool> read_immediately_argument(Engine& engine, std::span<const CallArg> args) {
  auto version = declared_version(engine);
  // The version is tested before the lookup, so in other versions the expression is never
  // evaluated and can neither fail nor have an effect.
  if (!version || (*version != 5 && *version != 6)) return false;
  const Expression* e = find_named_arg(args, "immediately");
  if (!e) return false;
  DURU_TRY_ASSIGN(Value v, eval_expression(engine, *e));
  return to_bool(v);
}

Result<std::optional<std::string>> read_named_text(Engine& engine, std::span<const CallArg> args, std::string_view name) {
  const Expression* e = find_named_arg(args, name);
  if (!e) return std::optional<std::string>();
  DURU_TRY_ASSIGN(Value v, eval_expression(engine, *e));
  if (v.is_string()) return std::optional<std::string>(std::string(v.as_text()));
  auto version = declared_version(engine);
  // The exception covers only na given as a comment; na for another name, or in a script that
  // declares no version, falls through to the error.
  if (v.is_na() && name == "comment" && version && *version >= 4 && *version <= 6) return std::optional<std::string>();
  return named_text_error(name);
}

Result<std::optional<std::string>> eval_named_string_argument(Engine& engine, std::span<const CallArg> args,
                                                              std::string_view name) {
  const Expression* e = find_named_arg(args, name);
  if (!e) return std::optional<std::string>();
  DURU_TRY_ASSIGN(Value v, eval_expression(engine, *e));
  if (v.is_string()) return std::optional<std::string>(std::string(v.as_text()));
  if (v.is_na()) return std::optional<std::string>();
  return named_text_error(name);
}

std::optional<std::string> eval_optional_text(Engine& engine, const Expression* expression) {
  if (!expression) return std::nullopt;
  // A failed evaluation is dropped here, so the caller can't tell it from a missing argument or a
  // value of another type.
  Result<Value> v = eval_expression(engine, *expression);
  if (!v || !v->is_string()) return std::nullopt;
  return std::string(v->as_text());
}

std::optional<double> finite_close_price(const Engine& engine) {
  const Value* v = engine.store.variables.find(kNameClose);
  if (!v || !v->is_number() || !std::isfinite(v->as_number())) return std::nullopt;
  return v->as_number();
}

std::int64_t current_bar_time(const Engine& engine) {
  const Value* v = engine.store.variables.find(kNameTime);
  if (!v || !v->is_number() || std::isnan(v->as_number())) return 0;
  // Truncation goes toward zero, so 1700.9 becomes 1700. NaN was ruled out above; infinities are
  // left to the saturating cast.
  return saturating_to_i64(std::trunc(v->as_number()));
}

std::optional<unsigned> declared_version(const Engine& engine) {
  if (!engine.has_version) return std::nullopt;
  return engine.version;
}

}  // namespace duru
