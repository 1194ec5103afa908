// Which "/" nodes divide two constant integers, per analysis unit, found by one walk and two fact
// propagations.
#include "analysis/division/division_analysis.hpp"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

#include "analysis/analysis_nesting.hpp"
#include "analysis/division/builtin_division_rules.hpp"
#include "analysis/division/fact_graph.hpp"
#include "analysis/program_walkers.hpp"

namespace duru {
namespace {

using division::BuiltinFact;
using division::Fact;
using division::FactNode;
using division::NodeIndex;
using division::Requirement;

using Scope = std::unordered_map<std::string, NodeIndex>;

// Nested followed calls; a call met this deep, or deeper than kMaxAnalysisNesting levels of the walk, falls to
// the builtin rules.
constexpr unsigned kMaxFollowedCallDepth = 24;

// The depth limit alone does not bound the work: a function that calls another twice, 24 levels down,
// analyses 2^24 bodies. Past this many fact nodes no further call is followed, which only ever makes
// divisions fractional.
constexpr std::size_t kFactNodeBudget = std::size_t{1} << 20;

// The scopes an expression sees, innermost last. Inside a followed call the outermost scope is the function's
// snapshot of the global names, shared by every call of it, since nothing in the body can bind into it.
struct ScopeStack {
  std::shared_ptr<const Scope> base;
  std::vector<Scope> frames;
};

// `outer_scope` is taken where the declaration stands, so the body does not see globals bound
// later. It holds node indices, so a later reassignment of a global it does know still reaches the
// body through the shared node. `decl` points into the program, which must outlive the record.
struct FunctionRecord {
  const FunctionDecl* decl = nullptr;
  std::shared_ptr<const Scope> outer_scope;
};

// A "/" met during the walk, kept for judging afterwards: a later statement can still add
// requirements to its operands' nodes, so the answer is not known when the division is met.
struct DivisionRecord {
  std::size_t unit;
  NodeIndex left;
  ExprId id;
  NodeIndex right;
};

std::string callee_text(const Expression& callee) {
  if (const auto* id = callee.get_if<Identifier>()) return id->name;
  if (callee.is<Path>()) return *expression_name_text(callee);
  return {};
}

// Walks the program once, building fact nodes for values and recording each "/" it meets with its
// operands' nodes, then solves the two facts and keeps the divisions whose operands have both. A
// followed call walks the function's body again under a new unit, so one "/" can truncate in one
// call and not in another. An instance serves a single `run`, which moves the result out.
class DivisionAnalyzer {
 public:
  // Dereferences the version, so it must be set; `analyze_division` checks that first. The first
  // frame holds the globals and the first unit is the script.
  explicit DivisionAnalyzer(const Program& program) : program_(program), version_(*program.version) {
    scopes_.frames.emplace_back();
    result_.units.emplace_back();
  }

  DivisionAnalysis run() {
    for (const CallArg& arg : program_.declaration_args) expression(*arg.value);
    for (const Statement& stmt : program_.statements) statement(stmt, false, 0);
    // Must follow the whole walk, when the global scope is complete, and precede the propagation,
    // which reads the requirements as they then stand.
    spoil_globals_reassigned_in_functions();

    const std::vector<bool> constant = division::propagate_facts(nodes_, Fact::Constant);
    const std::vector<bool> integer = division::propagate_facts(nodes_, Fact::Integer);
    for (const DivisionRecord& d : divisions_) {
      // All four facts are needed. `7 / 2` passes and truncates to 3; `7 / 2.0` fails because the
      // second literal is not an integer, and `close / 2` because an unbound name is not constant.
      if (constant[d.left] && constant[d.right] && integer[d.left] && integer[d.right]) {
        result_.units[d.unit].insert(d.id);
      }
    }
    return std::move(result_);
  }

 private:
  // A function body is analysed only at the calls that are followed, so a method, an overload or a body past
  // the limits may reassign a global with ":=" unseen. Such a global is no constant anywhere.
  void spoil_globals_reassigned_in_functions() {
    std::set<std::string> reassigned;
    collect_function_reassignments(program_.statements, reassigned);
    const Scope& globals = scopes_.frames.front();
    for (const std::string& name : reassigned) {
      auto found = globals.find(name);
      if (found == globals.end()) continue;
      const NodeIndex never = never_node();
      // The never node is made before `nodes_` is indexed, because growing the vector can move the
      // element this reference points to.
      division::add_requirement(nodes_[found->second].constant, never);
    }
  }

