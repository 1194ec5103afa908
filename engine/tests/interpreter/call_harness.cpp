// The call harness: dispatcher services, the recording handler table and the one-bar engine.
#include "call_harness.hpp"

#include <utility>

#include "interpreter/bar_series.hpp"
#include "interpreter/call_dispatcher.hpp"
#include "interpreter/evaluator.hpp"
#include "syntax/script_parser.hpp"
#include "values/array_value.hpp"
#include "values/value_text.hpp"

namespace duru::testing {

namespace {

template <std::size_t I>
Result<Value> record(Engine&, const BuiltinCall& call) {
  std::string text(handler_name(static_cast<HandlerId>(I)));
  text += " ";
  for (std::uint8_t f : call.flags) text += std::to_string(f);
  text += " " + (call.text.empty() ? std::string("-") : std::string(call.text));
  text += " args=" + std::to_string(call.args.size());
  auto describe = [](const Expression* x) -> std::string {
    if (!x) return "low";
    if (const auto* n = x->get_if<NumberLiteral>()) return std::to_string(static_cast<long long>(n->value));
    return expression_name_text(*x).value_or("?");
  };
  if (call.length) text += " source=" + describe(call.source) + " length=" + describe(call.length);
  if (call.receiver) text += " receiver=" + debug_text(*call.receiver);
  if (call.target) text += " target=" + call.target->front();
  if (call.type) text += " type=" + call.type->name;
  return Value::string(text);
}

template <std::size_t... I>
void set_all(BuiltinHandlerTable& table, std::index_sequence<I...>) {
  ((table.get(static_cast<HandlerId>(I)) ? void() : table.set(static_cast<HandlerId>(I), record<I>)), ...);
}

}  // namespace

Result<Value> CallServices::eval_call(Engine& engine, const Expression& call) {
  return duru::eval_call(engine, call);
}

Result<OptValue> CallServices::exec_block_value(Engine& engine, const Statement& statement) {
  if (const auto* s = statement.get_if<ExprStmt>()) {
    DURU_TRY_ASSIGN(Value v, eval_expression(engine, s->expression));
    return OptValue(std::move(v));
  }
  if (const auto* a = statement.get_if<Assign>()) {
    DURU_TRY_ASSIGN(Value v, eval_expression(engine, a->value));
    NameId plain = engine.names.intern(a->target.segments[0]);
    NameId name = plain;
    if (!engine.frames.empty()) {
      name = lookup_local(engine, plain);
      if (name == kNoName) {
        name = engine.names.intern(engine.frames.back().scope_prefix + a->target.segments[0]);
        engine.frames.back().local_names.set(plain, name);
      }
    }
    engine.store.variables.set(name, v);
    return OptValue(std::move(v));
  }
  return OptValue();
}

std::optional<std::string> CallServices::infer_type_fresh(Engine&, const Expression& x) {
  if (x.is<NumberLiteral>()) return std::string("float");
  if (x.is<StringLiteral>()) return std::string("string");
  auto name = expression_name_text(x);
  if (!name) return std::nullopt;
  auto it = types.find(*name);
  if (it == types.end()) return std::nullopt;
  return it->second;
}

Result<Qualifier> CallServices::written_qualifier(Engine&, ExprId) {
  return Qualifier::Series;
}

BuiltinHandlerTable recording_handlers() {
  BuiltinHandlerTable table;
  set_all(table, std::make_index_sequence<kHandlerCount>());
  return table;
}

CallHarness::CallHarness(const std::string& script, const BuiltinHandlerTable* handlers)
    : recording_(recording_handlers()) {
  std::string text = script;
  std::size_t body = text.starts_with("//@version") ? text.find('\n') + 1 : 0;
  text.insert(body, "indicator(\"calls\")\n");
  auto program = parse_script(text);
  if (!program) {
    parse_error_ = program.error().to_string();
    return;
  }
  engine_ = std::make_unique<Engine>(std::move(*program), DivisionAnalysis{}, services_);
  Engine& e = *engine_;
  e.builtin_handlers = handlers ? handlers : &recording_;
  start_bar_series(e, Candle{1704153600000, 10, 12, 9, 11, 1000}, 1704153660000);
  e.store.variables.set(e.names.intern("arr"),
                        make_array_value({Value::number(1), Value::number(2), Value::number(3)}));
  e.store.variables.set(e.names.intern("num"), Value::number(7));
}

std::string CallHarness::eval() {
  if (!engine_) return "parse error: " + parse_error_;
  const Statement& last = engine_->program.statements.back();
  auto r = eval_expression(*engine_, last.as<Assign>().value);
  if (!r) return "error: " + r.error().to_string();
  return debug_text(*r);
}

}  // namespace duru::testing
