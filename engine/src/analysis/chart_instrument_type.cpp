// The syminfo.type dependency graph and its closure.
#include "analysis/chart_instrument_type.hpp"

#include <deque>
#include <string>
#include <vector>

#include "analysis/program_walkers.hpp"

namespace duru {

namespace {

// Builds a graph from each name to the texts it depends on, then finds what reaches the marker by
// walking that graph backwards. The statement walk carries the conditions around it, so an
// assignment depends on them as well as on its value. Calls add edges from parameters to arguments
// and from changed references to what the call reads. Owner and alias notes sit in the same sets
// as ordinary texts until the walk is done; only then are aliases joined, and the reverse closure
// must come after that. Later queries test an expression's texts against the finished set.
constexpr std::string_view kReferenceOwner = "@reference-owner";
// Prefix of a note whose remainder is the root name on the right of an assignment. It is a
// candidate only, and becomes a real link once ownership is known.
constexpr std::string_view kReferenceAlias = "@reference-alias:";

// Name to the texts it depends on; an entry is made on first use.
using DependencyGraph = NameMap<NameSet>;

struct FunctionOverload {
  bool is_method = false;
  const std::vector<Parameter>* parameters = nullptr;
};
using FunctionTable = NameMap<std::vector<FunctionOverload>>;

// With no dot, find gives npos and substr returns the whole text, so a plain name is its own root.
std::string_view up_to_first_dot(std::string_view text) { return text.substr(0, text.find('.')); }
std::string_view after_last_dot(std::string_view text) {
  const std::size_t dot = text.rfind('.');
  return dot == std::string_view::npos ? text : text.substr(dot + 1);
}

std::string joined_path(const Path& path) {
  std::string out;
  for (const std::string& segment : path.segments) {
    if (!out.empty()) out += '.';
    out += segment;
  }
  return out;
}

// A declared type (or a head of a constructor call) that makes the holder a reference.
bool names_reference_type(const NameSet& type_names, const std::string& type) {
  // Searches inside the text so that a parameterised type such as array<float> matches as well as
  // the bare word. A wider match can only add dependencies.
  return type_names.count(type) != 0 || type.find("array") != std::string::npos ||
         type.find("map") != std::string::npos || type.find("matrix") != std::string::npos;
}

// Declared ahead because blocks make the two collectors call each other.
void add_statement_dependencies(const std::vector<Statement>& statements, NameSet& out);

void add_expression_dependencies(const Expression& e, NameSet& out) {
  switch (e.kind()) {
    case ExprKind::Identifier:
      out.insert(e.as<Identifier>().name);
      break;
    case ExprKind::Path: {
      const Path& path = e.as<Path>();
      if (!path.segments.empty()) {
        if (path.segments.size() == 2 && path.segments[0] == "syminfo" && path.segments[1] == "type")
          out.emplace(kInstrumentTypeMarker);
        // The root goes in beside the full path because field writes are recorded under the root:
        // reading p.x must find what was assigned to p.
        out.insert(path.segments[0]);
      }
      out.insert(joined_path(path));
      break;
    }
    // The function's name is itself a graph node that holds all its body reads, so adding the name
    // is enough to link the caller to the body.
    case ExprKind::Call: {
      const Expression& callee = *e.as<Call>().callee;
      if (const Identifier* name = callee.get_if<Identifier>())
        out.insert(name->name);
      else if (const Path* path = callee.get_if<Path>())
        out.emplace(after_last_dot(joined_path(*path)));
      else if (const Member* member = callee.get_if<Member>())
        out.insert(member->name);
      break;
    }
    case ExprKind::Block:
      add_statement_dependencies(e.as<Block>().statements, out);
      break;
    default:
      break;
  }
  // The callback returns false so that the search does not stop early and each subexpression adds
  // its texts.
  any_flat_subexpression(e, [&](const Expression& sub) {
    add_expression_dependencies(sub, out);
    return false;
  });
}

void add_statement_dependencies(const std::vector<Statement>& statements, NameSet& out) {
  for (const Statement& s : statements)
    any_statement_part(
        s,
        [&](const Expression& e) {
          add_expression_dependencies(e, out);
          return false;
        },
        [&](const std::vector<Statement>& body) {
          add_statement_dependencies(body, out);
          return false;
        });
}

// The walk of step 3 (statements) and step 4 (references) over one program.
class GraphBuilder {
 public:
  GraphBuilder(DependencyGraph& graph, const FunctionTable& functions, const NameSet& type_names)
      : graph_(graph), functions_(functions), type_names_(type_names) {}