  // A name counts as outer when the function reassigns it and neither its parameters nor its body
  // declare it. A function nested in the body is handled by the recursion with its own locals,
  // since `names_in_statement` does not enter function declarations.
  static void collect_function_reassignments(const std::vector<Statement>& statements,
                                             std::set<std::string>& out) {
    for (const Statement& s : statements) {
      if (const auto* f = s.get_if<FunctionDecl>()) {
        std::set<std::string> locals;
        std::set<std::string> assigned;
        for (const Parameter& p : f->parameters) locals.insert(p.name);
        names_in_body(f->body, locals, assigned);
        for (const std::string& name : assigned) {
          if (!locals.count(name)) out.insert(name);
        }
        collect_function_reassignments(f->body, out);
      } else if (const auto* i = s.get_if<If>()) {
        collect_function_reassignments(i->then_body, out);
        collect_function_reassignments(i->else_body, out);
      }
    }
  }

  // The names a body declares and the names it reassigns, through nested statements and block expressions.
  static void names_in_body(const std::vector<Statement>& body, std::set<std::string>& declared,
                            std::set<std::string>& reassigned) {
    for (const Statement& s : body) names_in_statement(s, declared, reassigned);
  }

  static void names_in_expression(const Expression& e, std::set<std::string>& declared,
                                  std::set<std::string>& reassigned) {
    if (const auto* block = e.get_if<Block>()) {
      names_in_body(block->statements, declared, reassigned);
      return;
    }
    any_flat_subexpression(e, [&](const Expression& sub) {
      names_in_expression(sub, declared, reassigned);
      return false;
    });
  }

  static void names_in_statement(const Statement& s, std::set<std::string>& declared,
                                 std::set<std::string>& reassigned) {
    std::visit(
        [&](const auto& n) {
          using T = std::decay_t<decltype(n)>;
          if constexpr (std::is_same_v<T, Assign>) {
            if (!n.target.is_field_path()) {
              (n.reassign ? reassigned : declared).insert(n.target.segments.front());
            }
            names_in_expression(n.value, declared, reassigned);
          } else if constexpr (std::is_same_v<T, TupleAssign>) {
            for (const auto& name : n.names) {
              if (name) declared.insert(*name);
            }
            names_in_expression(n.value, declared, reassigned);
          } else if constexpr (std::is_same_v<T, If>) {
            names_in_expression(n.condition, declared, reassigned);
            names_in_body(n.then_body, declared, reassigned);
            names_in_body(n.else_body, declared, reassigned);
          } else if constexpr (std::is_same_v<T, For>) {
            declared.insert(n.variable);
            names_in_body(n.body, declared, reassigned);
          } else if constexpr (std::is_same_v<T, ForIn>) {
            declared.insert(n.item);
            if (n.index) declared.insert(*n.index);
            names_in_expression(n.iterable, declared, reassigned);
            names_in_body(n.body, declared, reassigned);
          } else if constexpr (std::is_same_v<T, While>) {
            names_in_expression(n.condition, declared, reassigned);
            names_in_body(n.body, declared, reassigned);
          } else if constexpr (std::is_same_v<T, ExprStmt>) {
            names_in_expression(n.expression, declared, reassigned);
          }
        },
        s.node);
  }

  NodeIndex add_node(Requirement constant, Requirement integer) {
    nodes_.push_back(FactNode{std::move(constant), std::move(integer)});
    return nodes_.size() - 1;
  }
  NodeIndex never_node() { return add_node(Requirement::never(), Requirement::never()); }

  std::optional<NodeIndex> lookup(const std::string& name) const {
    for (auto it = scopes_.frames.rbegin(); it != scopes_.frames.rend(); ++it) {
      auto found = it->find(name);
      if (found != it->end()) return found->second;
    }
    if (scopes_.base) {
      auto found = scopes_.base->find(name);
      if (found != scopes_.base->end()) return found->second;
    }
    return std::nullopt;
  }

  // A name with no binding, such as a builtin series, gets a fresh never node, which keeps
  // divisions that use it fractional.
  NodeIndex lookup_or_never(const std::string& name) {
    if (auto node = lookup(name)) return *node;
    return never_node();
  }

