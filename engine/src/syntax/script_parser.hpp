// The whole-script parser: the text of a Duru script to its Program.
#pragma once

#include <string_view>

#include "syntax/ast.hpp"
#include "support/error.hpp"

namespace duru {

// Parses a whole script: layout, then the declaration line, imports, exports and statements at the top level.
// The first failure ends the parse; its message names the line where it concerns one.
Result<Program> parse_script(std::string_view text);

}  // namespace duru
