// Test harness: an engine over the script "x = EXPR" with test doubles for the services the evaluator calls.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "syntax/ast.hpp"
#include "interpreter/engine_services.hpp"
#include "interpreter/engine_state.hpp"

namespace duru::testing {

// Calls by name: f() -> 1 and t() -> true (counted), seq() -> its own call count, void() -> Void,
// arr(a, b, ...) -> a new array, point(x) -> a Point object with field x, text(n) -> n letters "a".
// Static types: identifiers from `types`, literals by kind, arithmetic of typed operands.
class TestServices : public EngineServices {
 public:
  std::map<std::string, std::string> types;
  // Calls of these names go to the given function first (the builtin tests route their handlers here).
  std::map<std::string, std::function<Result<Value>(Engine&, const Expression&)>> handlers;
  std::map<std::string, int> calls;
  Qualifier qualifier = Qualifier::Series;
  std::optional<std::string> qualifier_error;

  Result<Value> eval_call(Engine& engine, const Expression& call) override;
  Result<OptValue> exec_block_value(Engine& engine, const Statement& statement) override;
  std::optional<std::string> infer_type_fresh(Engine& engine, const Expression& expression) override;
  Result<Qualifier> written_qualifier(Engine& engine, ExprId id) override;
};

struct HarnessOptions {
  unsigned version = 0;           // 0: no version annotation
  bool integer_division = false;  // mark every "/" of the script as integral in the global unit
};

// Owns the services and the engine built for "x = EXPR", with the bar open 10, high 12, low 9, close 11,
// volume 1000 at 2024-01-02T00:00:00Z and a few variables (see eval_harness.cpp).
class EvalHarness {
 public:
  EvalHarness(const std::string& expression, HarnessOptions options);
  bool parsed() const { return engine_ != nullptr; }
  const std::string& parse_error() const { return parse_error_; }
  Engine& engine() { return *engine_; }
  TestServices& services() { return services_; }
  const Expression& expression() const;
  // Debug text of the value, or "error: " and the full error text.
  std::string eval();

 private:
  TestServices services_;
  std::unique_ptr<Engine> engine_;
  std::string parse_error_;
};

// Shorthand: the debug text (or error) of EXPR in a script of the given version.
std::string eval_text(const std::string& expression, unsigned version = 0, bool integer_division = false);

}  // namespace duru::testing
