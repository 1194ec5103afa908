// Test harness: a whole script run bar by bar over made-up candles, with a test double for calls and a
// minimal end-of-bar commit (each top-level variable kept for the next bar), so that statements can be
// tested before the bar driver exists.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "interpreter/engine_state.hpp"
#include "interpreter/interpreter_services.hpp"

namespace duru::testing {

// Calls by name: seq() -> how often seq was called so far; arr(a, ...) -> a new array; push(a, v) appends
// v to array a (void); mp() -> a map {"a": 1, "b": 2}; pair(a, b) and triple(a, b, c) -> tuples; point(x)
// -> a Point object with field x; fail() -> error "boom"; void() -> void. Any other name is an error.
class ScriptServices : public InterpreterServices {
 public:
  std::map<std::string, int> calls;
  Result<Value> eval_call(Engine& engine, const Expression& call) override;
};

class ScriptRun {
 public:
  // The script is `body` under a version line (0: none) and an indicator declaration.
  explicit ScriptRun(const std::string& body, unsigned version = 5);
  bool parsed() const { return engine_ != nullptr; }
  Engine& engine() { return *engine_; }
  ScriptServices& services() { return services_; }

  // Runs every top-level statement once on the next bar (close = 10 + bar number), then keeps the values.
  // "" on success, else "error: " and the error text.
  std::string run_bar();
  // Makes run_bar run the top-level statements as the bar driver does, as one list (run_script_statements),
  // instead of one exec_statement each.
  void run_as_script_list() { as_script_list_ = true; }

  // "name=text" for each name (a missing variable shows as "-"), joined with spaces.
  std::string vars(const std::vector<std::string>& names) const;

 private:
  ScriptServices services_;
  std::unique_ptr<Engine> engine_;
  std::string parse_error_;
  int bar_ = 0;
  bool as_script_list_ = false;
};

// Short value text: 1, 1.5, na, true, "a", [1, 2], (1, 2), Point{x=1}.
std::string short_text(const Value& value);

// The named variables after each of `bars` bars, bars separated by " | "; a failing bar ends the text with
// "error: " and its message.
std::string run_bars(const std::string& body, int bars, const std::vector<std::string>& names,
                     unsigned version = 5);

}  // namespace duru::testing