  void collect(const std::vector<Statement>& statements, const NameSet& conditions) {
    for (const Statement& s : statements) collect(s, conditions);
  }

 private:
  DependencyGraph& graph_;
  const FunctionTable& functions_;
  const NameSet& type_names_;

  // Creates an empty set on first use, so callers never need to check whether a name has been
  // seen.
  NameSet& node(std::string_view name) { return graph_.try_emplace(std::string(name)).first->second; }

  // The conditions matter even for a literal: under a test of syminfo.type, y = 1 still makes y
  // depend on the marker, since the test decides whether y changes. Edges from repeated
  // assignments pile up and none is removed.
  void add_edge(std::string_view name, const Expression& expression, const NameSet& conditions) {
    NameSet& deps = node(name);
    add_expression_dependencies(expression, deps);
    deps.insert(conditions.begin(), conditions.end());
  }

  // The root of a written reference takes everything the call reads and becomes a reference owner.
  void mutate_reference(std::string_view root, const Expression& call, const NameSet& conditions) {
    add_edge(root, call, conditions);
    node(root).emplace(kReferenceOwner);
  }

  // Works on a copy, so a nested body's conditions do not leak into the statements after it.
  static NameSet with_dependencies(const NameSet& conditions, const Expression& expression) {
    NameSet out = conditions;
    add_expression_dependencies(expression, out);
    return out;
  }

  void collect(const Statement& s, const NameSet& conditions) {
    switch (s.kind()) {
      case StmtKind::Assign: assign(s.as<Assign>(), conditions); break;
      case StmtKind::TupleAssign: {
        const TupleAssign& t = s.as<TupleAssign>();
        // Each name takes the texts of the whole value, with no matching of names to tuple
        // elements. Skipped positions have no name to record.
        for (const std::optional<std::string>& name : t.names)
          if (name) add_edge(*name, t.value, conditions);
        references(t.value, conditions);
        break;
      }
      case StmtKind::If: {
        const If& i = s.as<If>();
        const NameSet branch = with_dependencies(conditions, i.condition);
        // The condition is evaluated outside the branches, so calls inside it are walked under the
        // outer conditions only.
        references(i.condition, conditions);
        collect(i.then_body, branch);
        collect(i.else_body, branch);
        break;
      }
      case StmtKind::For: {
        const For& f = s.as<For>();
        // Gathers all three bounds before the body is collected, because each of them decides how
        // often the body runs.
        NameSet body = conditions;
        for (const Expression* bound : {&f.from, &f.to, &f.step}) {
          add_expression_dependencies(*bound, body);
          add_edge(f.variable, *bound, conditions);
          references(*bound, conditions);
        }
        collect(f.body, body);
        break;
      }
      case StmtKind::ForIn: {
        const ForIn& f = s.as<ForIn>();
        const NameSet body = with_dependencies(conditions, f.iterable);
        // The item depends on the iterable as a whole, so one marked element source marks every
        // item read from it.
        add_edge(f.item, f.iterable, conditions);
        references(f.iterable, conditions);
        collect(f.body, body);
        break;
      }
      case StmtKind::While: {
        const While& w = s.as<While>();
        const NameSet body = with_dependencies(conditions, w.condition);
        references(w.condition, conditions);
        collect(w.body, body);
        break;
      }
      case StmtKind::TypeDecl: {
        const TypeDecl& t = s.as<TypeDecl>();
        for (const TypeField& field : t.fields) {
          if (field.default_value) {
            add_edge(t.name, *field.default_value, conditions);
            references(*field.default_value, conditions);
          }
          // Links a type to its field types, so a marked default in an inner type also reaches the
          // types that contain it.
          if (field.field_type) node(t.name).insert(*field.field_type);
        }
        break;
      }
      case StmtKind::FunctionDecl: function(s.as<FunctionDecl>(), conditions); break;
      case StmtKind::ExprStmt: references(s.as<ExprStmt>().expression, conditions); break;
      case StmtKind::Break:
      case StmtKind::Continue:
      case StmtKind::EnumDecl: break;
    }
  }

