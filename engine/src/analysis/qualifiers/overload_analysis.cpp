// The overload analysis: the qualifier pass in recording mode, repeated until it converges.
#include "analysis/qualifiers/overload_analysis.hpp"

#include <algorithm>
#include <deque>

#include "analysis/qualifiers/qualifier_calls.hpp"
#include "analysis/qualifiers/qualifier_context.hpp"
#include "analysis/qualifiers/qualifier_graph.hpp"
#include "analysis/qualifiers/qualifier_inference.hpp"
#include "analysis/qualifiers/qualifier_statements.hpp"
#include "analysis/qualifiers/qualifier_verify.hpp"

namespace duru {
namespace {

// Works out, per written call context, the qualifier and literal-string mark of written
// expressions and method receivers by repeating the pass until its answers stop changing. Each
// round builds a new graph in run_iteration, using the previous round's written qualifiers and
// literal keys as its assumptions. A round that reproduces those assumptions is the fixed point;
// its tables are expanded to public keys and its context is verified. The lookup functions read
// the finished analysis and turn a failure or an unknown qualifier into an error.
constexpr unsigned kMaxOverloadIterations = 32;

// The literal-string mark of every node: set on string literals and carried to the variables and parameters
// that alias them.
std::vector<bool> literal_marks(const QualifierContext& context) {
  const std::size_t count = context.nodes.size();
  // Alias links point from the alias to its source, but marks travel the other way, so the links
  // are reversed first.
  std::vector<std::vector<NodeId>> aliased_by(count);
  std::vector<bool> marks(count, false);
  std::deque<NodeId> queue;
  for (std::size_t i = 0; i < count; ++i) {
    const QualifierNode& node = context.nodes[i];
    if (node.alias) aliased_by[*node.alias].push_back(static_cast<NodeId>(i));
    if (node.literal_string) {
      marks[i] = true;
      queue.push_back(static_cast<NodeId>(i));
    }
  }
  while (!queue.empty()) {
    NodeId n = queue.front();
    queue.pop_front();
    for (NodeId a : aliased_by[n]) {
      // Skipping marked nodes lets each node enter the queue at most once, so even a cycle of
      // aliases ends. If 7 aliases literal 4 and 9 aliases 7, the queue handles 4, 7 and 9 in
      // turn.
      if (marks[a]) continue;
      marks[a] = true;
      queue.push_back(a);
    }
  }
  return marks;
}

// One round's graph and its solution. When the round stops on the node budget, solved and literal
// stay empty, so the budget must be tested before either is indexed by node.
struct Iteration {
  QualifierContext context;
  SolvedQualifiers solved;
  std::vector<bool> literal;
};

using WrittenTable = std::unordered_map<WrittenKey, std::optional<Qualifier>>;
using LiteralKeys = std::unordered_set<WrittenKey>;

// The prior tables are moved into the context, where they serve as this round's assumptions and
// are later compared with its results.
Iteration run_iteration(const Program& program, std::size_t recursion_node_budget, std::size_t node_budget,
                        const std::shared_ptr<CallContextTable>& contexts, WrittenTable prior_written,
                        LiteralKeys prior_literal) {
  Iteration it{new_qualifier_context(), {}, {}};
  QualifierContext& context = it.context;
  context.contexts = contexts;
  context.recursion_node_budget = recursion_node_budget;
  context.node_budget = node_budget;
  context.float_literal_ids = program.float_literal_ids;
  context.color_literal_ids = program.color_literal_ids;
  context.recording = true;
  context.version = static_cast<std::uint8_t>(program.effective_version());
  context.prior_written_qualifiers = std::move(prior_written);
  context.prior_literal_keys = std::move(prior_literal);
  // One scope stack serves the declaration arguments and all top-level statements, so names
  // declared by earlier statements stay in place for later ones.
  ScopeStack scopes;
  for (const CallArg& arg : program.declaration_args) infer_qualifier(context, *arg.value, scopes);
  add_node(context, Qualifier::Const, {}, std::nullopt);
  for (const Statement& s : program.statements) {
    qualify_statement(context, s, scopes, false, 0);
    if (over_node_budget(context)) return it;
  }
  // Solving waits for the last statement, because a later statement can still reassign a node made
  // by an earlier one.
  it.solved = solve_qualifiers(context);
  it.literal = literal_marks(context);
  return it;
}

}  // namespace

OverloadAnalysis resolve_overloads(const Program& program) {
  return resolve_overloads(program, kOverloadRecursionNodeBudget);
}

OverloadAnalysis resolve_overloads(const Program& program, std::size_t recursion_node_budget) {
  return resolve_overloads(program, recursion_node_budget, kOverloadNodeBudget);
}

OverloadAnalysis resolve_overloads(const Program& program, std::size_t recursion_node_budget,
                                   std::size_t node_budget) {
  // The node budget covers all iterations together: each one rebuilds the whole graph.
  std::size_t budget_left = node_budget;
  // All rounds share this table so that a context id means the same context in each; otherwise
  // keys from two rounds could not be compared.
  auto contexts = std::make_shared<CallContextTable>();
  WrittenTable previous_written;
  LiteralKeys previous_literal;
  // The loop has no condition of its own: it ends by returning on convergence, on a spent budget
  // or at the iteration cap.
  for (unsigned iteration = 0;; ++iteration) {
    // Rounds 0 to 31 may run; reaching 32 without a fixed point is reported as a failure.
    if (iteration >= kMaxOverloadIterations) {
      OverloadAnalysis failed;
      failed.failure = "Duru qualifier overload analysis did not converge";
      return failed;
    }
    // The first round starts from empty tables. Later ones receive tables refilled just before the
    // continue below, since this call moves them away.
    Iteration it = run_iteration(program, recursion_node_budget, budget_left, contexts,
                                 std::move(previous_written), std::move(previous_literal));
    QualifierContext& context = it.context;
    // This test must precede both the use of the solution, which is missing after an early stop,
    // and the unsigned subtraction below, which would wrap if the round had used more than was
    // left.
    if (over_node_budget(context)) {
      OverloadAnalysis failed;
      failed.failure = node_budget_error("Duru qualifier overload analysis", node_budget).to_string();
      return failed;
    }
    // With a budget of 1000 and rounds of 300 nodes, the rounds start with 1000, 700, 400 and 100,
    // so the fourth runs out.
    budget_left -= context.nodes.size();

    // The nodes written at each key, grouped: a key's qualifier joins them all (unknown if any is), and it is
    // a literal when every one is.
    auto& log = context.written_nodes;
    // Sorting puts equal keys side by side, which the grouping loop relies on.
    std::sort(log.begin(), log.end());
    WrittenTable written;
    LiteralKeys literal;
    written.reserve(log.size());
    for (std::size_t first = 0; first < log.size();) {
      const WrittenKey key = log[first].first;
      std::optional<Qualifier> q = Qualifier::Const;
      bool all_literal = true;
      std::size_t end = first;
      for (; end < log.size() && log[end].first == key; ++end) {
        const NodeId n = log[end].second;
        // One unresolved node empties the qualifier for the rest of the group, and the check on
        // the next line keeps later nodes from joining into it. The literal mark is tracked
        // separately and is not affected.
        if (it.solved.unresolved[n]) q.reset();
        if (q) *q = join_qualifiers(*q, it.solved.qualifiers[n]);
        all_literal = all_literal && it.literal[n];
      }
      // An unknown qualifier is stored as an empty value rather than dropped, so a key that was
      // written but is unknown still differs from an unwritten key when rounds are compared.
      written.emplace(key, q);
      if (all_literal) literal.insert(key);
      first = end;
    }

    // The context still holds the assumptions this round was given. Both tables must match them,
    // since a change in either could alter the next round's result.
    if (written != context.prior_written_qualifiers || literal != context.prior_literal_keys) {
      previous_written = std::move(written);
      previous_literal = std::move(literal);
      continue;
    }

    // The interned contexts become the lists the interpreter asks with. The keys go in in the order of the
    // public tables, so that each insertion is placed by its hint instead of comparing lists all the way down
    // the tree (deep call chains make those comparisons long).
    const std::vector<std::uint32_t> order = contexts->expansion_order();
    // A key holds the context id in its upper 32 bits and the expression id in its lower 32. Key
    // 0x0000000300000007 is expression 7 in context 3, and it sorts by order[3] first, then by 7.
    auto in_public_order = [&](WrittenKey a, WrittenKey b) {
      return std::pair(order[a >> 32], a & 0xFFFFFFFFu) < std::pair(order[b >> 32], b & 0xFFFFFFFFu);
    };
    auto public_key = [&](WrittenKey key) {
      return OverloadAnalysis::Key(contexts->expand(static_cast<ContextId>(key >> 32)),
                                   static_cast<ExprId>(key & 0xFFFFFFFFu));
    };
    OverloadAnalysis analysis;
    std::vector<std::pair<WrittenKey, NodeId>> receivers(context.receiver_nodes.begin(),
                                                         context.receiver_nodes.end());
    std::sort(receivers.begin(), receivers.end(),
              [&](const auto& a, const auto& b) { return in_public_order(a.first, b.first); });
    for (const auto& [key, node] : receivers) {
      OverloadAnalysis::Key k = public_key(key);
      // The literal set copies k, so this must come before the next statement moves k away.
      if (it.literal[node]) analysis.literal_receivers.emplace_hint(analysis.literal_receivers.end(), k);
      analysis.receiver_qualifiers.emplace_hint(
          analysis.receiver_qualifiers.end(), std::move(k),
          it.solved.unresolved[node] ? std::nullopt : std::optional<Qualifier>(it.solved.qualifiers[node]));
    }
    std::vector<std::pair<WrittenKey, std::optional<Qualifier>>> entries(written.begin(), written.end());
    std::sort(entries.begin(), entries.end(),
              [&](const auto& a, const auto& b) { return in_public_order(a.first, b.first); });
    for (const auto& [key, q] : entries) {
      OverloadAnalysis::Key k = public_key(key);
      if (literal.count(key)) analysis.literal_written.emplace_hint(analysis.literal_written.end(), k);
      analysis.written_qualifiers.emplace_hint(analysis.written_qualifiers.end(), std::move(k), q);
    }
    // Only the converged round is verified. A verification error is recorded beside the filled
    // tables, and the lookups then refuse to answer from them.
    auto verified = verify_qualifiers(context);
    if (!verified) analysis.failure = verified.error().to_string();
    return analysis;
  }
}

// Gives text such as [12, 40] for error messages, or [] for an empty context.
std::string written_call_context_text(const WrittenCallContext& context) {
  std::string out = "[";
  for (std::size_t i = 0; i < context.size(); ++i) {
    if (i) out += ", ";
    out += std::to_string(context[i]);
  }
  return out + "]";
}

namespace {

// A recorded failure is returned before any table is read, so its message is not hidden by an
// unknown-key error. A missing key and a key with an empty qualifier give the same error.
Result<WrittenQualifier> lookup(const OverloadAnalysis& analysis,
                                const std::map<OverloadAnalysis::Key, std::optional<Qualifier>>& table,
                                const std::set<OverloadAnalysis::Key>& literals,
                                const WrittenCallContext& context, ExprId id, const char* what) {
  if (analysis.failure) return EngineError(*analysis.failure);
  OverloadAnalysis::Key key(context, id);
  auto it = table.find(key);
  if (it == table.end() || !it->second) {
    return EngineError(std::string("Duru qualifier overload analysis is unknown for ") + what +
                       std::to_string(id) + " in written call context " + written_call_context_text(context));
  }
  return WrittenQualifier{literals.count(key) != 0, *it->second};
}

}  // namespace

Result<WrittenQualifier> lookup_written_qualifier(const OverloadAnalysis& analysis,
                                                  const WrittenCallContext& context, ExprId id) {
  return lookup(analysis, analysis.written_qualifiers, analysis.literal_written, context, id, "expression ");
}

// Receivers are found by the id of the method call, not by that of the receiver expression.
Result<WrittenQualifier> lookup_receiver_qualifier(const OverloadAnalysis& analysis,
                                                   const WrittenCallContext& context, ExprId call_id) {
  return lookup(analysis, analysis.receiver_qualifiers, analysis.literal_receivers, context, call_id,
                "method receiver ");
}

}  // namespace duru
