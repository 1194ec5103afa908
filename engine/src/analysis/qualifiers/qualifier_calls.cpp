// The qualifier analysis of one call.
#include "analysis/qualifiers/qualifier_calls.hpp"

#include <algorithm>
#include <string_view>

#include "analysis/qualifiers/inline_call_cache.hpp"
#include "analysis/qualifiers/overload_choice.hpp"
#include "analysis/qualifiers/qualifier_graph.hpp"
#include "analysis/qualifiers/qualifier_inference.hpp"
#include "analysis/qualifiers/qualifier_statements.hpp"
#include "syntax/chain_operands.hpp"

namespace duru {
namespace {

// Turns one call into nodes of the qualifier graph and returns the node of its result.
// check_qualifier_calls is the entry: it names the callee, infers the arguments, gathers the user
// declarations that fit and then takes one of three ways out. A selected declaration has its body
// analysed in place by analyse_inline, a call that cannot be settled while recording becomes an
// unresolved node, and the rest goes to builtin_call. The context carries the shared state, and
// analyse_inline restores the call context, chain and depths it changes before it returns.
bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The position counts from zero over the whole argument list, a method receiver included, and
// applies to positional arguments; a named argument is matched by name alone.
struct SimpleOnlyParameter {
  std::string_view callee;
  std::string_view parameter;
  std::size_t position;
};

// Callee names are compared whole. The second positional argument of ta.ema, for example, gets a
// requirement of at most simple under the label "ta.ema.length".
constexpr SimpleOnlyParameter kSimpleOnlyParameters[] = {
    {"ta.ema", "length", 1},
    {"ta.rma", "length", 1},
    {"request.security", "calc_bars_count", 7},
    {"request.security_lower_tf", "calc_bars_count", 6},
    {"ta.percentile_nearest_rank", "percentage", 2},
    {"ta.percentile_linear_interpolation", "percentage", 2},
};

bool is_user_type_constructor(const QualifierContext& context, std::string_view name) {
  // The length test keeps the subtraction from wrapping round. "Point.new" leaves "Point", which
  // must be one of the user's own type names.
  if (name.size() < 4 || name.substr(name.size() - 4) != ".new") return false;
  std::string_view type = name.substr(0, name.size() - 4);
  return std::any_of(context.user_type_names.begin(), context.user_type_names.end(),
                     [&](const std::string& t) { return t == type; });
}

// An empty result means the type is unknown, not that there is no value. That matters to an
// enclosing overloaded call, where an untyped argument needs all candidates to agree on the
// parameter's type.
std::optional<std::string> builtin_result_type(const QualifierContext& context, std::string_view name,
                                               const std::vector<CallArg>& call_args,
                                               const std::vector<NodeId>& argument_nodes) {
  auto in = [&](std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  if (in({"na", "bool", "str.contains", "str.endswith", "str.startswith", "input.bool"})) return "bool";
  if (in({"int", "str.pos", "str.length", "input.int", "input.time"})) return "int";
  if (in({"float", "str.tonumber", "input.float", "input.price", "input.source"})) return "float";
  if (in({"string", "str.tostring", "str.format", "input.string", "input.symbol", "input.session",
          "input.timeframe", "input.text_area"})) {
    return "string";
  }
  if (in({"color", "color.new", "color.rgb", "input.color"})) return "color";
  // These hand on the type of their first argument, so nz of an int stays an int.
  if (in({"nz", "fixnan", "input"})) {
    if (argument_nodes.empty()) return std::nullopt;
    return context.nodes[argument_nodes[0]].type;
  }
  if (name == "request.security") {
    // The index found in call_args is used on argument_nodes, so both lists must count a method
    // receiver in the same way.
    auto found = find_expression_argument(call_args, 0);
    if (!found || found->first >= argument_nodes.size()) return std::nullopt;
    return context.nodes[argument_nodes[found->first]].type;
  }
  return std::nullopt;
}

NodeId builtin_call(QualifierContext& context, std::string_view name, const std::vector<CallArgView>& args,
                    const std::vector<CallArg>& combined, const std::vector<NodeId>& argument_nodes) {
  for (const SimpleOnlyParameter& rule : kSimpleOnlyParameters) {
    if (rule.callee != name) continue;
    for (std::size_t i = 0; i < args.size(); ++i) {
      bool match = args[i].is_named() ? args[i].arg_name() == rule.parameter : i == rule.position;
      if (!match) continue;
      add_requirement(context, std::string(rule.callee) + "." + std::string(rule.parameter),
                      argument_nodes[i], Qualifier::Simple);
      break;
    }
  }
  // A const base adds nothing of its own, so the result then rests on its dependencies, the
  // arguments.
  Qualifier base = Qualifier::Const;
  std::vector<NodeId> deps = argument_nodes;
  // This test must come before the "input." prefix, which would otherwise match and give the
  // result an input base. In both input cases the dependencies are dropped, so a series argument
  // does not affect the result.
  if (name == "input.source") {
    base = Qualifier::Series;
    deps.clear();
  } else if (name == "input" || starts_with(name, "input.")) {
    base = Qualifier::Input;
    deps.clear();
  } else if (starts_with(name, "ta.") || starts_with(name, "map.") || starts_with(name, "array.") ||
             starts_with(name, "matrix.") || starts_with(name, "request.") ||
             starts_with(name, "strategy.") || name == "math.random" || name == "fixnan" ||
             is_user_type_constructor(context, name)) {
    base = Qualifier::Series;
  }
  auto type = builtin_result_type(context, name, combined, argument_nodes);
  return add_node(context, base, std::move(deps), std::move(type));
}

// Declared ahead because the two collectors call each other: a block expression holds statements,
// and statements hold expressions.
void collect_statement_captures(const Statement& stmt, const ScopeStack& scopes, std::vector<ExprId>& visited,
                                std::map<std::string, NodeId>& captured);

// Gathers the id of each expression it reaches in `visited`, and in `captured` the local names
// used with the nodes they are bound to. Both are only added to, so one pair of containers serves
// the whole walk.
void collect_request_captures(const Expression& expr, const ScopeStack& scopes, std::vector<ExprId>& visited,
                              std::map<std::string, NodeId>& captured) {
  // The first callback only notes a link's id, and recursion happens for operands alone, so the
  // links of a long chain add no call depth here.
  if (chain_link(expr)) {
    walk_chain(
        expr,
        [&](const Expression& link) {
          visited.push_back(link.id);
          return false;
        },
        [&](const Expression& operand) {
          collect_request_captures(operand, scopes, visited, captured);
          return false;
        });
    return;
  }
  visited.push_back(expr.id);
  auto walk = [&](const Expression& e) { collect_request_captures(e, scopes, visited, captured); };
  switch (expr.kind()) {
    case ExprKind::Identifier: {
      const std::string& name = expr.as<Identifier>().name;
      // Looking below the outermost scope leaves out names bound only at global level. A name met
      // twice keeps its first entry, which is the same node, as the scopes do not change during
      // the walk.
      if (auto bound = scopes.lookup_below_outermost(name)) captured.emplace(name, *bound);
      break;
    }
    case ExprKind::TupleLiteral:
      for (const Expression& e : expr.as<TupleLiteral>().elements) walk(e);
      break;
    case ExprKind::Block:
      for (const Statement& s : expr.as<Block>().statements)
        collect_statement_captures(s, scopes, visited, captured);
      break;
    case ExprKind::Call:
      walk(*expr.as<Call>().callee);
      for (const CallArg& a : expr.as<Call>().args) walk(*a.value);
      break;
    case ExprKind::Member:
      walk(*expr.as<Member>().object);
      break;
    case ExprKind::Index:
      walk(*expr.as<Index>().base);
      walk(*expr.as<Index>().offset);
      break;
    case ExprKind::Unary:
      walk(*expr.as<Unary>().operand);
      break;
    default:
      break;
  }
}

// Both branches of an if and each loop body are walked whether or not they would run. An
// assignment contributes its value, not the name it assigns to.
void collect_statement_captures(const Statement& stmt, const ScopeStack& scopes, std::vector<ExprId>& visited,
                                std::map<std::string, NodeId>& captured) {
  auto walk = [&](const Expression& e) { collect_request_captures(e, scopes, visited, captured); };
  auto walk_body = [&](const std::vector<Statement>& body) {
    for (const Statement& s : body) collect_statement_captures(s, scopes, visited, captured);
  };
  switch (stmt.kind()) {
    case StmtKind::Assign:
      walk(stmt.as<Assign>().value);
      break;
    case StmtKind::TupleAssign:
      walk(stmt.as<TupleAssign>().value);
      break;
    case StmtKind::If:
      walk(stmt.as<If>().condition);
      walk_body(stmt.as<If>().then_body);
      walk_body(stmt.as<If>().else_body);
      break;
    case StmtKind::For:
      walk(stmt.as<For>().from);
      walk(stmt.as<For>().to);
      walk(stmt.as<For>().step);
      walk_body(stmt.as<For>().body);
      break;
    case StmtKind::ForIn:
      walk(stmt.as<ForIn>().iterable);
      walk_body(stmt.as<ForIn>().body);
      break;
    case StmtKind::While:
      walk(stmt.as<While>().condition);
      walk_body(stmt.as<While>().body);
      break;
    case StmtKind::ExprStmt:
      walk(stmt.as<ExprStmt>().expression);
      break;
    default:
      break;
  }
}

void record_request_captures(QualifierContext& context, const std::vector<CallArg>& combined,
                             const std::vector<NodeId>& argument_nodes, const ScopeStack& scopes) {
  auto found = find_expression_argument(combined, 0);
  if (!found) return;
  // Only a request inside a loop is remembered here. loop_depth is not reset on entry to a
  // function body, so a loop around the caller counts as well.
  if (context.loop_depth > 0) context.request_nodes.push_back(argument_nodes[found->first]);
  std::vector<ExprId> visited;
  std::map<std::string, NodeId> captured;
  collect_request_captures(*found->second->value, scopes, visited, captured);
  // Each visited expression gets the captures of the whole argument, not just its own. For a + b
  // with both names local, the ids of a, b and the sum are each paired with {a, b}.
  for (ExprId id : visited) context.capture_candidates.push_back(CaptureCandidate{id, captured});
}

// Whether anything that depends on `node` (the node included) carries a requirement below series.
bool bound_below_series(QualifierContext& context, NodeId node) {
  // A fresh epoch makes the marks of earlier searches stale without clearing them. Nodes are
  // marked when pushed, so each enters the stack once and a cycle in the graph ends.
  const std::uint32_t epoch = begin_graph_search(context);
  std::vector<NodeId> stack{node};
  context.visit_marks[node] = epoch;
  while (!stack.empty()) {
    NodeId n = stack.back();
    stack.pop_back();
    auto req = context.requirement_max.find(n);
    if (req != context.requirement_max.end() && req->second < Qualifier::Series) return true;
    for (NodeId d : context.dependents[n]) {
      if (context.visit_marks[d] == epoch) continue;
      context.visit_marks[d] = epoch;
      stack.push_back(d);
    }
  }
  return false;
}

// Recursion is recognised by declaration, not by name, so another overload of the same name does
// not count, while a function reached again through others does. Each recursive call raises the
// counter, even one that stays within the budget.
bool recursion_over_budget(QualifierContext& context, const DeclaredFunction& f) {
  const auto& chain = context.inline_chain;
  if (std::find(chain.begin(), chain.end(), f.decl) == chain.end()) return false;
  ++context.recursive_calls;
  return plain_node_count(context) >= context.recursion_node_budget;
}

// Builds a fresh analysis of the body for this call, or reuses one made for the same function and
// inputs. argument_nodes must run parallel to args, and `f` must have passed
// call_fits_declaration.
NodeId analyse_inline(QualifierContext& context, ExprId call_id, const DeclaredFunction& f,
                      const std::vector<DeclaredFunction>& candidates, const std::vector<CallArgView>& args,
                      const std::vector<NodeId>& argument_nodes, ScopeStack& caller_scopes) {
  const ContextId caller_context = context.call_context;
  // The switch comes before the defaults are inferred, so these use the caller's scopes but record
  // under the new call's context. The arguments were inferred earlier, under the caller's.
  context.call_context = context.contexts->child(caller_context, call_id);
  context.inline_chain.push_back(f.decl);
  ++context.call_depth;
  const auto& params = f.decl->parameters;

  // What feeds each parameter: its argument, else its default (inferred in the caller's scopes), else
  // nothing.
  std::vector<NodeId> inputs(params.size());
  std::vector<std::optional<std::size_t>> bound_argument(params.size());
  // How many requirements were recorded once each parameter's input was known: a default may record some
  // (ta.ema in a default, say), and a parameter's own requirement goes before those of later defaults.
  std::vector<std::size_t> requirements_known(params.size());
  for (std::size_t i = 0; i < params.size(); ++i) {
    const Parameter& p = params[i];
    if (p.qualifier && *p.qualifier == "input") {
      context.deferred_errors.push_back("input is an inferred qualifier, not a parameter keyword");
    }
    std::optional<std::size_t> arg;
    // A name match anywhere in the list goes first; only then does the argument at the same index
    // count, and only if it is positional.
    for (std::size_t k = 0; k < args.size() && !arg; ++k) {
      if (args[k].is_named() && args[k].arg_name() == p.name) arg = k;
    }
    if (!arg && i < args.size() && !args[i].is_named()) arg = i;
    bound_argument[i] = arg;
    if (arg)
      inputs[i] = argument_nodes[*arg];
    else if (p.default_value)
      inputs[i] = infer_qualifier(context, *p.default_value, caller_scopes);
    else
      inputs[i] = add_node(context, Qualifier::Const, {}, std::nullopt);
    requirements_known[i] = context.requirements.size();
  }
  // A reuse would replay the parameters' requirements after those of the defaults, so such a call is analysed
  // afresh and its analysis is not kept.
  const bool interleaved = !params.empty() && requirements_known.front() != context.requirements.size();

  std::optional<NodeId> reused = interleaved ? std::nullopt : reuse_inline_analysis(context, f, inputs);
  NodeId result;
  if (reused) {
    result = *reused;
  } else {
    // Begin and store bracket the parameter nodes and the body, so nothing of this analysis may be
    // added before this line.
    InlineAnalysisStart start = begin_inline_analysis(context, f);
    start.keep = !interleaved;
    std::set<std::size_t> twins = string_twin_positions(candidates, f);
    // The body sees the global scope of its declaration and its own parameters, but not the
    // caller's locals.
    ScopeStack body_scopes(f.global_scope);
    std::vector<NodeId> parameter_nodes;
    std::vector<NodeId> inferred_parameters;
    std::size_t parameter_requirements = 0;
    for (std::size_t i = 0; i < params.size(); ++i) {
      const Parameter& p = params[i];
      NodeId arg_node = inputs[i];
      std::optional<Qualifier> keyword = keyword_qualifier(p.qualifier);
      if (keyword && *keyword != Qualifier::Series && twins.count(i) && bound_argument[i]) {
        // The argument belongs to the caller, hence the caller's context in the key. A fresh const
        // string node takes the argument's place, matching the const that choose_overload assumed
        // for it; otherwise the recorded qualifier could still flow into the parameter.
        if (context.prior_literal_keys.count(
                written_key(caller_context, args[*bound_argument[i]].value->id))) {
          arg_node = add_node(context, Qualifier::Const, {}, std::string("string"));
          context.nodes[arg_node].literal_string = true;
        }
      }
      bool reference = is_reference_type(context.user_type_names, p.declared_type);
      // A reference type is series whatever its keyword says, and gets no requirement. Without a
      // keyword the base starts at const: an untyped parameter keeps it and follows its argument,
      // a typed one is settled after the body.
      Qualifier base = reference ? Qualifier::Series : keyword.value_or(Qualifier::Const);
      auto type = p.declared_type ? normalize_declared_type(p.declared_type) : context.nodes[arg_node].type;
      NodeId param = add_node(context, base, {arg_node}, std::move(type));
      if (!reference) {
        if (!p.declared_type || *p.declared_type == "string") context.nodes[param].alias = arg_node;
        if (keyword) {
          add_requirement(context, f.name + "." + p.name, param, *keyword);
          auto& requirements = context.requirements;
          // The new requirement was appended last and moves to the place it would have had without
          // the later defaults. With counts 4 and 5, that of the first parameter moves from index
          // 5 to 4, and that of the second, appended at 6, belongs at 5 + 1 and stays.
          std::rotate(requirements.begin() + static_cast<std::ptrdiff_t>(requirements_known[i] +
                                                                          parameter_requirements++),
                      requirements.end() - 1, requirements.end());
        } else if (p.declared_type) {
          inferred_parameters.push_back(param);
        }
      }
      body_scopes.bind(p.name, param);
      parameter_nodes.push_back(param);
    }

    std::uint32_t saved_body_loop_depth = context.body_loop_depth;
    // Loops around the call do not count towards the body's own loop depth, so it starts at zero
    // and the caller's value is put back afterwards.
    context.body_loop_depth = 0;
    // This node stands as the result of an empty body; otherwise each statement replaces it, and
    // the last one gives the function's result.
    result = add_node(context, Qualifier::Const, {}, std::nullopt);
    for (const Statement& s : f.decl->body) result = qualify_statement(context, s, body_scopes, false, 0);
    context.body_loop_depth = saved_body_loop_depth;

    // A typed parameter without a keyword is as simple as the requirements downstream of it allow.
    for (NodeId param : inferred_parameters) {
      // The search needs the finished body, since its nodes are the dependents it follows. A
      // length passed on to ta.ema makes the parameter simple; one used only in a sum becomes
      // series.
      context.nodes[param].base = bound_below_series(context, param) ? Qualifier::Simple : Qualifier::Series;
    }
    store_inline_analysis(context, f, inputs, start, parameter_nodes, result);
  }

  --context.call_depth;
  context.inline_chain.pop_back();
  // Wrapping comes after the store, so the kept analysis holds the plain result and a reused one
  // is wrapped here as well.
  if (f.exported) result = add_node(context, Qualifier::Simple, {result}, node_type(context.nodes, result));
  context.call_context = caller_context;
  return result;
}

}  // namespace

NodeId check_qualifier_calls(QualifierContext& context, ExprId call_id, const Expression& callee,
                             const std::vector<CallArg>& arguments, ScopeStack& scopes) {
  // A dotted callee may be a method call on its leading part.
  const std::string* method_name = nullptr;
  const Expression* receiver = nullptr;
  std::optional<Expression> path_receiver;
  std::string callee_name;
  if (const Member* m = callee.get_if<Member>()) {
    method_name = &m->name;
    receiver = m->object.get();
  } else if (const Path* p = callee.get_if<Path>(); p && p->segments.size() >= 2) {
    method_name = &p->segments.back();
    // The receiver of a.b.f is the path a.b. It borrows the callee's id, which gives it the same
    // key in each iteration, and it lives in a variable of the whole function because args keeps a
    // pointer to it.
    path_receiver =
        Expression{Path{std::vector<std::string>(p->segments.begin(), p->segments.end() - 1)}, callee.id};
    receiver = &*path_receiver;
  }
  bool method_call = false;
  if (method_name) {
    auto it = context.functions.find(*method_name);
    // The name alone decides: one method so called is enough. Whether the receiver's type suits is
    // tested for each declaration in call_fits_declaration.
    method_call =
        it != context.functions.end() && std::any_of(it->second.begin(), it->second.end(),
                                                     [](const DeclaredFunction& f) { return f.is_method; });
  }

  // Static, so that the pointer held by the receiver's view stays valid.
  static const std::optional<std::string> kPositional;
  std::vector<CallArgView> args;
  args.reserve(arguments.size() + 1);
  // The request rules look at positions of the whole argument list, receiver included.
  std::vector<CallArg> combined;
  if (method_call) {
    callee_name = *method_name;
    args.push_back(CallArgView{&kPositional, receiver});
  } else if (const Identifier* id = callee.get_if<Identifier>()) {
    callee_name = id->name;
  } else if (const Path* p = callee.get_if<Path>()) {
    for (std::size_t i = 0; i < p->segments.size(); ++i) {
      if (i) callee_name += '.';
      callee_name += p->segments[i];
    }
  }
  for (const CallArg& a : arguments) args.push_back(CallArgView{&a.name, a.value.get()});

  std::vector<NodeId> argument_nodes;
  argument_nodes.reserve(args.size());
  // Inferred before any declaration is considered, because fitting and choosing read the types of
  // these nodes. Index i here belongs to args[i] throughout.
  for (const CallArgView& a : args) argument_nodes.push_back(infer_qualifier(context, *a.value, scopes));

  if (method_call && context.recording) {
    context.receiver_nodes[written_key(context.call_context, call_id)] = argument_nodes[0];
  }

  bool request = callee_name == "request.security" || callee_name == "request.security_lower_tf";
  const std::vector<CallArg>* positional_view = &arguments;
  // Only a request written as a method call needs the joined list; in the other form `arguments`
  // already lines up with argument_nodes.
  if (method_call && request) {
    combined.push_back(CallArg{std::nullopt, *receiver});
    for (const CallArg& a : arguments) combined.push_back(a);
    positional_view = &combined;
  }
  if (request && !args.empty()) record_request_captures(context, *positional_view, argument_nodes, scopes);

  std::vector<DeclaredFunction> candidates;
  if (auto it = context.functions.find(callee_name); it != context.functions.end()) {
    for (const DeclaredFunction& f : it->second) {
      if (call_fits_declaration(method_call, context.nodes, argument_nodes, args, f)) candidates.push_back(f);
    }
  }
  std::optional<std::size_t> selected;
  bool unresolved = false;
  // A sole candidate is taken without scoring. Several can be told apart only while recording,
  // since the choice needs the previous iteration's qualifiers.
  if (candidates.size() == 1) {
    selected = 0;
  } else if (candidates.size() >= 2 && context.recording) {
    selected = choose_overload(context, candidates, args, argument_nodes);
    unresolved = !selected;
  }
  // The recursion test stands last because it also counts the call, so calls already stopped by
  // depth, nesting or the node budget are left out of that count.
  if (selected && (context.call_depth >= kMaxInlineCallDepth || context.nesting > kMaxAnalysisNesting ||
                   over_node_budget(context) || recursion_over_budget(context, candidates[*selected]))) {
    if (context.call_depth < kMaxInlineCallDepth && context.nesting > kMaxAnalysisNesting)
      ++context.nesting_cuts;
    selected.reset();
    // A call cut short becomes unresolved while recording; in the plain pass it goes on to
    // builtin_call, which still ties the result to the arguments.
    unresolved = context.recording;
  }
  if (unresolved) {
    // The node has no type and depends on the arguments; its entry in unresolved_nodes is what
    // sets it apart from an ordinary const result.
    NodeId n = add_node(context, Qualifier::Const, argument_nodes, std::nullopt);
    context.unresolved_nodes.insert(n);
    return n;
  }
  if (selected) {
    return analyse_inline(context, call_id, candidates[*selected], candidates, args, argument_nodes, scopes);
  }
  return builtin_call(context, callee_name, args, *positional_view, argument_nodes);
}

}  // namespace duru
