// The written qualifiers the interpreter consults when it chooses among overloaded user functions: the
// qualifier pass repeated in recording mode until the qualifiers it records stop changing.
#pragma once

#include <cstddef>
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

// The overload analysis keeps one analysis per call chain (it cannot reuse them: each chain records its own
// qualifiers) and repeats the pass until it converges, so a node costs it several times what it costs the
// plain pass, and the same script builds far more of them. Its own budget, over all iterations together, stops
// it within about a second: the 3,000-line benchmark script needs 95,000 nodes, so a 7,000-line script of the
// same make about 220,000, and a library whose helpers call helpers three times, eight levels deep, 190,000.
// Twice the largest of those leaves room for real scripts without letting a fan-out run away.
inline constexpr std::size_t kOverloadNodeBudget = 500000;

// Recursive calls are cut once one iteration's graph holds this many nodes, so that a recursion that fans out
// leaves room under the budget for the iterations the analysis needs to converge, and costs little time
// (every recursive call beyond the cut, and all that depends on it, is then unresolved).
inline constexpr std::size_t kOverloadRecursionNodeBudget = 10000;

// Never fails; a failure to converge, the node budget, or a failed check of the converged graph is kept in
// `failure`.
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
