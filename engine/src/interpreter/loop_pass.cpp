// One pass of a loop body by the tree walk.
#include "interpreter/loop_pass.hpp"

#include <utility>

#include "interpreter/tree_walk.hpp"

namespace duru {

Result<BodyOutcome> run_statement_list(Engine& e, const std::vector<Statement>& body, bool value_form,
                                       bool value_wanted) {
  BodyOutcome outcome;
  // In the value form every statement's value replaces the one before, so only the last one's is read.
  const std::size_t valued = value_form && value_wanted ? body.size() - 1 : body.size();
  for (std::size_t i = 0; i < body.size(); ++i) {
    const Statement& s = body[i];
    if (value_form && i != valued) {
      Status r = exec_block_statement(e, s);
      if (r) continue;
      LoopControl control = r.error().loop();
      if (control == LoopControl::None) return std::move(r).error();
      return BodyOutcome{control == LoopControl::Break ? BodyEnd::Break : BodyEnd::Continue, OptValue()};
    }
    if (value_form) {
      Result<OptValue> r = exec_block_value(e, s);
      if (r) {
        outcome.value = std::move(*r);
        continue;
      }
      LoopControl control = r.error().loop();
      if (control == LoopControl::None) return std::move(r).error();
      return BodyOutcome{control == LoopControl::Break ? BodyEnd::Break : BodyEnd::Continue, OptValue()};
    }
    Status r = exec_statement(e, s);
    if (r) continue;
    LoopControl control = r.error().loop();
    if (control == LoopControl::None) return std::move(r).error();
    return BodyOutcome{control == LoopControl::Break ? BodyEnd::Break : BodyEnd::Continue, OptValue()};
  }
  return outcome;
}

}  // namespace duru