  void bind(const std::string& name, NodeIndex node) { scopes_.frames.back().insert_or_assign(name, node); }

  // A function declared inside a followed body gets that body's `base`, so it sees neither the
  // locals nor the parameters around it. At script level the frame is copied because later
  // declarations go on changing it.
  std::shared_ptr<const Scope> outermost_scope_copy() const {
    if (scopes_.base) return scopes_.base;
    return std::make_shared<const Scope>(scopes_.frames.front());
  }

  NodeIndex expression(const Expression& e) {
    const WalkLevel level(nesting_);
    return std::visit([&](const auto& n) { return expression_node(e, n); }, e.node);
  }

  // `2` and `2.0` are both NumberLiteral nodes; `float_literal_ids` lists those written as floats,
  // which are constant but not integer.
  NodeIndex expression_node(const Expression& e, const NumberLiteral&) {
    const bool written_as_float = program_.float_literal_ids.count(e.id) != 0;
    return add_node(Requirement::always(), written_as_float ? Requirement::never() : Requirement::always());
  }
  NodeIndex expression_node(const Expression&, const StringLiteral&) {
    return add_node(Requirement::always(), Requirement::never());
  }
  NodeIndex expression_node(const Expression&, const BoolLiteral&) {
    return add_node(Requirement::always(), Requirement::never());
  }
  NodeIndex expression_node(const Expression&, const NaLiteral&) { return never_node(); }
  NodeIndex expression_node(const Expression&, const TupleLiteral& n) {
    for (const Expression& element : n.elements) expression(element);
    return never_node();
  }
  NodeIndex expression_node(const Expression&, const Block& n) {
    scopes_.frames.emplace_back();
    NodeIndex last = never_node();
    for (const Statement& stmt : n.statements) last = statement(stmt, false, 0);
    scopes_.frames.pop_back();
    return last;
  }
  NodeIndex expression_node(const Expression&, const Identifier& n) { return lookup_or_never(n.name); }
  NodeIndex expression_node(const Expression& e, const Path&) {
    return lookup_or_never(*expression_name_text(e));
  }
  NodeIndex expression_node(const Expression& e, const Call& n) { return call(e.id, n); }
  NodeIndex expression_node(const Expression&, const Member& n) {
    expression(*n.object);
    return never_node();
  }
  NodeIndex expression_node(const Expression&, const Index& n) {
    expression(*n.base);
    expression(*n.offset);
    return never_node();
  }
  NodeIndex expression_node(const Expression&, const Unary& n) {
    NodeIndex operand = expression(*n.operand);
    return add_node(Requirement::all({operand}),
                    n.op == UnaryOp::Neg ? Requirement::all({operand}) : Requirement::never());
  }
  NodeIndex expression_node(const Expression& e, const Conditional&) { return chain(e); }
  NodeIndex expression_node(const Expression& e, const Binary&) { return chain(e); }

  // The condition decides constancy but not the integer fact: `c ? 1 : 2` is an integer whatever
  // `c` is, yet constant only when `c` is.
  NodeIndex conditional_node(NodeIndex c, NodeIndex t, NodeIndex f) {
    return add_node(Requirement::all({c, t, f}), Requirement::all({t, f}));
  }
  // A division counts as an integer when its operands do, so in `7 / 2 / 2` the outer "/" also
  // truncates: 3, then 1. Comparisons and logical operators can be constant but not integer.
  NodeIndex binary_node(const Expression& e, const Binary& n, NodeIndex left, NodeIndex right) {
    if (n.op == BinaryOp::Div) divisions_.push_back(DivisionRecord{current_unit_, left, e.id, right});
    const bool arithmetic = n.op == BinaryOp::Add || n.op == BinaryOp::Sub || n.op == BinaryOp::Mul ||
                            n.op == BinaryOp::Div || n.op == BinaryOp::Mod;
    return add_node(Requirement::all({left, right}),
                    arithmetic ? Requirement::all({left, right}) : Requirement::never());
  }