  void assign(const Assign& a, const NameSet& conditions) {
    if (!a.target.segments.empty()) {
      // A write to p.x is recorded under p, which makes the whole object depend on the value.
      const std::string& root = a.target.segments.front();
      add_edge(root, a.value, conditions);
      if (a.declared_type) {
        // The type's text is a graph node when a user type declares defaults, so a variable of
        // that type inherits what the defaults read.
        node(root).insert(*a.declared_type);
        if (names_reference_type(type_names_, *a.declared_type)) node(root).emplace(kReferenceOwner);
      }
      // Notes a possible shared reference: q = p.x records p. For plain numbers the note stays
      // without effect unless one of the linked names is found to be an owner.
      if (a.value.is<Identifier>() || a.value.is<Path>()) {
        const std::string text = *expression_name_text(a.value);
        node(root).insert(std::string(kReferenceAlias) + std::string(up_to_first_dot(text)));
      }
      if (const Call* call = a.value.get_if<Call>()) {
        if (std::optional<std::string> callee = expression_name_text(*call->callee)) {
          // Looks only at the head of the callee, so a call on a user type's name or any array,
          // map or matrix call makes the target an owner, whatever the call returns.
          const std::string head(up_to_first_dot(*callee));
          if (type_names_.count(head) != 0 || head == "array" || head == "map" || head == "matrix")
            node(root).emplace(kReferenceOwner);
        }
      }
    }
    // The edge above covers what the value reads; this walk adds the effects of the calls and
    // blocks inside it.
    references(a.value, conditions);
  }

  void function(const FunctionDecl& f, const NameSet& conditions) {
    // The function's node gathers its defaults and its whole body. With f() => syminfo.type and x
    // = f(), x reaches the marker through f.
    NameSet& deps = node(f.name);
    for (const Parameter& p : f.parameters)
      if (p.default_value) add_expression_dependencies(*p.default_value, deps);
    add_statement_dependencies(f.body, deps);
    for (const Parameter& p : f.parameters) {
      if (p.declared_type) node(f.name).insert(*p.declared_type);
      if (p.default_value) {
        add_edge(p.name, *p.default_value, conditions);
        references(*p.default_value, conditions);
      }
    }
    // Locals and parameters are collected as ordinary nodes too, sharing a node with any other
    // binding of the same text.
    collect(f.body, conditions);
  }

  // Every node in pre-order: a block's statements are collected, a call applies the two reference rules.
  // Collecting a block reaches every expression of its statements except enum member values, which are
  // walked here.
  void references(const Expression& e, const NameSet& conditions) {
    if (const Block* block = e.get_if<Block>()) {
      collect(block->statements, conditions);
      for (const Statement& s : block->statements)
        if (const EnumDecl* decl = s.get_if<EnumDecl>())
          for (const EnumMember& member : decl->members) references(member.value, conditions);
    }
    if (e.is<Call>()) {
      receiver_mutation(e, conditions);
      user_function_binding(e, conditions);
    }
    any_flat_subexpression(e, [&](const Expression& sub) {
      references(sub, conditions);
      return false;
    });
  }

