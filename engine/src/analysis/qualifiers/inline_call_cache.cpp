// Reuse of finished inline analyses of user functions in the plain qualifier pass.
#include "analysis/qualifiers/inline_call_cache.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "analysis/qualifiers/qualifier_calls.hpp"
#include "analysis/qualifiers/qualifier_graph.hpp"

namespace duru {
namespace {

// Mutations scanned at most when checking that an entry still holds; beyond that it is analysed afresh.
constexpr std::size_t kMaxMutationScan = 256;

struct CacheKey {
  const FunctionDecl* decl;
  const Scope* global_scope;
  std::uint32_t call_depth;
  bool in_loop;
  std::uint32_t declaration_generation;
  std::vector<std::optional<std::string>> input_types;  // of the untyped parameters' inputs

  friend bool operator<(const CacheKey& a, const CacheKey& b) {
    return std::tie(a.decl, a.global_scope, a.call_depth, a.in_loop, a.declaration_generation,
                    a.input_types) <
           std::tie(b.decl, b.global_scope, b.call_depth, b.in_loop, b.declaration_generation, b.input_types);
  }
};

// An observed node of a finished analysis, described by what its solved qualifier and loop mark depend on.
struct Summary {
  Qualifier base = Qualifier::Const;
  std::vector<std::size_t> inputs;  // parameter positions reached, ascending
  std::vector<NodeId> outside;      // nodes older than the analysis reached, ascending
  bool reaches_loop_seed = false;
  std::optional<std::string> type;

  friend bool operator<(const Summary& a, const Summary& b) {
    return std::tie(a.base, a.inputs, a.outside, a.reaches_loop_seed, a.type) <
           std::tie(b.base, b.inputs, b.outside, b.reaches_loop_seed, b.type);
  }
};

// A node of the analysis as a reuse rebuilds it: an outside node as it is, or a summary.
struct NodeRef {
  bool outside = false;
  NodeId node = 0;          // when outside
  std::size_t summary = 0;  // otherwise
};

struct Entry {
  NodeId first_node = 0;
  // The nesting the analysis began at, how much deeper it went, and whether calls in it were cut for nesting:
  // a reuse at another nesting must cut the same calls (none) as the analysis did.
  std::uint32_t nesting = 0;
  std::uint32_t relative_peak = 0;
  bool nesting_cut = false;
  std::size_t mutation_count = 0;  // length of the mutation log when the analysis ended
  std::vector<Summary> summaries;
  struct Requirement {
    std::string what;
    std::size_t summary;
    Qualifier max;
  };
  std::vector<Requirement> requirements;
  std::vector<std::size_t> requests;
  struct Candidate {
    ExprId expression_id;
    std::vector<std::pair<std::string, NodeRef>> captured;
  };
  std::vector<Candidate> candidates;
  NodeRef result;
  bool result_const = false;
  bool result_var = false;
  // Where the recursion budget stood: the one-analysis-per-call node counts of the analysis, whether a call
  // in it reached a declaration being analysed, and every declaration it analysed inline (sorted).
  std::uint64_t plain_size = 0;
  std::uint64_t plain_end = 0;
  bool recursion_free = true;
  std::vector<const FunctionDecl*> inlined;
};

}  // namespace

class InlineCallCache {
 public:
  std::map<CacheKey, Entry> entries;
  // Node ranges of stored analyses, merged: start -> end.
  std::map<NodeId, NodeId> ranges;
  std::unordered_set<NodeId> summary_nodes;
  // Per analysis under way, outermost first: the declarations analysed inline within it so far.
  std::vector<std::set<const FunctionDecl*>> inlined;
};

namespace {

CacheKey make_key(const QualifierContext& context, const DeclaredFunction& f,
                  const std::vector<NodeId>& inputs) {
  CacheKey key{f.decl,
               f.global_scope.get(),
               context.call_depth,
               context.loop_depth > 0,
               context.declaration_generation,
               {}};
  // A parameter with a declared type has that type whatever its argument; only untyped parameters take the
  // argument's type into the body.
  const auto& params = f.decl->parameters;
  key.input_types.reserve(inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    key.input_types.push_back(params[i].declared_type ? std::nullopt : context.nodes[inputs[i]].type);
  }
  return key;
}

bool in_stored_range(const InlineCallCache& cache, NodeId node) {
  auto it = cache.ranges.upper_bound(node);
  if (it == cache.ranges.begin()) return false;
  --it;
  return node < it->second;
}

class SummaryBuilder {
 public:
  SummaryBuilder(QualifierContext& context, NodeId first, const std::vector<NodeId>& parameters, Entry& entry)
      : context_(context), first_(first), entry_(entry) {
    for (std::size_t i = 0; i < parameters.size(); ++i) parameter_position_.emplace(parameters[i], i);
  }

