// What the expression evaluator needs from the statement executor, the call dispatcher, static typing and the
// qualifier analysis. The Engine reaches them through this interface so that each can be built and tested
// apart.
#pragma once

#include <optional>
#include <string>

#include "syntax/ast.hpp"
#include "analysis/qualifiers/qualifier.hpp"
#include "support/error.hpp"
#include "values/value.hpp"

namespace duru {

class Engine;

class EngineServices {
 public:
  virtual ~EngineServices() = default;

  // The value of a Call node.
  virtual Result<Value> eval_call(Engine& engine, const Expression& call) = 0;

  // Runs one statement of a statement list that has a value: the value it leaves, nothing, or an error.
  virtual Result<OptValue> exec_block_value(Engine& engine, const Statement& statement) = 0;

  // Runs one statement of such a list whose value nothing reads: exactly the effects of exec_block_value,
  // without the reads that only work out the value.
  virtual Status exec_block_statement(Engine& engine, const Statement& statement) {
    auto r = exec_block_value(engine, statement);
    if (!r) return std::move(r).error();
    return {};
  }

  // The static type name of an expression in a fresh type scope ("int", "float", "bool", "string", ...), or
  // nothing when unknown.
  virtual std::optional<std::string> infer_type_fresh(Engine& engine, const Expression& expression) = 0;

  // The written qualifier of the node in the current written call context, building the overload analysis on
  // first use; its failures as errors.
  virtual Result<Qualifier> written_qualifier(Engine& engine, ExprId id) = 0;
};

}  // namespace duru
