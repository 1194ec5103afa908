// Constant folding of boolean expressions and the dynamic_requests declaration argument.
#include "analysis/dynamic_requests.hpp"

#include <vector>

namespace duru {

namespace {

// Both operands arrive already folded. Any operator outside these four gives nothing, so `true <
// false` is not a constant here.
std::optional<bool> apply_bool_operator(BinaryOp op, bool left, bool right) {
  switch (op) {
    case BinaryOp::Eq:
      return left == right;
    case BinaryOp::Ne:
      return left != right;
    case BinaryOp::And:
      return left ? right : false;
    case BinaryOp::Or:
      return left ? true : right;
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<bool> eval_const_bool(const Expression& top) {
  // The cases of a conditional chain and the links of an operator chain are followed in loops.
  const Expression* expr = &top;
  // Only the chosen case is followed, so the other may be anything: `true ? false : x` folds to
  // false.
  while (const auto* c = expr->get_if<Conditional>()) {
    auto cond = eval_const_bool(*c->condition);
    if (!cond) return std::nullopt;
    expr = *cond ? c->then_value.get() : c->else_value.get();
  }
  if (const auto* b = expr->get_if<BoolLiteral>()) return b->value;
  if (const auto* u = expr->get_if<Unary>()) {
    if (u->op != UnaryOp::Not) return std::nullopt;
    auto v = eval_const_bool(*u->operand);
    if (!v) return std::nullopt;
    return !*v;
  }
  if (!expr->is<Binary>()) return std::nullopt;
  std::vector<const Binary*> links;  // outermost first
  // For ((a == b) and c) or d this collects or, and, ==, and the innermost left operand is a.
  // Folding then runs from the back, recursing only into right operands, so a long left-leaning
  // chain does not deepen the stack.
  for (const Expression* x = expr; x->is<Binary>(); x = x->as<Binary>().left.get()) links.push_back(&x->as<Binary>());
  std::optional<bool> value = eval_const_bool(*links.back()->left);
  for (std::size_t i = links.size(); i-- > 0;) {
    auto right = eval_const_bool(*links[i]->right);
    // There is no short circuit: `false and x` is nothing when x is not constant.
    if (!value || !right) return std::nullopt;
    value = apply_bool_operator(links[i]->op, *value, *right);
  }
  return value;
}

Result<bool> read_dynamic_requests(const Program& program) {
  for (const auto& arg : program.declaration_args) {
    if (!arg.name || *arg.name != "dynamic_requests") continue;
    auto value = eval_const_bool(*arg.value);
    if (!value)
      return EngineError("unsupported dynamic_requests setting: expected a constant boolean expression");
    return *value;
  }
  // Version 5 or no declared version gives false, version 6 gives true.
  return program.version.has_value() && *program.version > 5;
}

}  // namespace duru
