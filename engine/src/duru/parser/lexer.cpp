/*
 * tokenize returns an error and is_identifier returns false, whatever the input.
 */
#include "duru/parser/lexer.hpp"
namespace duru {
Result<std::vector<Token>> tokenize(std::string_view) { return EngineError("todo"); }
bool is_identifier(std::string_view) { return false; }
}
