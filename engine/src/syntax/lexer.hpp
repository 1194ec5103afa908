// The lexer: the text of one Duru expression to its tokens.
#pragma once

#include <string_view>
#include <vector>

#include "syntax/token.hpp"
#include "support/error.hpp"

namespace duru {

// The tokens of the text in order, ending with exactly one Eof, or the first error met.
Result<std::vector<Token>> tokenize(std::string_view text);

// True when the whole text is a Duru identifier (ASCII letter or "_", then letters, digits or "_").
bool is_identifier(std::string_view text);

}  // namespace duru
