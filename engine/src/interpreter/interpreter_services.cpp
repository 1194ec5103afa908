// Routing the evaluator's services to the statement executor, the static typer and the overload analysis.
#include "interpreter/interpreter_services.hpp"

#include "interpreter/overload_selection.hpp"
#include "interpreter/statement_executor.hpp"
#include "interpreter/static_typing.hpp"

namespace duru {

// Forwards each service call to the free function that does the work, handing its result or error
// back unchanged except in written_qualifier, which narrows it. The duru:: prefix is needed:
// inside a member the bare name would find the member itself and recurse.
Result<OptValue> InterpreterServices::exec_block_value(Engine& engine, const Statement& statement) {
  return duru::exec_block_value(engine, statement);
}

Status InterpreterServices::exec_block_statement(Engine& engine, const Statement& statement) {
  return duru::exec_block_statement(engine, statement);
}

std::optional<std::string> InterpreterServices::infer_type_fresh(Engine& engine,
                                                                 const Expression& expression) {
  return duru::infer_type_fresh(engine, expression);
}

Result<Qualifier> InterpreterServices::written_qualifier(Engine& engine, ExprId id) {
  // A failed lookup returns its error here; on success only the qualifier part is passed on.
  DURU_TRY_ASSIGN(WrittenQualifier q, current_written_qualifier(engine, id));
  return q.qualifier;
}

}  // namespace duru
