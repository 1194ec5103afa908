// User type and enum declarations with their indented field and member lines.
#pragma once

#include "syntax/ast.hpp"
#include "syntax/parse_context.hpp"
#include "support/error.hpp"

namespace duru {

// Reads "type Name" at the current line and its field lines.
Result<Statement> parse_type_declaration(ParseContext& context, unsigned indent);

// Reads "enum Name" at the current line and its member lines.
Result<Statement> parse_enum_declaration(ParseContext& context, unsigned indent);

}  // namespace duru
