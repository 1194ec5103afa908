// Names of operators and the two small name queries of the syntax tree.
#include "syntax/ast.hpp"

namespace duru {

const char* unary_op_name(UnaryOp op) { return op == UnaryOp::Neg ? "Neg" : "Not"; }

const char* binary_op_name(BinaryOp op) {
  static const char* const names[] = {"Add", "Sub", "Mul", "Div", "Mod", "Eq", "Ne",
                                      "Gt",  "Ge",  "Lt",  "Le",  "And", "Or"};
  return names[static_cast<unsigned>(op)];
}

const char* binary_op_symbol(BinaryOp op) {
  static const char* const symbols[] = {"+", "-", "*", "/", "%", "==", "!=", ">", ">=", "<", "<=", "and", "or"};
  return symbols[static_cast<unsigned>(op)];
}

std::optional<std::string> expression_name_text(const Expression& expr) {
  if (const auto* id = expr.get_if<Identifier>()) return id->name;
  if (const auto* path = expr.get_if<Path>()) {
    std::string out;
    for (std::size_t i = 0; i < path->segments.size(); ++i) {
      if (i) out.push_back('.');
      out += path->segments[i];
    }
    return out;
  }
  return std::nullopt;
}

std::optional<std::string> callee_name_text(const Expression& callee) {
  if (callee.is<NaLiteral>()) return std::string("na");
  return expression_name_text(callee);
}

std::vector<const std::string*> assignment_target_names(const AssignTarget& target) {
  std::vector<const std::string*> out;
  out.reserve(target.segments.size());
  for (const auto& s : target.segments) out.push_back(&s);
  return out;
}

}  // namespace duru
