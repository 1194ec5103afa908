// The working state of one qualifier analysis: the dependency graph, recorded checks and the scope stack.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "syntax/ast.hpp"
#include "analysis/qualifiers/qualifier.hpp"
#include "support/error.hpp"

namespace duru {

// Position of a node in QualifierContext::nodes; never reused within one analysis.
using NodeId = std::uint32_t;

// "const", "input", "simple" or "series".
const char* qualifier_display_name(Qualifier q);

inline Qualifier join_qualifiers(Qualifier a, Qualifier b) {
  return a < b ? b : a;
}

struct QualifierNode {
  std::optional<NodeId> alias;  // the value node of a plain declaration, until the variable is reassigned
  std::vector<NodeId> deps;
  std::optional<std::string> type;
  bool literal_string = false;
  Qualifier base = Qualifier::Const;
};

struct QualifierRequirement {
  std::string what;
  NodeId node = 0;
  Qualifier max = Qualifier::Series;
};

struct BoolNumericComparison {
  NodeId left = 0;
  NodeId right = 0;
  ExprId id = 0;
};

struct CaptureCandidate {
  ExprId expression_id = 0;
  std::map<std::string, NodeId> captured;
};

using Scope = std::unordered_map<std::string, NodeId>;

// Innermost scope last. A function body's stack sits on the (read-only) snapshot of the outermost scope taken
// where the function was declared; the top-level stack owns its outermost scope.
class ScopeStack {
 public:
  ScopeStack() : layers_(1) {}
  explicit ScopeStack(std::shared_ptr<const Scope> base) : base_(std::move(base)), layers_(1) {}

  void push() { layers_.emplace_back(); }
  void pop() { layers_.pop_back(); }

  // Innermost binding of the name, searching outwards.
  std::optional<NodeId> lookup(const std::string& name) const;
  // The same, leaving out the outermost scope.
  std::optional<NodeId> lookup_below_outermost(const std::string& name) const;
  // Binds in the innermost scope, replacing a binding of the name there.
  void bind(const std::string& name, NodeId node) { layers_.back()[name] = node; }
  std::shared_ptr<const Scope> snapshot_outermost() const;

 private:
  std::shared_ptr<const Scope> base_;
  std::vector<Scope> layers_;
};

// One user function or method declaration as the analysis met it. The declaration itself is borrowed from the
// Program, which outlives every analysis of it.
struct DeclaredFunction {
  std::string name;
  const FunctionDecl* decl = nullptr;
  bool is_method = false;
  bool exported = false;
  std::shared_ptr<const Scope> global_scope;
};

// A written call context interned as a number: 0 is the top level, every other one a call below its parent.
// The overload analysis keys its tables by (context, expression) many times per node, so contexts are
// compared as numbers, not as lists; one table serves all iterations so that equal contexts keep equal
// numbers.
using ContextId = std::uint32_t;

class CallContextTable {
 public:
  ContextId child(ContextId parent, ExprId call);
  WrittenCallContext expand(ContextId id) const;
  // The rank of every context (indexed by its id) when they are ordered as their expanded lists compare: a
  // list before its extensions, lists that part at one call ordered by that call's id.
  std::vector<std::uint32_t> expansion_order() const;

