// Function and method declarations: the header test, the parameter list and the declaration with its body.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "syntax/ast.hpp"
#include "syntax/parse_context.hpp"
#include "support/error.hpp"

namespace duru {

// The parts of a "name(params) => body" line; views into the line's text.
struct FunctionHeader {
  std::string_view name;
  std::vector<std::string_view> parameters;
  std::optional<std::string_view> body;  // absent when nothing follows "=>"
};

// The header of a function or method declaration line, or nothing when the text does not have its shape.
std::optional<FunctionHeader> parse_function_header(std::string_view text);

// The name a parameter text declares: the last word before any "=", when it is an identifier.
std::optional<std::string_view> parameter_name(std::string_view text);

Result<std::vector<Parameter>> parse_parameters(ParseContext& context,
                                                const std::vector<std::string_view>& parameter_texts,
                                                unsigned line_number);

// Reads the declaration at the current line (a function header) and its body; returns a FunctionDecl.
Result<Statement> parse_function_declaration(ParseContext& context, unsigned indent);

}  // namespace duru