  // Observed nodes with equal summaries share one: they solve alike, so one node stands for all of them.
  NodeRef ref(NodeId node) {
    if (node < first_) return NodeRef{true, node, 0};
    auto made = made_.find(node);
    if (made != made_.end()) return NodeRef{false, 0, made->second};
    Summary s = summarise(node);
    auto [it, inserted] = interned_.try_emplace(s, entry_.summaries.size());
    if (inserted) entry_.summaries.push_back(std::move(s));
    made_.emplace(node, it->second);
    return NodeRef{false, 0, it->second};
  }

 private:
  Summary summarise(NodeId root) {
    Summary s;
    s.type = context_.nodes[root].type;
    const std::uint32_t epoch = begin_graph_search(context_);
    std::vector<NodeId> stack{root};
    context_.visit_marks[root] = epoch;
    std::vector<bool> input_seen(parameter_position_.size(), false);
    while (!stack.empty()) {
      NodeId n = stack.back();
      stack.pop_back();
      if (n < first_) {
        s.outside.push_back(n);
        continue;
      }
      const QualifierNode& node = context_.nodes[n];
      s.base = join_qualifiers(s.base, node.base);
      if (context_.loop_seeds.count(n)) s.reaches_loop_seed = true;
      std::size_t skip = 0;
      if (auto p = parameter_position_.find(n); p != parameter_position_.end()) {
        // The first dep of a parameter node is its argument: the edge a reuse redirects.
        if (!input_seen[p->second]) s.inputs.push_back(p->second);
        input_seen[p->second] = true;
        skip = 1;
      }
      for (std::size_t d = skip; d < node.deps.size(); ++d) {
        NodeId dep = node.deps[d];
        if (context_.visit_marks[dep] == epoch) continue;
        context_.visit_marks[dep] = epoch;
        stack.push_back(dep);
      }
    }
    std::sort(s.inputs.begin(), s.inputs.end());
    std::sort(s.outside.begin(), s.outside.end());
    return s;
  }

