// The parser's state for one parse of a script: its logical lines, the id counter and the literal id sets.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "syntax/ast.hpp"
#include "syntax/expression_lines.hpp"

namespace duru {

// One logical line: comment-free trimmed code, possibly joining several physical lines.
struct ScriptLine {
  std::string text;
  unsigned indent = 0;
  unsigned line_number = 0;
};

// Deepest nesting any syntax tree may have, counting expression levels and enclosing blocks together.
// Every walker of the tree recurses, so the parser refuses anything deeper.
//
// The count is also what keeps the parser's own recursion within a 512 KiB stack in an optimised build. One
// unit is one if block (about 1.6 KiB of parser stack per level); the constructs whose parsing takes more stack
// per level count more units: a loop body or the body of an if used as a value two, the body of a loop used as
// a value three, and each level of the expression parser's recursion (a parenthesis, a nested conditional or
// prefix operator) two. The height of an expression tree itself counts one unit per level, where a chain of
// left-associative operators (`a + b + c ...`, which the parser reads in a loop) and the cases of one switch
// are one level each, whatever their length: every walker follows such chains in a loop (see `chain_link`).
inline constexpr unsigned kMaxNestingDepth = 256;
inline constexpr unsigned kExpressionRecursionWeight = 2;

struct ParseContext {
  std::vector<ScriptLine> lines;
  std::size_t current = 0;
  unsigned loop_depth = 0;
  // Nesting already used by the enclosing blocks and expressions of what is being parsed.
  unsigned nesting_depth = 0;
  std::uint32_t next_expr_id = 1;
  std::set<ExprId> float_literal_ids;
  std::set<ExprId> color_literal_ids;
  ExpressionLines expression_lines;

  // Reads the counter and advances it.
  ExprId take_id() { return next_expr_id++; }

  // Notes that the ids taken from now on belong to line `line_number` (0: not known).
  void note_expression_line(unsigned line_number) {
    if (!expression_lines.empty() && expression_lines.back().line_number == line_number) return;
    if (!expression_lines.empty() && expression_lines.back().first_id == next_expr_id) {
      expression_lines.back().line_number = line_number;
      return;
    }
    expression_lines.push_back(ExpressionLine{next_expr_id, line_number});
  }
};

}  // namespace duru
