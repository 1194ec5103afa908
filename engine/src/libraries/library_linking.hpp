// Folds the libraries a script imports, verified against the offline library map, into its Program.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "libraries/library_checks.hpp"
#include "libraries/offline_library_map.hpp"
#include "syntax/ast.hpp"
#include "support/error.hpp"

namespace duru {

// The state of one link_libraries run, shared by every nested link_library call.
struct LibraryLinkState {
  std::vector<std::string> stack;  // references being linked, outermost first
  std::vector<Statement> linked_statements;
  const OfflineLibraryMap* library_map = nullptr;
  std::map<std::string, LibraryExports> memo;
  std::set<ExprId> float_literal_ids;
  std::set<ExprId> color_literal_ids;
  std::set<std::string> consumer_globals;
  std::set<std::string> consumer_methods;
  std::map<ExprId, LibraryRequest> library_requests;
  std::map<ExprId, std::uint8_t> library_expression_versions;
  std::size_t library_count = 0;
  std::uint32_t next_expr_id = 1;
  bool consumer_dynamic_requests = false;
};

// Links every import of the consumer (and, through them, their own imports) and returns the linked
// Program: library blocks first, in the order their linking completed, then the consumer's statements.
Result<Program> link_libraries(Program program, const OfflineLibraryMap& library_map);

// How many libraries may import one another in a chain below the script. Each level of the chain holds a
// parsed library on the stack while the next one is parsed, so the chain is bounded to keep linking within
// the engine's stack whatever the map holds; real import chains are a few levels deep.
inline constexpr std::size_t kMaxLibraryImportDepth = 16;

// Links one library reference once per run and returns its export table.
Result<LibraryExports> link_library(LibraryLinkState& state, const std::string& reference,
                                    std::optional<std::uint8_t> consumer_version);

}  // namespace duru
