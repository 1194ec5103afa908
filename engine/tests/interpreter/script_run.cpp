// The bar-by-bar script harness and its call double.
#include "script_run.hpp"

#include <gtest/gtest.h>

#include "analysis/division/division_analysis.hpp"
#include "interpreter/bar_driver.hpp"
#include "interpreter/bar_series.hpp"
#include "interpreter/evaluator.hpp"
#include "interpreter/statement_executor.hpp"
#include "support/number_text.hpp"
#include "syntax/script_parser.hpp"
#include "values/array_value.hpp"
#include "values/map_value.hpp"
#include "values/object_value.hpp"
#include "values/value_text.hpp"

namespace duru::testing {

// Counts the call, evaluates the arguments from left to right, then picks the behaviour by name.
// The first failing argument ends the call with its error, so later arguments are not evaluated.
Result<Value> ScriptServices::eval_call(Engine& engine, const Expression& call) {
  const auto& c = call.as<Call>();
  std::string name = expression_name_text(*c.callee).value_or("?");
  // Counted before the arguments run, so in seq(seq()) the outer call is number 1 and the inner
  // one number 2. Calls that go on to fail are counted as well.
  int count = ++calls[name];
  std::vector<Value> args;
  for (const CallArg& a : c.args) {
    DURU_TRY_ASSIGN(Value v, eval_expression(engine, *a.value));
    args.push_back(std::move(v));
  }
  // A missing argument reads as na, so point() still gets a field x and push(a) appends na.
  auto arg = [&](std::size_t i) { return i < args.size() ? args[i] : Value::na(); };
  if (name == "seq") return Value::number(count);
  if (name == "arr") return make_array_value(std::move(args));
  if (name == "push") {
    if (!arg(0).is(ValueKind::Array)) return EngineError("push needs an array");
    // arg returns a copy of the value, so the append reaches the script's array through the
    // payload that both share.
    arg(0).array().items.mutate().push_back(arg(1));
    return Value();
  }
  if (name == "mp") {
    Value m = make_map_value("string", "int");
    DURU_TRY(map_insert(m.map(), Value::string("a"), Value::number(1)));
    DURU_TRY(map_insert(m.map(), Value::string("b"), Value::number(2)));
    return m;
  }
  if (name == "pair" || name == "triple") return Value::tuple(std::move(args));
  if (name == "point") {
    auto fields = Rc<FieldTable>::make();
    fields->set("x", arg(0));
    return new_object_value("Point", std::move(fields));
  }
  if (name == "fail") return EngineError("boom");
  // A default-constructed Value stands for void, which is distinct from na: assigning it is
  // refused, while na can be assigned.
  if (name == "void") return Value();
  return EngineError("test double has no function " + name);
}

// A parse error leaves engine_ null and records a test failure without stopping the test. Callers
// can check parsed(); engine() and vars() need a parsed script.
ScriptRun::ScriptRun(const std::string& body, unsigned version) {
  std::string text = version ? "//@version=" + std::to_string(version) + "\n" : "";
  text += "indicator(\"t\")\n" + body;
  auto program = parse_script(text);
  if (!program) {
    parse_error_ = program.error().to_string();
    ADD_FAILURE() << "parse error: " << parse_error_ << "\n" << text;
    return;
  }
  // The analysis reads the program, so it has to finish before the next line moves the program
  // into the engine.
  DivisionAnalysis division = analyze_division(*program);
  engine_ = std::make_unique<Engine>(std::move(*program), std::move(division), services_);
}

std::string ScriptRun::run_bar() {
  if (!engine_) return "error: not parsed: " + parse_error_;
  Engine& e = *engine_;
  const double close = 10 + bar_;
  // The LL suffix makes the product 64 bits wide; with a 32-bit int it would overflow from bar
  // 35792 on. Bar 2, for example, starts 120000 ms after bar 0 and has close 12, high 13 and low
  // 11.
  const std::int64_t time = 1704153600000 + 60000LL * bar_;
  start_bar_series(e, Candle{time, close, close + 1, close - 1, close, 100}, time + 60000);
  e.bar_index = static_cast<std::uint64_t>(bar_);
  // Advanced before any statement runs, so a failing bar is used up too and the next call moves on
  // to the following bar.
  ++bar_;
  if (as_script_list_) {
    Status r = run_script_statements(e, e.program.statements);
    if (!r) return "error: " + r.error().to_string();
  } else {
    for (const Statement& s : e.program.statements) {
      Status r = exec_statement(e, s);
      // Leaves at once: later statements do not run, and the loop that keeps the values for the
      // next bar is skipped.
      if (!r) return "error: " + r.error().to_string();
    }
  }
  // Keep each variable for the next bar, as the bar commit does.
  e.store.variables.for_each_name([&](NameId n) {
    const Value* v = e.store.variables.find(n);
    if (!v) return;
    // Arrays, maps and objects are kept in a store of their own, apart from plain values.
    bool container = v->is(ValueKind::Array) || v->is(ValueKind::Map) || v->is(ValueKind::Object);
    (container ? e.store.kept_containers : e.store.kept_values).set(n, *v);
  });
  return "";
}

std::string ScriptRun::vars(const std::vector<std::string>& names) const {
  std::string out;
  for (const std::string& name : names) {
    if (!out.empty()) out += " ";
    NameId n = engine_->names.find(name);
    // A name the engine has never numbered and one without a current value both show as "-"; a
    // variable that holds na shows as "na".
    const Value* v = n == kNoName ? nullptr : engine_->store.variables.find(n);
    out += name + "=" + (v ? short_text(*v) : "-");
  }
  return out;
}

std::string short_text(const Value& v) {
  auto list = [](const std::vector<Value>& items, const char* open, const char* close) {
    std::string out = open;
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + short_text(items[i]);
    return out + close;
  };
  switch (v.kind()) {
    case ValueKind::Number:
      return format_number(v.as_number());
    case ValueKind::Bool:
      return v.as_bool() ? "true" : "false";
    case ValueKind::Na:
      return "na";
    case ValueKind::String:
      return "\"" + std::string(v.as_text()) + "\"";
    case ValueKind::Tuple:
      return list(v.tuple_items(), "(", ")");
    case ValueKind::Array: {
      // The array may show just a part of its storage, so only that range is printed: start 2 and
      // length 3 give the elements at 2, 3 and 4.
      auto [start, len] = array_visible_range(v.array());
      const auto& items = array_element_storage(v.array());
      return list(std::vector<Value>(items.begin() + static_cast<std::ptrdiff_t>(start),
                                     items.begin() + static_cast<std::ptrdiff_t>(start + len)),
                  "[", "]");
    }
    case ValueKind::Object: {
      std::string out = v.object().type_name + "{";
      // An object without a field table still prints its type name, followed by empty braces.
      if (v.object().fields) {
        bool first = true;
        for (const auto& [name, field] : v.object().fields->entries) {
          out += (first ? "" : ", ") + name + "=" + short_text(field);
          first = false;
        }
      }
      return out + "}";
    }
    default:
      return debug_text(v);
  }
}

std::string run_bars(const std::string& body, int bars, const std::vector<std::string>& names,
                     unsigned version) {
  ScriptRun run(body, version);
  std::string out;
  for (int i = 0; i < bars; ++i) {
    if (i) out += " | ";
    std::string r = run.run_bar();
    // The separator is already in place, so a failure on the second bar reads like "x=2.0 | error:
    // boom". A script that did not parse returns here on its first bar, before vars would need the
    // engine.
    if (!r.empty()) return out + r;
    out += run.vars(names);
  }
  return out;
}

}  // namespace duru::testing