  // A conditional or binary node and the chain it starts (see `chain_link`), in a loop that makes the nodes
  // in the order a recursive walk would: a case's condition and value before what follows it, an operator's
  // right operand after its left one, each node after its operands.
  NodeIndex chain(const Expression& top) {
    // `links` runs from the top node down. For `a - b + c` it holds "+" then "-"; the walk starts
    // at `a`, goes back up through "-" with `b`, then "+" with `c`, while `below` carries the left
    // operand.
    std::vector<const Expression*> links;
    collect_chain(top, links);
    std::vector<std::pair<NodeIndex, NodeIndex>> cases(links.size());
    for (std::size_t i = 0; i < links.size(); ++i) {
      if (const auto* c = links[i]->get_if<Conditional>()) {
        const NodeIndex condition = expression(*c->condition);
        cases[i] = {condition, expression(*c->then_value)};
      }
    }
    NodeIndex below = expression(*chain_link(*links.back()));
    for (std::size_t i = links.size(); i-- > 0;) {
      if (const auto* b = links[i]->get_if<Binary>()) {
        const NodeIndex right = expression(*b->right);
        below = binary_node(*links[i], *b, below, right);
      } else {
        below = conditional_node(cases[i].first, cases[i].second, below);
      }
    }
    return below;
  }

  Requirement builtin_requirement(BuiltinFact fact, const std::vector<NodeIndex>& arguments) {
    switch (fact) {
      case BuiltinFact::Never:
        return Requirement::never();
      case BuiltinFact::Always:
        return Requirement::always();
      case BuiltinFact::Arguments:
        return Requirement::all(arguments);
    }
    return Requirement::never();
  }

  NodeIndex call(ExprId id, const Call& n) {
    // Arguments are walked here, in the caller's scopes and unit, before the callee is chosen, so
    // their divisions are recorded once whichever path is taken.
    std::vector<NodeIndex> arguments;
    arguments.reserve(n.args.size());
    for (const CallArg& arg : n.args) arguments.push_back(expression(*arg.value));

    const std::string callee = callee_text(*n.callee);
    auto found = functions_.find(callee);
    // `functions_` fills as declarations are walked, so a call above its function's declaration is
    // not followed. An overloaded name is not followed either, since this lookup does not choose
    // between overloads. A function that calls itself is stopped by the depth limit, if no other
    // limit is met first.
    if (found != functions_.end() && found->second.size() == 1 && !found->second.front().decl->is_method &&
        call_depth_ < kMaxFollowedCallDepth && nodes_.size() < kFactNodeBudget && nesting_ <= kMaxAnalysisNesting) {
      // A copy: the body may declare functions and grow the table under us.
      const FunctionRecord record = found->second.front();
      return user_call(record, id, n.args, arguments);
    }
    const division::BuiltinFacts facts = division::builtin_division_facts(callee, version_, n.args.size());
    return add_node(builtin_requirement(facts.constant, arguments),
                    builtin_requirement(facts.integer, arguments));
  }

  NodeIndex user_call(const FunctionRecord& record, ExprId call_id, const std::vector<CallArg>& args,
                      const std::vector<NodeIndex>& argument_nodes) {
    const std::vector<Parameter>& parameters = record.decl->parameters;

    std::vector<NodeIndex> parameter_arguments;
    parameter_arguments.reserve(parameters.size());
    for (std::size_t i = 0; i < parameters.size(); ++i) {
      const Parameter& p = parameters[i];
      std::optional<NodeIndex> node;
      // A named argument is matched first, then the one in the same position if it is unnamed,
      // then the default. With parameters `a` and `b`, `f(3, b = 4)` gives `a` the node of 3 by
      // position and `b` the node of 4 by name.
      for (std::size_t k = 0; k < args.size() && !node; ++k) {
        if (args[k].name && *args[k].name == p.name) node = argument_nodes[k];
      }
      if (!node && i < args.size() && !args[i].is_named()) node = argument_nodes[i];
      // A default belongs to the caller: its divisions are the caller's unit's.
      if (!node) node = p.default_value ? expression(*p.default_value) : never_node();
      parameter_arguments.push_back(*node);
    }

    // Ties the parameters together: one argument that is not constant makes the whole call
    // non-constant. In version 4 or 5, `f(a, b) => a / 2` called as `f(7, close)` keeps a
    // fractional division, though `a` itself receives 7.
    const NodeIndex call_node = add_node(Requirement::all(parameter_arguments), Requirement::never());

    ScopeStack callee_scopes{record.outer_scope, {}};
    callee_scopes.frames.emplace_back();
    for (std::size_t i = 0; i < parameters.size(); ++i) {
      const Parameter& p = parameters[i];
      const NodeIndex argument = parameter_arguments[i];
      NodeIndex node;
      // In version 3, and for parameters with a declared type or qualifier, the parameter is not
      // constant whatever is passed, so a division with it stays fractional; only the integer fact
      // is still worked out.
      if (version_ == 3 || p.declared_type || p.qualifier) {
        Requirement integer = !p.declared_type            ? Requirement::all({argument})
                              : *p.declared_type == "int" ? Requirement::always()
                                                          : Requirement::never();
        node = add_node(Requirement::never(), std::move(integer));
      } else {
        node = add_node(Requirement::all({argument, call_node}), Requirement::all({argument}));
      }
      callee_scopes.frames.back().insert_or_assign(p.name, node);
    }

    const std::size_t unit = result_.units.size();
    result_.units.emplace_back();
    result_.call_units.insert_or_assign({current_unit_, call_id}, unit);
    const std::size_t caller_unit = current_unit_;
    current_unit_ = unit;
    ++call_depth_;
    // After the swap `callee_scopes` keeps the caller's scopes until the second swap puts them
    // back. Unit, depth and scopes must all be restored; without the unit, the caller's later
    // divisions would be filed under the callee.
    std::swap(scopes_, callee_scopes);

    NodeIndex last = never_node();
    for (const Statement& stmt : record.decl->body) last = statement(stmt, false, 0);

    std::swap(scopes_, callee_scopes);
    --call_depth_;
    current_unit_ = caller_unit;
    return last;
  }