  // Does not ask whether the method really changes its receiver: a call on a name counts as a
  // possible change unless its head is a listed namespace.
  void receiver_mutation(const Expression& e, const NameSet& conditions) {
    const Call& call = e.as<Call>();
    const Expression* receiver = nullptr;
    std::optional<std::string> receiver_name;
    if (const Member* member = call.callee->get_if<Member>()) {
      // Here the object is an expression of its own; it is used further down only if it is a name
      // or a path.
      receiver = member->object.get();
    } else if (const Path* path = call.callee->get_if<Path>(); path && path->segments.size() >= 2) {
      const std::string& first = path->segments.front();
      static constexpr std::string_view kNamespaces[] = {"ta",    "str",   "box",     "log",    "math",
                                                         "line",  "table", "label",   "request", "strategy"};
      bool namespace_call = false;
      for (std::string_view ns : kNamespaces) namespace_call = namespace_call || first == ns;
      // In the function form the changed object is the first written argument, as in array.push(a,
      // v), not the head of the path.
      if (first == "array" || first == "map" || first == "matrix") {
        if (!call.args.empty()) receiver = call.args.front().value.get();
      } else if (!namespace_call) {
        // A dotted callee such as a.push(v) arrives as a path, so its first segment is the
        // receiver.
        receiver_name = first;
      }
    }
    // Any other receiver, such as the result of a call, has no root name to record.
    if (receiver && (receiver->is<Identifier>() || receiver->is<Path>())) receiver_name = expression_name_text(*receiver);
    if (receiver_name) mutate_reference(up_to_first_dot(*receiver_name), e, conditions);
  }

  // Links each parameter to the argument it would receive, so names inside the function body see
  // what callers pass. Where the name has several overloads, all of them are linked, since no
  // overload is chosen here.
  void user_function_binding(const Expression& e, const NameSet& conditions) {
    const Call& call = e.as<Call>();
    std::string callee;
    // Owns the receiver built from a dotted callee; it must outlive the overload loop, which holds
    // a pointer to it.
    std::optional<Expression> path_receiver;
    const Expression* receiver = nullptr;
    if (const Identifier* name = call.callee->get_if<Identifier>()) {
      callee = name->name;
    } else if (const Path* path = call.callee->get_if<Path>()) {
      callee = joined_path(*path);
      if (path->segments.size() >= 2) {
        // For a.b.m(v) the receiver is the path a.b, which is the callee without its last segment.
        Path head{std::vector<std::string>(path->segments.begin(), path->segments.end() - 1)};
        path_receiver = Expression{std::move(head), call.callee->id};
        receiver = &*path_receiver;
      }
    } else if (const Member* member = call.callee->get_if<Member>()) {
      callee = member->name;
      receiver = member->object.get();
    } else {
      return;
    }
    auto found = functions_.find(callee);
    // The full text is tried first; the last segment then finds a method called through a
    // receiver, as in a.m(v).
    if (found == functions_.end()) found = functions_.find(after_last_dot(callee));
    if (found == functions_.end()) return;
    for (const FunctionOverload& overload : found->second) {
      const bool receiver_bound = overload.is_method && receiver != nullptr;
      const std::vector<Parameter>& parameters = *overload.parameters;
      for (std::size_t i = 0; i < parameters.size(); ++i) {
        const Parameter& parameter = parameters[i];
        const Expression* argument = nullptr;
        // With m(self, n) called as a.m(5), parameter 0 takes a, and parameter 1 takes positional
        // argument 0, which is 5.
        if (receiver_bound && i == 0) {
          argument = receiver;
        } else {
          for (const CallArg& arg : call.args)
            if (arg.is_named() && *arg.name == parameter.name) {
              argument = arg.value.get();
              break;
            }
          if (!argument) argument = positional_argument(call.args, receiver_bound ? i - 1 : i);
        }
        // An omitted argument adds nothing here; the default's edge is made where the function is
        // declared.
        if (!argument) continue;
        add_edge(parameter.name, *argument, conditions);
        // The body may change an object passed by reference. The argument's root takes the call's
        // texts, among them the function's name, and through that node everything the body reads.
        if (parameter.declared_type && names_reference_type(type_names_, *parameter.declared_type) &&
            (argument->is<Identifier>() || argument->is<Path>()))
          mutate_reference(up_to_first_dot(*expression_name_text(*argument)), e, conditions);
      }
    }
  }

