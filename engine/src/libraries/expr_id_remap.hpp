// Fresh expression ids for library code: export clones within the library, and linked code within the
// consumer.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "syntax/ast.hpp"
#include "support/error.hpp"

namespace duru {

// The state of one renumbering walk. The sets and the counter are borrowed from their owners; in an
// export-clone walk the source and destination sets are the same sets, and `versions` is null.
struct ExprIdRemap {
  std::map<ExprId, ExprId> id_map;
  std::uint32_t* counter = nullptr;
  std::set<ExprId>* float_ids = nullptr;
  std::set<ExprId>* color_ids = nullptr;
  std::map<ExprId, std::uint8_t>* versions = nullptr;
  const std::set<ExprId>* source_float_ids = nullptr;
  const std::set<ExprId>* source_color_ids = nullptr;
  std::optional<std::uint8_t> library_version;
  std::string library_reference;
  std::string export_name;
};

// Gives a cloned exported declaration fresh ids from the library's own counter, in pre-order.
Status export_clone_walk_statements(std::vector<Statement>& statements, ExprIdRemap& remap);
Status export_clone_walk_expression(Expression& expr, ExprIdRemap& remap);

// Gives kept library code fresh ids from the consumer's counter and marks each with the library's version.
Status library_link_walk_statements(std::vector<Statement>& statements, ExprIdRemap& remap);
Status library_link_walk_expression(Expression& expr, ExprIdRemap& remap);

}  // namespace duru
