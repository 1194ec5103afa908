// Canonical text dumps of syntax trees, in which every expression node shows its id.
#pragma once

#include <string>

#include "syntax/ast.hpp"

namespace duru {

std::string dump_expression(const Expression& expr);
std::string dump_statement(const Statement& stmt);
std::string dump_program(const Program& program);

}  // namespace duru