  // `condition` has meaning only when `in_condition` is true, so callers outside a branch or loop
  // pass 0 as a filler. Inside one, it is handed down so that a reassignment can depend on it.
  NodeIndex statement(const Statement& s, bool in_condition, NodeIndex condition) {
    const WalkLevel level(nesting_);
    return std::visit([&](const auto& n) { return statement_node(n, in_condition, condition); }, s.node);
  }

  NodeIndex statement_node(const Assign& n, bool in_condition, NodeIndex condition) {
    if (n.target.is_field_path()) {
      expression(n.value);
      return never_node();
    }
    const std::string& name = n.target.segments.front();
    if (n.reassign) {
      // The new requirements go to the variable's existing node, so they also reach divisions met
      // earlier. After `n = 7`, `m = n / 2`, `n := close`, the node of `n` waits on both 7 and
      // `close`, is not constant, and the earlier "/" stays fractional.
      if (std::optional<NodeIndex> found = lookup(name)) {
        const NodeIndex value = expression(n.value);
        // `value` is computed before `nodes_` is indexed, since the walk may grow the vector. With
        // `n := n + 1` the node of `n` waits on the sum and the sum on `n`, so neither fact can be
        // reached.
        division::add_requirement(nodes_[*found].constant, value);
        if (in_condition) division::add_requirement(nodes_[*found].constant, condition);
        division::add_requirement(nodes_[*found].integer, value);
        return *found;
      }
    }
    // Reached also by a ":=" whose name is not bound, which then acts as a declaration. The value
    // is walked before `bind`, so the same name inside it refers to the earlier binding.
    const NodeIndex value = expression(n.value);
    // A declared type overrides the value: `float x = 4` is not an integer, so `x / 2` stays
    // fractional, while `int` makes the fact hold at once.
    Requirement integer = !n.declared_type            ? Requirement::all({value})
                          : *n.declared_type == "int" ? Requirement::always()
                                                      : Requirement::never();
    const NodeIndex node = add_node(Requirement::all({value}), std::move(integer));
    bind(name, node);
    return node;
  }
  NodeIndex statement_node(const TupleAssign& n, bool, NodeIndex) {
    expression(n.value);
    // One node can serve all the names because a never requirement ignores later additions.
    const NodeIndex node = never_node();
    for (const auto& name : n.names) {
      if (name) bind(*name, node);
    }
    return node;
  }
  NodeIndex statement_node(const If& n, bool in_condition, NodeIndex outer_condition) {
    NodeIndex condition = expression(n.condition);
    if (in_condition)
      condition = add_node(Requirement::all({condition, outer_condition}), Requirement::never());
    const NodeIndex then_branch = branch(n.then_body, condition);
    // With no else-body this branch is empty and yields never facts, so the value of such an `if`
    // is neither constant nor integer.
    const NodeIndex else_branch = branch(n.else_body, condition);
    return add_node(Requirement::all({then_branch, else_branch}),
                    Requirement::all({then_branch, else_branch}));
  }
  NodeIndex statement_node(const For& n, bool, NodeIndex) {
    expression(n.from);
    expression(n.to);
    expression(n.step);
    // The counter doubles as the body's condition. As it is not constant, a variable reassigned
    // directly in the body is not either: `n = 4` before the loop and `n := 8` inside it leave `n`
    // an integer but no constant.
    const NodeIndex counter = add_node(Requirement::never(), Requirement::always());
    scopes_.frames.emplace_back();
    bind(n.variable, counter);
    NodeIndex last = never_node();
    for (const Statement& stmt : n.body) last = statement(stmt, true, counter);
    scopes_.frames.pop_back();
    return last;
  }
  NodeIndex statement_node(const ForIn& n, bool, NodeIndex) {
    expression(n.iterable);
    const NodeIndex element = never_node();
    scopes_.frames.emplace_back();
    bind(n.item, element);
    if (n.index) bind(*n.index, element);
    NodeIndex last = never_node();
    for (const Statement& stmt : n.body) last = statement(stmt, true, element);
    scopes_.frames.pop_back();
    return last;
  }
  NodeIndex statement_node(const While& n, bool, NodeIndex) {
    expression(n.condition);
    // The condition is walked for its divisions only; a never node stands in for it, so what the
    // body reassigns directly is not constant even under `while true`.
    return branch(n.body, never_node());
  }
  NodeIndex statement_node(const Break&, bool, NodeIndex) { return never_node(); }
  NodeIndex statement_node(const Continue&, bool, NodeIndex) { return never_node(); }
  NodeIndex statement_node(const EnumDecl&, bool, NodeIndex) { return never_node(); }
  NodeIndex statement_node(const TypeDecl&, bool, NodeIndex) { return never_node(); }
  NodeIndex statement_node(const FunctionDecl& n, bool, NodeIndex) {
    // The body is not walked until a call is followed. A second record under the same name stops
    // calls to it from being followed from then on.
    functions_[n.name].push_back(FunctionRecord{&n, outermost_scope_copy()});
    return never_node();
  }
  NodeIndex statement_node(const ExprStmt& n, bool, NodeIndex) { return expression(n.expression); }

