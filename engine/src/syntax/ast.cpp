// Names of operators and the two small name queries of the syntax tree.
#include "syntax/ast.hpp"

namespace duru {

// Gives fixed texts for operators, reads names out of the syntax tree and handles long chains of
// nodes without recursing once per link. The chain functions share one idea of a link, a binary
// node's left operand or a conditional's else value. Copying first gathers the chain from the top
// and then rebuilds it from the bottom, while teardown detaches one node after another.
const char* unary_op_name(UnaryOp op) { return op == UnaryOp::Neg ? "Neg" : "Not"; }

const char* binary_op_name(BinaryOp op) {
  // Indexed by the enum's numeric value, so the order must match BinaryOp: Gt is 7 and picks "Gt".
  // A new operator needs an entry at its own position here and in the symbol table below.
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

const Expression* chain_link(const Expression& expr) {
  if (const auto* b = expr.get_if<Binary>()) return b->left.get();
  if (const auto* c = expr.get_if<Conditional>()) return c->else_value.get();
  return nullptr;
}

void collect_chain(const Expression& top, std::vector<const Expression*>& out) {
  out.clear();
  // The node that ends the chain is left out: for `a + b + c` the list holds the outer and the
  // inner addition, but not `a`. The pointers borrow from the tree.
  for (const Expression* x = &top; chain_link(*x); x = chain_link(*x)) out.push_back(x);
}

namespace {

// Returns the box rather than the node in it, so that the caller can take ownership out. It must
// pick the same links as `chain_link`.
Box<Expression>* mutable_chain_link(Expression& expr) {
  if (auto* b = expr.get_if<Binary>()) return &b->left;
  if (auto* c = expr.get_if<Conditional>()) return &c->else_value;
  return nullptr;
}

}  // namespace

std::unique_ptr<Expression> box_clone(const Expression& value) {
  std::vector<const Expression*> chain;
  collect_chain(value, chain);
  // Without a link, an ordinary copy is enough, and `chain.back()` below needs a non-empty list.
  if (chain.empty()) return std::make_unique<Expression>(value);
  // Built from the bottom up: each link copies its node's other operands and takes the part below as it is.
  Expression built = *chain_link(*chain.back());
  // For `a + b + c`, `built` starts as `a`, becomes `a + b` at i = 1 and the whole sum at i = 0.
  // Each rebuilt node keeps its id.
  for (std::size_t i = chain.size(); i-- > 0;) {
    const Expression& x = *chain[i];
    if (const auto* b = x.get_if<Binary>()) {
      built = Expression{Binary{b->op, std::move(built), *b->right}, x.id};
    } else {
      const auto& c = x.as<Conditional>();
      built = Expression{Conditional{*c.condition, *c.then_value, std::move(built)}, x.id};
    }
  }
  return std::make_unique<Expression>(std::move(built));
}

void box_dismantle(std::unique_ptr<Expression>& value) {
  // Each node below is destroyed with its link already taken out, so no destructor follows the chain.
  Box<Expression>* link = mutable_chain_link(*value);
  std::unique_ptr<Expression> next = link ? link->release() : nullptr;
  while (next) {
    Box<Expression>* below = mutable_chain_link(*next);
    std::unique_ptr<Expression> after = below ? below->release() : nullptr;
    // `below` points into the node that this assignment destroys, so its link had to be moved to
    // `after` first. The top node stays in `value`, with its link emptied.
    next = std::move(after);
  }
}

std::vector<const std::string*> assignment_target_names(const AssignTarget& target) {
  std::vector<const std::string*> out;
  out.reserve(target.segments.size());
  for (const auto& s : target.segments) out.push_back(&s);
  return out;
}

}  // namespace duru
