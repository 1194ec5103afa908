// The body of a small script function worked out on numbers.
//
// A function whose body is one expression of arithmetic (+ - * / %, unary minus) on its parameters and
// number literals, none of them recorded, gives a call whose parameters hold numbers other than NaN the same
// value the tree walk gives: the walk reads each parameter from the callee's scope and computes every operator
// with arithmetic_result on those numbers. Such a body is kept as a flat array of nodes, its root last, and
// evaluated straight from the parameter values, without a frame, a scope or a statement dispatch. Whatever
// it cannot answer (an operand that is no number or is NaN, a NaN result) it gives up, and the call takes
// the tree walk with the same parameter values; the body only reads, so trying it first changes nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "interpreter/name_table.hpp"
#include "syntax/ast.hpp"
#include "values/value.hpp"

namespace duru {

struct NumericCallBody {
  struct Node {
    enum class Kind : std::uint8_t { Constant, Parameter, Arithmetic, Negate };
    Kind kind = Kind::Constant;
    BinaryOp op = BinaryOp::Add;
    std::uint32_t left = 0;   // Arithmetic and Negate: operand nodes; Parameter: the parameter's index
    std::uint32_t right = 0;
    ExprId id = 0;            // Arithmetic: the operator's node (its division rule)
    double constant = 0;
  };
  std::vector<Node> nodes;  // operands before the nodes using them; the root last
  bool usable = false;      // the body has that form
  bool divides = false;     // it holds a division, whose rule reads the callee's division unit
};

}  // namespace duru
