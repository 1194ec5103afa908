// The one walk that makes linked code consistent: library code renamed and fenced in, consumer aliases
// resolved.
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

// Export name to the linked name a consumer reaches it by.
using LibraryExports = std::map<std::string, std::string>;

// Names of the local bindings visible at a point of the walk.
using NameScope = std::set<std::string>;

// The library being linked, as its code checks need to know it.
struct LibraryCheckRecord {
  std::string reference;
  std::string sha256;
  std::set<ExprId> float_literal_ids;
  bool library_dynamic_requests = false;
  bool consumer_dynamic_requests = false;
  std::uint8_t library_version = 0;
};

struct LibraryCheckContext {
  std::optional<LibraryCheckRecord> library;  // absent for the consumer
  std::map<std::string, std::string> renames;
  std::map<std::string, std::string> method_renames;
  std::map<std::string, LibraryExports> aliases;
  std::set<std::string> non_const_globals;
  std::set<std::string> consumer_globals;
  std::set<std::string> consumer_methods;
  std::map<ExprId, LibraryRequest> requests;
  std::optional<std::string> current_function;
  bool library_mode = false;
};

// Walks the statements in order, rewriting names in place; the first refusal is returned. The scope is
// taken by value: declarations of the list are visible to its later statements only.
Status check_library_statements(LibraryCheckContext& context, std::vector<Statement>& statements,
                                NameScope scope, bool top_level);

Status check_library_expression(LibraryCheckContext& context, Expression& expr, const NameScope& scope);

// Resolves a dotted name given as its segments, rewriting the list in place.
Status resolve_linked_name(const LibraryCheckContext& context, std::vector<std::string>& segments,
                           const NameScope& scope);

// Rewrites a method name in place.
Status resolve_linked_method(const LibraryCheckContext& context, std::string& name);

// Rewrites the names inside a type text such as "array<lib.Point>" in place.
Status rewrite_type_text(const LibraryCheckContext& context, std::string& text);

// Resolves one dotted name token of a type text and appends the result to `out`.
Status resolve_type_name(const LibraryCheckContext& context, std::string_view token, std::string& out);

}  // namespace duru
