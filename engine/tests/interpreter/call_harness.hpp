// Test harness for calls: an engine over a whole script whose last statement is "x = EXPR", with the call
// dispatcher in place and a handler table whose every entry reports how it was called.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "interpreter/builtin_handler.hpp"
#include "interpreter/engine_services.hpp"
#include "interpreter/engine_state.hpp"

namespace duru::testing {

// Calls go to the dispatcher; statements of function bodies run through a small stand-in executor
// (expression statements and plain assignments); static types come from `types`.
class CallServices : public EngineServices {
 public:
  std::map<std::string, std::string> types;

  Result<Value> eval_call(Engine& engine, const Expression& call) override;
  Result<OptValue> exec_block_value(Engine& engine, const Statement& statement) override;
  std::optional<std::string> infer_type_fresh(Engine& engine, const Expression& expression) override;
  Result<Qualifier> written_qualifier(Engine& engine, ExprId id) override;
};

// A table in which every handler answers the text "<handler> <flags> <text> args=<n>" (the flags as three
// digits), except those the interpreter serves itself and the ones a test sets.
BuiltinHandlerTable recording_handlers();

class CallHarness {
 public:
  // `script` is the script's text; its last statement must be an assignment whose value is evaluated.
  explicit CallHarness(const std::string& script, const BuiltinHandlerTable* handlers = nullptr);
  Engine& engine() { return *engine_; }
  CallServices& services() { return services_; }
  // Debug text of the last statement's value, or "error: " and the message.
  std::string eval();
  const std::string& parse_error() const { return parse_error_; }

 private:
  CallServices services_;
  std::unique_ptr<Engine> engine_;
  std::string parse_error_;
  BuiltinHandlerTable recording_;
};

}  // namespace duru::testing
