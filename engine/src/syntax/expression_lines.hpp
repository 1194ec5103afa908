// The lines a script's expressions were read from, for messages that name a line after parsing.
#pragma once

#include <string_view>
#include <vector>

#include "support/error.hpp"
#include "syntax/ast.hpp"

namespace duru {

// The parser reads each expression from the text of one line and numbers its nodes as it goes: the ids from
// `first_id` up to the next entry's first id were taken while reading the text of line `line_number` (the
// first physical line of a statement continued over several; 0 when not known). Nodes the parser adds
// between two texts (blocks, the conditionals of if values and switches) fall to the entry before them.
struct ExpressionLine {
  ExprId first_id = 0;
  unsigned line_number = 0;
};

// Entries in id order; the last one starts at the first id past the script's own nodes, with line 0.
using ExpressionLines = std::vector<ExpressionLine>;

// The line on which the parser read node `id`, or 0 when it is not known (ids past the script's own, such as
// those of linked library code).
unsigned expression_line(const ExpressionLines& lines, ExprId id);

// A parsed script with the lines of its expressions.
struct ParsedScript {
  Program program;
  ExpressionLines expression_lines;
};

// `parse_script` that keeps the lines of the expressions.
Result<ParsedScript> parse_script_with_lines(std::string_view text);

}  // namespace duru