  QualifierContext& context_;
  NodeId first_;
  Entry& entry_;
  std::unordered_map<NodeId, std::size_t> parameter_position_;
  std::unordered_map<NodeId, std::size_t> made_;
  std::map<Summary, std::size_t> interned_;
};

}  // namespace

void enable_inline_reuse(QualifierContext& context) {
  context.inline_cache = std::make_shared<InlineCallCache>();
}

InlineAnalysisStart begin_inline_analysis(QualifierContext& context, const DeclaredFunction& f) {
  InlineAnalysisStart start{static_cast<NodeId>(context.nodes.size()),
                            context.mutation_log.size(),
                            context.requirements.size(),
                            context.request_nodes.size(),
                            context.capture_candidates.size(),
                            context.declaration_generation,
                            context.nesting,
                            context.nesting_peak,
                            context.nesting_cuts,
                            plain_node_count(context),
                            context.recursive_calls};
  context.nesting_peak = context.nesting;
  if (context.inline_cache) {
    auto& inlined = context.inline_cache->inlined;
    if (!inlined.empty()) inlined.back().insert(f.decl);
    inlined.emplace_back();
  }
  return start;
}

void note_reassignment(QualifierContext& context, NodeId node) {
  context.mutation_log.push_back(node);
  if (!context.inline_cache) return;
  // A reassigned summary stands for a node whose copies inside the analysis would have changed with it. A
  // reassigned node of a finished analysis changes the types its comparisons see, and a reuse left out the
  // comparisons of its copy because they repeated these (comparisons are recorded from version 6 on).
  if (context.inline_cache->summary_nodes.count(node) ||
      (context.version >= 6 && in_stored_range(*context.inline_cache, node))) {
    context.reuse_invalidated = true;
  }
}

std::optional<NodeId> reuse_inline_analysis(QualifierContext& context, const DeclaredFunction& f,
                                            const std::vector<NodeId>& inputs) {
  if (!context.inline_cache || context.reuse_invalidated) return std::nullopt;
  InlineCallCache& cache = *context.inline_cache;
  auto it = cache.entries.find(make_key(context, f, inputs));
  if (it == cache.entries.end()) return std::nullopt;
  const Entry& entry = it->second;
  // A call in the analysis that reaches a declaration being analysed (then, or now through the calls around
  // this one) is cut once the budget is reached, so unless that cannot happen, then or now, the analysis
  // is made afresh.
  bool recursive = !entry.recursion_free ||
                   std::any_of(entry.inlined.begin(), entry.inlined.end(), [&](const FunctionDecl* d) {
                     return std::find(context.inline_chain.begin(), context.inline_chain.end(), d) !=
                            context.inline_chain.end();
                   });
  const std::uint64_t plain_now = plain_node_count(context);
  if (recursive && (entry.plain_end > context.recursion_node_budget ||
                    plain_now > context.recursion_node_budget - std::min<std::uint64_t>(
                                    entry.plain_size, context.recursion_node_budget))) {
    return std::nullopt;
  }
  bool same_cuts = context.nesting == entry.nesting ||
                   (!entry.nesting_cut && context.nesting + entry.relative_peak <= kMaxAnalysisNesting);
  if (!same_cuts) return std::nullopt;
  // Nothing the body could read may have changed since the analysis ended.
  if (context.mutation_log.size() - entry.mutation_count > kMaxMutationScan) return std::nullopt;
  for (std::size_t i = entry.mutation_count; i < context.mutation_log.size(); ++i) {
    if (context.mutation_log[i] < entry.first_node) return std::nullopt;
  }

  const std::size_t nodes_before = context.nodes.size();
  std::vector<std::optional<NodeId>> made(entry.summaries.size());
  auto node_for = [&](const NodeRef& ref) -> NodeId {
    if (ref.outside) return ref.node;
    if (made[ref.summary]) return *made[ref.summary];
    const Summary& s = entry.summaries[ref.summary];
    std::vector<NodeId> deps;
    deps.reserve(s.inputs.size() + s.outside.size());
    for (std::size_t i : s.inputs) deps.push_back(inputs[i]);
    deps.insert(deps.end(), s.outside.begin(), s.outside.end());
    NodeId n = add_node(context, s.base, std::move(deps), s.type);
    if (s.reaches_loop_seed) context.loop_seeds.insert(n);
    cache.summary_nodes.insert(n);
    made[ref.summary] = n;
    return n;
  };
  for (const auto& r : entry.requirements) {
    add_requirement(context, r.what, node_for(NodeRef{false, 0, r.summary}), r.max);
  }
  for (std::size_t r : entry.requests) context.request_nodes.push_back(node_for(NodeRef{false, 0, r}));
  for (const auto& c : entry.candidates) {
    CaptureCandidate candidate{c.expression_id, {}};
    for (const auto& [name, ref] : c.captured) candidate.captured.emplace(name, node_for(ref));
    context.capture_candidates.push_back(std::move(candidate));
  }
  NodeId result = node_for(entry.result);
  if (entry.result_const) context.const_nodes.insert(result);
  if (entry.result_var) context.var_nodes.insert(result);
  const std::uint64_t elided = entry.plain_size - (context.nodes.size() - nodes_before);
  context.elided_nodes =
      context.elided_nodes + elided < elided ? UINT64_MAX : context.elided_nodes + elided;
  if (recursive) ++context.recursive_calls;
  if (!cache.inlined.empty()) {
    cache.inlined.back().insert(f.decl);
    cache.inlined.back().insert(entry.inlined.begin(), entry.inlined.end());
  }
  return result;
}

void store_inline_analysis(QualifierContext& context, const DeclaredFunction& f,
                           const std::vector<NodeId>& inputs, const InlineAnalysisStart& start,
                           const std::vector<NodeId>& parameters, NodeId result) {
  std::uint32_t relative_peak = context.nesting_peak - start.nesting;
  context.nesting_peak = std::max(context.nesting_peak, start.outer_nesting_peak);
  std::set<const FunctionDecl*> inlined;
  if (context.inline_cache) {
    inlined = std::move(context.inline_cache->inlined.back());
    context.inline_cache->inlined.pop_back();
    if (!context.inline_cache->inlined.empty())
      context.inline_cache->inlined.back().insert(inlined.begin(), inlined.end());
  }
  if (!context.inline_cache || context.reuse_invalidated || !start.keep) return;
  // A body that declared something, or changed a node older than itself, read or wrote outside state that a
  // reuse could not reproduce.
  if (context.declaration_generation != start.declaration_generation) return;
  for (std::size_t i = start.mutation_count; i < context.mutation_log.size(); ++i) {
    if (context.mutation_log[i] < start.first_node) return;
  }
  InlineCallCache& cache = *context.inline_cache;
  Entry entry;
  entry.first_node = start.first_node;
  entry.mutation_count = context.mutation_log.size();
  entry.nesting = start.nesting;
  entry.relative_peak = relative_peak;
  entry.nesting_cut = context.nesting_cuts != start.nesting_cuts;
  SummaryBuilder builder(context, start.first_node, parameters, entry);
  // Only the first of equal requirements can be the one reported, and an equal request node or capture
  // candidate again changes nothing, so each is kept once. A requirement on an outside node is the same
  // requirement again, already recorded before the reuse.
  std::set<std::tuple<std::string, std::size_t, Qualifier>> requirements_seen;
  for (std::size_t i = start.requirement_count; i < context.requirements.size(); ++i) {
    const QualifierRequirement& r = context.requirements[i];
    NodeRef ref = builder.ref(r.node);
    if (ref.outside || !requirements_seen.emplace(r.what, ref.summary, r.max).second) continue;
    entry.requirements.push_back(Entry::Requirement{r.what, ref.summary, r.max});
  }
  std::set<std::size_t> requests_seen;
  for (std::size_t i = start.request_count; i < context.request_nodes.size(); ++i) {
    NodeRef ref = builder.ref(context.request_nodes[i]);
    if (!ref.outside && requests_seen.insert(ref.summary).second) entry.requests.push_back(ref.summary);
  }
  std::set<std::pair<ExprId, std::vector<std::tuple<std::string, bool, NodeId, std::size_t>>>>
      candidates_seen;
  for (std::size_t i = start.candidate_count; i < context.capture_candidates.size(); ++i) {
    const CaptureCandidate& c = context.capture_candidates[i];
    Entry::Candidate candidate{c.expression_id, {}};
    std::vector<std::tuple<std::string, bool, NodeId, std::size_t>> shape;
    for (const auto& [name, node] : c.captured) {
      NodeRef ref = builder.ref(node);
      candidate.captured.emplace_back(name, ref);
      shape.emplace_back(name, ref.outside, ref.node, ref.summary);
    }
    if (candidates_seen.emplace(c.expression_id, std::move(shape)).second)
      entry.candidates.push_back(std::move(candidate));
  }
  entry.result = builder.ref(result);
  entry.result_const = context.const_nodes.count(result) != 0;
  entry.result_var = context.var_nodes.count(result) != 0;
  entry.plain_end = plain_node_count(context);
  entry.plain_size = entry.plain_end - start.plain_nodes;
  entry.recursion_free = context.recursive_calls == start.recursive_calls;
  entry.inlined.assign(inlined.begin(), inlined.end());
  cache.entries.insert_or_assign(make_key(context, f, inputs), std::move(entry));

  // Merge the analysis's node range into the stored ranges (inner analyses lie within it).
  NodeId end = static_cast<NodeId>(context.nodes.size());
  auto first = cache.ranges.lower_bound(start.first_node);
  auto last = cache.ranges.lower_bound(end);
  cache.ranges.erase(first, last);
  cache.ranges.emplace(start.first_node, end);
}

}  // namespace duru
