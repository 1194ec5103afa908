// Walks of a flat chain of the syntax tree (see `chain_link`) that follow the chain in a loop, recursing only
// into its other operands.
#pragma once

#include <type_traits>
#include <vector>

#include "syntax/ast.hpp"

namespace duru {

// Calls `on_link` on each node of the chain that starts at `top` (top first) and `on_operand` on each operand
// of the chain that is no node of it, each where a recursive pre-order walk would reach it: a binary chain's
// nodes, then its first operand, then its right operands from the innermost out; a conditional chain's node,
// condition and value case by case, then the last else value. Stops at the first call that returns true and
// says whether one did. A `top` that starts no chain gets `on_operand(top)` alone. `Expr` is `Expression` for
// walks that change the tree (never its shape), `const Expression` for the others.
template <class Expr, class OnLink, class OnOperand>
bool walk_chain(Expr& top, OnLink&& on_link, OnOperand&& on_operand) {
  static_assert(std::is_same_v<std::remove_const_t<Expr>, Expression>);
  std::vector<Expr*> right_operands;  // of the binary links met, outermost first
  Expr* x = &top;
  // The tree is the caller's to change when `Expr` is not const, so the link found may be too.
  while (Expr* link = const_cast<Expr*>(chain_link(*x))) {
    if (on_link(*x)) return true;
    if (auto* b = x->template get_if<Binary>()) {
      right_operands.push_back(b->right.get());
    } else if (auto* c = x->template get_if<Conditional>()) {
      if (on_operand(*c->condition) || on_operand(*c->then_value)) return true;
    }
    x = link;
  }
  if (on_operand(*x)) return true;
  for (std::size_t i = right_operands.size(); i-- > 0;) {
    if (on_operand(*right_operands[i])) return true;
  }
  return false;
}

// `walk_chain` over the operands alone, for walks that do nothing at an operator or a conditional node itself.
template <class Expr, class Fn>
bool any_chain_operand(Expr& top, Fn&& fn) {
  return walk_chain(top, [](Expr&) { return false; }, fn);
}

}  // namespace duru
