// The parser's state for one parse of a script: its logical lines, the id counter and the literal id sets.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "syntax/ast.hpp"

namespace duru {

// One logical line: comment-free trimmed code, possibly joining several physical lines.
struct ScriptLine {
  std::string text;
  unsigned indent = 0;
  unsigned line_number = 0;
};

// Deepest nesting any syntax tree may have, counting expression levels and enclosing blocks together.
// Every walker of the tree recurses, so the parser refuses anything deeper.
inline constexpr unsigned kMaxNestingDepth = 256;

struct ParseContext {
  std::vector<ScriptLine> lines;
  std::size_t current = 0;
  unsigned loop_depth = 0;
  // Nesting already used by the enclosing blocks and expressions of what is being parsed.
  unsigned nesting_depth = 0;
  std::uint32_t next_expr_id = 1;
  std::set<ExprId> float_literal_ids;
  std::set<ExprId> color_literal_ids;

  // Reads the counter and advances it.
  ExprId take_id() { return next_expr_id++; }
};

}  // namespace duru
