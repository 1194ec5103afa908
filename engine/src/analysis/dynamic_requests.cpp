// Constant folding of boolean expressions and the dynamic_requests declaration argument.
#include "analysis/dynamic_requests.hpp"

namespace duru {

std::optional<bool> eval_const_bool(const Expression& expr) {
  if (const auto* b = expr.get_if<BoolLiteral>()) return b->value;
  if (const auto* u = expr.get_if<Unary>()) {
    if (u->op != UnaryOp::Not) return std::nullopt;
    auto v = eval_const_bool(*u->operand);
    if (!v) return std::nullopt;
    return !*v;
  }
  if (const auto* c = expr.get_if<Conditional>()) {
    auto cond = eval_const_bool(*c->condition);
    if (!cond) return std::nullopt;
    return eval_const_bool(*cond ? *c->then_value : *c->else_value);
  }
  if (const auto* bin = expr.get_if<Binary>()) {
    auto left = eval_const_bool(*bin->left);
    auto right = eval_const_bool(*bin->right);
    if (!left || !right) return std::nullopt;
    switch (bin->op) {
      case BinaryOp::Eq:
        return *left == *right;
      case BinaryOp::Ne:
        return *left != *right;
      case BinaryOp::And:
        return *left ? *right : false;
      case BinaryOp::Or:
        return *left ? true : *right;
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

Result<bool> read_dynamic_requests(const Program& program) {
  for (const auto& arg : program.declaration_args) {
    if (!arg.name || *arg.name != "dynamic_requests") continue;
    auto value = eval_const_bool(*arg.value);
    if (!value)
      return EngineError("unsupported dynamic_requests setting: expected a constant boolean expression");
    return *value;
  }
  return program.version.has_value() && *program.version > 5;
}

}  // namespace duru