  // Counts only unnamed arguments: in f(1, n=2, 3), position 1 gives 3. Returns null when there
  // are too few.
  static const Expression* positional_argument(const std::vector<CallArg>& args, std::size_t k) {
    for (const CallArg& arg : args) {
      if (arg.is_named()) continue;
      if (k == 0) return arg.value.get();
      --k;
    }
    return nullptr;
  }
};

}  // namespace

NameSet expression_dependencies(const Expression& expression) {
  NameSet out;
  add_expression_dependencies(expression, out);
  return out;
}

DependencyAnalysis analyze_chart_instrument_type(const Program& program) {
  NameSet type_names;
  FunctionTable functions;
  // Runs before the graph walk so that a call or a type use may come ahead of its declaration. The
  // table points at parameter lists inside the program, which must stay in place during the walk.
  for (const Statement& s : program.statements) {
    if (const TypeDecl* type = s.get_if<TypeDecl>()) type_names.insert(type->name);
    if (const FunctionDecl* f = s.get_if<FunctionDecl>())
      functions[f->name].push_back(FunctionOverload{f->is_method, &f->parameters});
  }
  DependencyGraph graph;
  GraphBuilder(graph, functions, type_names).collect(program.statements, NameSet{});

  // Names assigned another name's value: only references share what later changes one of them.
  std::vector<std::pair<std::string, std::string>> aliases;
  NameSet owners;
  // Pairs are copied out first because the linking step inserts into the graph, which must not
  // happen while it is being iterated.
  for (const auto& [name, texts] : graph) {
    if (texts.count(kReferenceOwner) != 0) owners.insert(name);
    for (const std::string& text : texts)
      if (text.starts_with(kReferenceAlias))
        aliases.emplace_back(name, text.substr(kReferenceAlias.size()));
  }
  // Ownership spreads along alias pairs in both directions until nothing changes: every name connected to an
  // owner through pairs becomes one. Followed once per name over the pairs as an undirected graph, so a long
  // alias chain costs its length, not its length squared.
  NameMap<std::vector<std::string_view>> joined;
  // The views point at strings held by the pairs, so the pair list must not change from here until
  // the spread is finished.
  for (const auto& [a, b] : aliases) {
    joined[a].push_back(b);
    joined[b].push_back(a);
  }
  std::vector<std::string> pending(owners.begin(), owners.end());
  while (!pending.empty()) {
    // A name is queued only when it first becomes an owner, so alias cycles end.
    const std::string next = std::move(pending.back());
    pending.pop_back();
    auto partners = joined.find(next);
    if (partners == joined.end()) continue;
    for (std::string_view partner : partners->second)
      if (owners.emplace(partner).second) pending.emplace_back(partner);
  }
  for (const auto& [a, b] : aliases) {
    // Testing one side is enough, because ownership has already spread across each pair.
    if (owners.count(a) == 0) continue;
    graph[a].insert(b);
    // The assignment already made a depend on b; this is the new direction. After b = a on an
    // array, array.push(a, syminfo.type) marks a, then b by the assignment; a push to b reaches a
    // through this link.
    graph[b].insert(a);
  }

  // Turned round so that the search can start at the marker and visit only names that depend on
  // it.
  NameMap<std::vector<std::string>> reverse;
  for (const auto& [name, texts] : graph)
    for (const std::string& text : texts) reverse[text].push_back(name);
  DependencyAnalysis analysis;
  analysis.marked_names.emplace(kInstrumentTypeMarker);
  std::deque<std::string> queue{std::string(kInstrumentTypeMarker)};
  while (!queue.empty()) {
    const std::string next = std::move(queue.front());
    queue.pop_front();
    auto users = reverse.find(next);
    if (users == reverse.end()) continue;
    // A name is queued only when newly marked, so self-dependencies such as x = x + 1 do not loop.
    // With x = syminfo.type and y = x, the order is marker, x, y.
    for (const std::string& user : users->second)
      if (analysis.marked_names.insert(user).second) queue.push_back(user);
  }
  return analysis;
}

bool depends_on_marked_dependency(DependencyAnalysis& analysis, const Expression& expression) {
  if (auto cached = analysis.node_cache.find(expression.id); cached != analysis.node_cache.end())
    return cached->second;
  bool depends = false;
  // One level of texts is enough, because the marked set is already closed over indirect
  // dependencies.
  for (const std::string& text : expression_dependencies(expression))
    if (analysis.marked_names.count(text) != 0) {
      depends = true;
      break;
    }
  analysis.node_cache.emplace(expression.id, depends);
  return depends;
}

}  // namespace duru
