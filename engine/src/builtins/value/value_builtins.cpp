// Value tests, replacements, selection, shifts and casts.
#include "builtins/value/value_builtins.hpp"

#include <cmath>

#include "interpreter/argument_eval.hpp"
#include "interpreter/evaluator.hpp"
#include "values/coercions.hpp"

namespace duru {

bool is_na_value(const Value& v) { return v.is_na() || (v.is_number() && std::isnan(v.as_number())); }

namespace {

// The text in missing becomes the error when there is no positional argument; an error from the
// evaluation itself is passed on as it is.
Result<Value> eval_first(Engine& engine, const BuiltinCall& call, const char* missing) {
  const Expression* arg = positional_arg(call.args, 0);
  if (!arg) return EngineError(missing);
  return eval_expression(engine, *arg);
}

}  // namespace

Result<Value> builtin_na(Engine& engine, const BuiltinCall& call) {
  DURU_TRY_ASSIGN(Value v, eval_first(engine, call, "na() expects one argument"));
  // Without this check, an argument that yields no value would go on to the tests below and be
  // reported as not na.
  DURU_TRY(ensure_not_void(v));
  if (is_na_value(v)) return Value::boolean(true);
  // From version 5 an empty text counts as na.
  if (v.is_string() && engine.has_version && (engine.version == 5 || engine.version == 6))
    return Value::boolean(v.as_text().empty());
  return Value::boolean(false);
}

// The replacement is returned untested, so a replacement that is itself na gives na. Without one
// the result is the number 0, whatever kind of na the source held.
Result<Value> builtin_nz(Engine& engine, const BuiltinCall& call) {
  DURU_TRY_ASSIGN(Value v, eval_first(engine, call, "nz() expects at least one argument"));
  if (!is_na_value(v)) return v;
  // The replacement is evaluated only when it is needed.
  if (const Expression* replacement = positional_arg(call.args, 1)) return eval_expression(engine, *replacement);
  return Value::number(0);
}

// This handler only reads the history of its call site; it does not append its own result there.
Result<Value> builtin_ta_fixnan(Engine& engine, const BuiltinCall& call) {
  DURU_TRY_ASSIGN(Value v, eval_first(engine, call, "fixnan() expects one argument"));
  if (!is_na_value(v)) return v;
  // The call's own earlier results: normally the newest is the last value already carried forward.
  if (call.slot >= engine.store.slot_histories.size()) return Value::na();
  // The scan goes on past na entries: a history of 4, 5, na gives 5. With no usable entry the
  // result is Na.
  const HistoryList& history = engine.store.slot_histories[call.slot];
  for (auto it = history.rbegin(); it != history.rend(); ++it)
    if (!is_na_value(*it)) return *it;
  return Value::na();
}

Result<Value> builtin_offset(Engine& engine, const BuiltinCall& call) {
  const Expression* source = positional_arg(call.args, 0);
  if (!source) return EngineError("offset() expects a source argument");
  const Expression* offset = positional_arg(call.args, 1);
  if (!offset) return EngineError("offset() expects an offset argument");
  // The source is evaluated on every call that has both arguments, even if the offset then turns
  // out negative or too large.
  DURU_TRY_ASSIGN(Value current, eval_expression(engine, *source));
  DURU_TRY_ASSIGN(double d, read_number(engine, *offset));
  // A NaN offset becomes 0 here and so returns the current value.
  std::int64_t n = saturating_to_i64(d);
  if (n < 0) return Value::na();
  if (n == 0) return current;
  DURU_TRY_ASSIGN(std::span<const Value> past, source_history(engine, *source));
  // n is positive by now, so the unsigned comparison is sound; it also keeps the subtraction below
  // from wrapping.
  if (past.size() < static_cast<std::uint64_t>(n)) return Value::na();
  // The history runs from oldest to newest and leaves out the current value. With past values 10,
  // 11, 12, offset 1 gives 12, offset 3 gives 10 and offset 4 gives Na above.
  return past[past.size() - static_cast<std::size_t>(n)];
}

Result<Value> builtin_iff(Engine& engine, const BuiltinCall& call) {
  const Expression* condition = positional_arg(call.args, 0);
  if (!condition) return EngineError("iff() expects a condition argument");
  const Expression* when_true = positional_arg(call.args, 1);
  if (!when_true) return EngineError("iff() expects a true branch argument");
  const Expression* when_false = positional_arg(call.args, 2);
  if (!when_false) return EngineError("iff() expects a false branch argument");
  // Both branches run on every call, so calls inside them keep their state up to date.
  DURU_TRY_ASSIGN(Value c, eval_expression(engine, *condition));
  DURU_TRY_ASSIGN(Value t, eval_expression(engine, *when_true));
  DURU_TRY_ASSIGN(Value f, eval_expression(engine, *when_false));
  // An Na condition picks the false branch before to_bool is asked, so the result does not depend
  // on how that coercion treats Na.
  if (c.is_na()) return f;
  DURU_TRY_ASSIGN(bool take, to_bool(c));
  return take ? t : f;
}

Result<Value> builtin_fib(Engine& engine, const BuiltinCall& call) {
  const Expression* index = positional_arg(call.args, 0);
  if (!index) return EngineError("fib() expects an index");
  DURU_TRY_ASSIGN(double d, read_number(engine, *index));
  std::int64_t i = saturating_to_i64(d);
  // Zero, negative and NaN indexes all end here, since NaN is converted to 0.
  if (i <= 1) return Value::number(1);
  if (i > 10) return Value::number(55);  // every index above 10 gives 55
  double previous = 1;
  double current = 1;
  // Index 4 runs k = 2, 3, 4, making current 2, 3 and then 5.
  for (std::int64_t k = 2; k <= i; ++k) {
    double next = current + previous;
    previous = current;
    current = next;
  }
  return Value::number(current);
}

Result<Value> builtin_int(Engine& engine, const BuiltinCall& call) {
  const Expression* arg = positional_arg(call.args, 0);
  if (!arg) return EngineError("int() expects one argument");
  DURU_TRY_ASSIGN(double d, read_number(engine, *arg));
  // Truncation goes toward zero, so -2.7 gives -2. Staying in double lets NaN through and avoids
  // the overflow that a cast to an integer type could meet.
  return Value::number(std::trunc(d));
}

Result<Value> builtin_bool(Engine& engine, const BuiltinCall& call) {
  DURU_TRY_ASSIGN(Value v, eval_first(engine, call, "bool() expects one argument"));
  // Na has no special case here, unlike in iff: the coercion alone decides what it becomes or
  // whether it is an error.
  DURU_TRY_ASSIGN(bool b, to_bool(v));
  return Value::boolean(b);
}

void register_value_builtins(BuiltinHandlerTable& table) {
  table.set(HandlerId::builtin_na, builtin_na);
  table.set(HandlerId::builtin_nz, builtin_nz);
  table.set(HandlerId::builtin_ta_fixnan, builtin_ta_fixnan);
  table.set(HandlerId::builtin_offset, builtin_offset);
  table.set(HandlerId::builtin_iff, builtin_iff);
  table.set(HandlerId::builtin_fib, builtin_fib);
  table.set(HandlerId::builtin_int, builtin_int);
  table.set(HandlerId::builtin_bool, builtin_bool);
}

}  // namespace duru