 private:
  std::vector<std::pair<ContextId, ExprId>> entries_{{0, 0}};
  std::unordered_map<std::uint64_t, ContextId> children_;
};

// (context, expression id) packed into one number.
using WrittenKey = std::uint64_t;
inline WrittenKey written_key(ContextId context, ExprId id) {
  return (std::uint64_t{context} << 32) | id;
}

// The call-depth limit bounds recursion but not its fan-out: a function that calls itself twice is analysed
// 2^32 times where every call gets its own analysis (as in the overload analysis, which keeps one per call
// chain). Once the graph holds this many nodes (QualifierContext::recursion_node_budget), further recursive
// calls are cut off like those beyond the call-depth limit, so memory and time stay bounded; what depends on
// them is then unresolved (or, in the plain pass, taken as a builtin's result).
inline constexpr std::size_t kRecursionNodeBudget = 200000;

// Without recursion, fan-out alone makes the one-analysis-per-call form exponential: a chain of functions
// each calling the next twice doubles the graph per level. Once the graph holds this many nodes no further
// call is analysed inline and the analysis fails with an error naming this budget, so a script costs at most
// a few hundred megabytes and seconds. Real scripts stay far below it: a 3,000-line script builds 18,000 nodes
// in the plain pass (with reuse). The overload analysis has budgets of its own (overload_analysis.hpp).
inline constexpr std::size_t kQualifierNodeBudget = 1000000;

class InlineCallCache;

struct QualifierContext {
  std::vector<QualifierNode> nodes;
  std::vector<QualifierRequirement> requirements;
  std::vector<BoolNumericComparison> bool_numeric_comparisons;
  std::vector<std::string> user_type_names;
  std::vector<std::string> deferred_errors;
  std::vector<NodeId> request_nodes;
  std::vector<CaptureCandidate> capture_candidates;
  ContextId call_context = 0;
  std::shared_ptr<CallContextTable> contexts = std::make_shared<CallContextTable>();
  std::unordered_map<std::string, std::vector<DeclaredFunction>> functions;
  std::unordered_map<std::string, std::unordered_map<std::string, std::string>> types;
  std::unordered_set<NodeId> var_nodes;
  std::unordered_set<NodeId> const_nodes;
  std::unordered_set<NodeId> loop_local_nodes;
  std::unordered_set<NodeId> loop_seeds;
  // Every (context, expression) key with a node written for it, in the order written; one key may appear many
  // times. A flat log rather than a table of lists: the overload analysis writes one entry per expression per
  // call chain, and groups them once when the iteration ends.
  std::vector<std::pair<WrittenKey, NodeId>> written_nodes;
  std::unordered_map<WrittenKey, NodeId> receiver_nodes;
  std::unordered_map<WrittenKey, std::optional<Qualifier>> prior_written_qualifiers;  // nothing = not known
  std::unordered_set<WrittenKey> prior_literal_keys;
  std::unordered_set<NodeId> unresolved_nodes;
  std::set<ExprId> float_literal_ids;
  std::set<ExprId> color_literal_ids;
  std::uint32_t call_depth = 0;
  // Expression and statement levels being analysed, across inline calls; bounds the native stack the analysis
  // uses (see kMaxAnalysisNesting). The peak and the count of calls cut for it serve reuse of analyses.
  std::uint32_t nesting = 0;
  std::uint32_t nesting_peak = 0;
  std::uint32_t nesting_cuts = 0;
  // The declarations being analysed inline, outermost first, and the graph size beyond which a call of one of
  // them again is cut off.
  std::vector<const FunctionDecl*> inline_chain;
  std::size_t recursion_node_budget = kRecursionNodeBudget;
  std::size_t node_budget = kQualifierNodeBudget;
  // The budget is measured in the one-analysis-per-call form: a reuse of an analysis adds a few nodes where
  // that form adds the whole analysis again, and the difference is counted here (saturating), so reuse does
  // not move the cut-offs. Calls whose callee was already being analysed are counted too.
  std::uint64_t elided_nodes = 0;
  std::uint32_t recursive_calls = 0;
  std::uint32_t loop_depth = 0;
  std::uint32_t body_loop_depth = 0;
  bool recording = false;
  std::uint8_t version = 0;

  // Kept beside the graph so that no step has to rebuild them: the nodes that list each node among their deps
  // (in the order the edges were added), and the strongest qualifier any requirement allows on each node.
  std::vector<std::vector<NodeId>> dependents;
  std::unordered_map<NodeId, Qualifier> requirement_max;
  // Scratch marks for graph searches: a node is visited in the current search when its mark equals the epoch.
  std::vector<std::uint32_t> visit_marks;
  std::uint32_t visit_epoch = 0;

  // Reuse of finished inline analyses (plain pass only; see inline_call_cache.hpp). Every reassignment is
  // logged, and the declarations a body can see are counted, so that a reuse can tell whether its inputs
  // still hold.
  std::shared_ptr<InlineCallCache> inline_cache;
  std::vector<NodeId> mutation_log;
  std::uint32_t declaration_generation = 0;
  bool reuse_invalidated = false;
};

QualifierContext new_qualifier_context();

// The node count of the one-analysis-per-call form of the graph built so far.
inline std::uint64_t plain_node_count(const QualifierContext& context) {
  std::uint64_t count = context.nodes.size() + context.elided_nodes;
  return count < context.elided_nodes ? UINT64_MAX : count;
}

// Whether the graph has reached the node budget; the analysis then follows no further call and fails.
inline bool over_node_budget(const QualifierContext& context) {
  return context.nodes.size() >= context.node_budget;
}

// The error of an analysis stopped by the node budget; `what` names the analysis.
EngineError node_budget_error(const std::string& what, std::size_t budget);

// Counts one level of the analysis's recursion for as long as it lives.
class NestingLevel {
 public:
  explicit NestingLevel(QualifierContext& context) : context_(context) {
    if (++context_.nesting > context_.nesting_peak) context_.nesting_peak = context_.nesting;
  }
  ~NestingLevel() { --context_.nesting; }
  NestingLevel(const NestingLevel&) = delete;
  NestingLevel& operator=(const NestingLevel&) = delete;

 private:
  QualifierContext& context_;
};

// Starts a graph search over the nodes built so far: returns the epoch a node's visit mark is set to once the
// search has visited it, so that no search allocates marks of its own for the whole graph.
std::uint32_t begin_graph_search(QualifierContext& context);

// Appends `dep` to the deps of `node`, keeping the dependents lists in step.
void add_dependency(QualifierContext& context, NodeId node, NodeId dep);

// Records a requirement and lowers the node's requirement bound.
void add_requirement(QualifierContext& context, std::string what, NodeId node, Qualifier max);

}  // namespace duru
