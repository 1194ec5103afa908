// The evaluator's services that this folder provides: statements in value form, static typing and written
// qualifiers. Calls stay abstract: the call dispatcher (or a test double) supplies `eval_call`.
#pragma once

#include "interpreter/engine_services.hpp"

namespace duru {

class InterpreterServices : public EngineServices {
 public:
  Result<OptValue> exec_block_value(Engine& engine, const Statement& statement) override;
  Status exec_block_statement(Engine& engine, const Statement& statement) override;
  std::optional<std::string> infer_type_fresh(Engine& engine, const Expression& expression) override;
  Result<Qualifier> written_qualifier(Engine& engine, ExprId id) override;
};

}  // namespace duru
