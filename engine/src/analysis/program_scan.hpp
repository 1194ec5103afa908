// What requested evaluation needs to know of a program's script-level names, collected once per engine.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "support/name_set.hpp"
#include "syntax/ast.hpp"

namespace duru {

// A name declared exactly once, at the top level, without var, varip or ":="; or declared once with var or
// varip to a static value that no statement anywhere writes again (it keeps that value all run).
struct UniqueDeclaration {
  // For a tuple element, its position among the written names ("_" places counted); absent otherwise.
  std::optional<std::size_t> tuple_index;
  // The declared value (for a tuple element, the whole tuple-valued expression), ids kept.
  Expression value;
};

struct ProgramScan {
  NameMap<UniqueDeclaration> unique_declarations;
  // Every name assigned outside function bodies and block expressions.
  NameSet declared_names;
  // Per name, every value assigned to it, in walk order.
  NameMap<std::vector<Expression>> assigned_values;
  // Per name, the user functions declared under it, in declaration order.
  NameMap<std::vector<FunctionDecl>> functions;
  // Names whose single value depends only on literals, inputs, constant namespaces and other such names.
  NameSet static_names;
  // Names that stand for a price source chosen by an input, directly or through other such names.
  NameSet source_input_names;
  // Some statement calls a method that changes a collection.
  bool mutates_collections = false;
};

// Scans the program's statements. Reads the tree only; never fails.
ProgramScan scan_program(const Program& program);

}  // namespace duru