  // A then-body, else-body or while body: constant only when the condition that runs it is.
  NodeIndex branch(const std::vector<Statement>& body, NodeIndex condition) {
    scopes_.frames.emplace_back();
    NodeIndex last = never_node();
    for (const Statement& stmt : body) last = statement(stmt, true, condition);
    scopes_.frames.pop_back();
    return add_node(Requirement::all({condition, last}), Requirement::all({last}));
  }

  const Program& program_;
  const unsigned version_;
  std::vector<FactNode> nodes_;
  ScopeStack scopes_;
  std::unordered_map<std::string, std::vector<FunctionRecord>> functions_;
  std::vector<DivisionRecord> divisions_;
  DivisionAnalysis result_;
  std::size_t current_unit_ = 0;
  unsigned call_depth_ = 0;
  std::uint32_t nesting_ = 0;  // expression and statement levels being analysed, across followed calls
};

}  // namespace

// With an unset or other version both tables stay empty, so `is_integer_division` answers false
// and no call has a unit.
DivisionAnalysis analyze_division(const Program& program) {
  if (!program.version || *program.version < 3 || *program.version > 5) return {};
  return DivisionAnalyzer(program).run();
}

// The bounds test comes first, so kAbsentDivisionUnit gives false: divisions in calls that were
// not followed stay fractional.
bool is_integer_division(const DivisionAnalysis& analysis, std::size_t unit, ExprId id) {
  return unit < analysis.units.size() && analysis.units[unit].count(id) != 0;
}

// To descend through nested calls, start at unit 0 and feed each result into the next lookup. An
// absent unit has no entries, so calls below it are absent too.
std::size_t division_unit_for_call(const DivisionAnalysis& analysis, std::size_t unit, ExprId call_id) {
  auto found = analysis.call_units.find({unit, call_id});
  return found == analysis.call_units.end() ? kAbsentDivisionUnit : found->second;
}

}  // namespace duru
