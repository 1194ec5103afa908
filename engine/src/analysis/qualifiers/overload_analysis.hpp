// The written qualifiers the interpreter consults when it chooses among overloaded user functions: the
// qualifier pass repeated in recording mode until the qualifiers it records stop changing.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "syntax/ast.hpp"
#include "analysis/qualifiers/qualifier.hpp"
#include "support/error.hpp"

namespace duru {

// The qualifier of one expression as written at one chain of calls, and whether it is a literal string.
struct WrittenQualifier {
  bool literal = false;
  Qualifier qualifier = Qualifier::Const;

  friend bool operator==(const WrittenQualifier&, const WrittenQualifier&) = default;
};

struct OverloadAnalysis {
  using Key = std::pair<WrittenCallContext, ExprId>;

  std::optional<std::string> failure;                           // when present, every lookup fails with it
  std::map<Key, std::optional<Qualifier>> written_qualifiers;   // nothing: unknown
  std::map<Key, std::optional<Qualifier>> receiver_qualifiers;  // keyed by the method call's id
  std::set<Key> literal_written;
  std::set<Key> literal_receivers;
};

// Never fails; a failure to converge or a failed check of the converged graph is kept in `failure`.
OverloadAnalysis resolve_overloads(const Program& program);

// The same with the graph size beyond which recursive calls are cut off, and the node budget of the whole
// analysis, given by the caller (tests use small ones).
OverloadAnalysis resolve_overloads(const Program& program, std::size_t recursion_node_budget);
OverloadAnalysis resolve_overloads(const Program& program, std::size_t recursion_node_budget,
                                   std::size_t node_budget);

Result<WrittenQualifier> lookup_written_qualifier(const OverloadAnalysis& analysis,
                                                  const WrittenCallContext& context, ExprId id);
Result<WrittenQualifier> lookup_receiver_qualifier(const OverloadAnalysis& analysis,
                                                   const WrittenCallContext& context, ExprId call_id);

// "[" ids joined by ", " "]".
std::string written_call_context_text(const WrittenCallContext& context);

}  // namespace duru
