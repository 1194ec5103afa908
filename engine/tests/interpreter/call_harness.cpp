// The call harness: dispatcher services, the recording handler table and the one-bar engine.
#include "call_harness.hpp"

#include <utility>

#include "analysis/division/division_analysis.hpp"
#include "interpreter/bar_series.hpp"
#include "interpreter/call_dispatcher.hpp"
#include "interpreter/evaluator.hpp"
#include "interpreter/interpreter_handlers.hpp"
#include "interpreter/statement_executor.hpp"
#include "libraries/library_linking.hpp"
#include "script_run.hpp"
#include "syntax/script_parser.hpp"
#include "values/array_value.hpp"
#include "values/value_text.hpp"

namespace duru::testing {

namespace {

// Builds an engine for a whole script and runs it bar by bar, with handlers that describe the
// calls reaching them. The constructor adds an indicator line, parses, links imports if asked,
// analyses division and points the engine at a handler table; a parse or link failure leaves
// engine_ empty and its message in parse_error_. eval and run_bars check for that first, then
// begin each bar through start_bar, which advances bar_, so successive calls continue on later
// bars.
template <std::size_t I>
Result<Value> record(Engine&, const BuiltinCall& call) {
  std::string text(handler_name(static_cast<HandlerId>(I)));
  text += " ";
  for (std::uint8_t f : call.flags) text += std::to_string(f);
  text += " " + (call.text.empty() ? std::string("-") : std::string(call.text));
  text += " args=" + std::to_string(call.args.size());
  // A null expression is printed as low; numbers lose their fraction, so 10.0 shows as 10; an
  // expression without a name text shows as a question mark.
  auto describe = [](const Expression* x) -> std::string {
    if (!x) return "low";
    if (const auto* n = x->get_if<NumberLiteral>()) return std::to_string(static_cast<long long>(n->value));
    return expression_name_text(*x).value_or("?");
  };
  // The source is printed only along with a length; calls without one keep the short form.
  if (call.length) text += " source=" + describe(call.source) + " length=" + describe(call.length);
  if (call.receiver) text += " receiver=" + debug_text(*call.receiver);
  if (call.target) text += " target=" + call.target->front();
  if (call.type) text += " type=" + call.type->name;
  return Value::string(text);
}

// Entries already set are left alone, so the handlers the interpreter serves itself keep working;
// each empty entry gets the record made for its own number.
template <std::size_t... I>
void set_all(BuiltinHandlerTable& table, std::index_sequence<I...>) {
  ((table.get(static_cast<HandlerId>(I)) ? void() : table.set(static_cast<HandlerId>(I), record<I>)), ...);
}

}  // namespace

BuiltinHandlerTable recording_handlers() {
  BuiltinHandlerTable table = interpreter_builtin_handlers();
  set_all(table, std::make_index_sequence<kHandlerCount>());
  return table;
}

CallHarness::CallHarness(const std::string& script, const BuiltinHandlerTable* handlers,
                         const OfflineLibraryMap* libraries)
    : recording_(recording_handlers()) {
  std::string text = script;
  // The indicator line goes after a version line, so that the version line stays first: in
  // "//@version=5\nx = 1" the newline is at 12 and the insertion at 13. Without a version line it
  // goes to 0.
  std::size_t body = text.starts_with("//@version") ? text.find('\n') + 1 : 0;
  text.insert(body, "indicator(\"calls\")\n");
  auto program = parse_script(text);
  if (!program) {
    parse_error_ = program.error().to_string();
    return;
  }
  if (libraries) {
    auto linked = link_libraries(std::move(*program), *libraries);
    if (!linked) {
      parse_error_ = linked.error().to_string();
      return;
    }
    program = std::move(linked);
  }
  // Must come before the engine is made, because that moves the program away.
  DivisionAnalysis division = analyze_division(*program);
  engine_ = std::make_unique<Engine>(std::move(*program), std::move(division), services_);
  // Only a pointer is kept: a table passed in must outlive the harness, and the default one is a
  // member for the same reason.
  engine_->builtin_handlers = handlers ? handlers : &recording_;
}

// Bar 0 closes at 10 with high 11 and low 9, bar 1 closes at 11, and each lasts one minute. arr
// and num are set anew every time, replacing what a script left in those variables.
void CallHarness::start_bar() {
  Engine& e = *engine_;
  const double close = 10 + bar_;
  const std::int64_t time = 1704153600000 + 60000LL * bar_;
  start_bar_series(e, Candle{time, close, close + 1, close - 1, close, 100}, time + 60000);
  e.bar_index = static_cast<std::uint64_t>(bar_++);
  e.store.variables.set(e.names.intern("arr"),
                        make_array_value({Value::number(1), Value::number(2), Value::number(3)}));
  e.store.variables.set(e.names.intern("num"), Value::number(7));
}

std::string CallHarness::eval() {
  if (!engine_) return "parse error: " + parse_error_;
  Engine& e = *engine_;
  start_bar();
  const auto& statements = e.program.statements;
  // The last statement is held back: only its value is evaluated afterwards, so its variable is
  // not assigned.
  for (std::size_t i = 0; i + 1 < statements.size(); ++i) {
    Status r = exec_statement(e, statements[i]);
    if (!r) return "error: " + r.error().to_string();
  }
  auto r = eval_expression(e, statements.back().as<Assign>().value);
  if (!r) return "error: " + r.error().to_string();
  return debug_text(*r);
}

std::string CallHarness::run_bars(int bars, const std::vector<std::string>& names) {
  if (!engine_) return "parse error: " + parse_error_;
  Engine& e = *engine_;
  std::string out;
  for (int bar = 0; bar < bars; ++bar) {
    if (bar) out += " | ";
    start_bar();
    for (const Statement& s : e.program.statements) {
      Status r = exec_statement(e, s);
      // The bars finished earlier stay in the text ahead of the error.
      if (!r) return out + "error: " + r.error().to_string();
    }
    // Keep each variable for the next bar, as the bar commit does.
    e.store.variables.for_each_name([&](NameId n) {
      const Value* v = e.store.variables.find(n);
      if (!v) return;
      bool container = v->is(ValueKind::Array) || v->is(ValueKind::Map) || v->is(ValueKind::Object);
      (container ? e.store.kept_containers : e.store.kept_values).set(n, *v);
    });
    for (std::size_t i = 0; i < names.size(); ++i) {
      const Value* v = e.store.variables.find(e.names.find(names[i]));
      // A name that has no variable after the bar shows as a dash.
      out += (i ? " " : "") + names[i] + "=" + (v ? short_text(*v) : std::string("-"));
    }
  }
  return out;
}

}  // namespace duru::testing
