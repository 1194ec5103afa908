// The statement rules of the qualifier analysis.
#include "analysis/qualifiers/qualifier_statements.hpp"

#include "analysis/qualifiers/inline_call_cache.hpp"
#include "analysis/qualifiers/qualifier_graph.hpp"
#include "analysis/qualifiers/qualifier_inference.hpp"

namespace duru {
namespace {

// Turns statements into nodes and edges of the qualifier graph, without deciding whether the
// program is valid. An assignment either makes a new node for its name or adds edges to the node
// the name already has; branches and loops walk their bodies recursively and hand down a governing
// condition node, so that a reassignment inside depends on it. Rule breaks are queued in the
// context as deferred errors or requirements for the later check. Scopes and loop depths are
// shared state, so each push or increment must be undone before the rule returns.
NodeId empty_node(QualifierContext& context) {
  return add_node(context, Qualifier::Const, {}, std::nullopt);
}

NodeId declare(QualifierContext& context, const Assign& a, const std::string& name, NodeId v,
               ScopeStack& scopes, bool in_body) {
  bool reference = is_reference_type(context.user_type_names, a.declared_type);
  std::optional<Qualifier> keyword = keyword_qualifier(a.qualifier);
  if (keyword == Qualifier::Input) {
    context.deferred_errors.push_back("input is an inferred qualifier, not a declaration keyword");
  }
  // The base is only a floor, which the edge to v can raise. "simple n = 5" stays simple although
  // 5 is const, and "n = 5" without a keyword starts at const and follows its value.
  Qualifier base = reference ? Qualifier::Series : keyword.value_or(Qualifier::Const);
  std::optional<std::string> type =
      a.declared_type ? normalize_declared_type(a.declared_type) : context.nodes[v].type;
  NodeId x = add_node(context, base, {v}, std::move(type));
  if (!in_body && !reference && !a.is_var) context.nodes[x].alias = v;
  // The keyword is a ceiling as well: a simple declaration with a series value rises to series
  // through v and then fails this requirement.
  if (!reference && keyword) add_requirement(context, "declaration '" + name + "'", x, *keyword);
  if (a.is_var) context.var_nodes.insert(x);
  if (a.qualifier && *a.qualifier == "const") context.const_nodes.insert(x);
  scopes.bind(name, x);
  if (context.body_loop_depth > 0) context.loop_local_nodes.insert(x);
  return x;
}

// Updates the node the name already has instead of making a new one, so the effect also reaches
// uses that come before the reassignment.
NodeId reassign(QualifierContext& context, const Assign& a, const std::string& name, NodeId x, NodeId v,
                bool in_body, NodeId condition) {
  note_reassignment(context, x);
  context.nodes[x].alias.reset();
  // Only a variable both declared and reassigned in a loop becomes a seed here; request
  // expressions that depend on it are then rejected.
  if (context.body_loop_depth > 0 && context.loop_local_nodes.count(x)) context.loop_seeds.insert(x);
  if (context.const_nodes.count(x))
    context.deferred_errors.push_back("cannot reassign const variable '" + name + "'");
  // From v6 on, a var that feeds itself, as in "var n = 0" followed by "n := n + 1", can change
  // from bar to bar and is series even if its parts are const.
  if (context.version >= 6 && context.var_nodes.count(x) && depends_on(context, v, x)) {
    context.nodes[x].base = Qualifier::Series;
  }
  add_dependency(context, x, v);
  context.nodes[x].type = a.declared_type ? normalize_declared_type(a.declared_type)
                                          : common_type(context.nodes[x].type, context.nodes[v].type);
  // Setting "x := 1" under a series condition makes x series, though 1 itself is const.
  if (in_body) add_dependency(context, x, condition);
  return x;
}

NodeId qualify_assign(QualifierContext& context, const Assign& a, ScopeStack& scopes, bool in_body,
                      NodeId condition) {
  // The value is inferred before the name is bound, so in "x = x + 1" the right side sees the
  // earlier x.
  NodeId v = infer_qualifier(context, a.value, scopes);
  if (a.target.is_field_path()) return add_node(context, Qualifier::Series, {v}, std::nullopt);
  const std::string& name = a.target.segments.front();
  if (a.reassign) {
    if (auto x = scopes.lookup(name)) return reassign(context, a, name, *x, v, in_body, condition);
  }
  return declare(context, a, name, v, scopes, in_body);
}

// Runs a loop body with the loop node as its condition; the caller has pushed the loop's scope.
NodeId qualify_loop_body(QualifierContext& context, const std::vector<Statement>& body, ScopeStack& scopes,
                         NodeId loop) {
  ++context.loop_depth;
  ++context.body_loop_depth;
  NodeId b = empty_node(context);
  for (const Statement& s : body) b = qualify_statement(context, s, scopes, true, loop);
  --context.loop_depth;
  --context.body_loop_depth;
  scopes.pop();
  return add_node(context, Qualifier::Series, {b}, std::nullopt);
}

}  // namespace

std::optional<Qualifier> keyword_qualifier(const std::optional<std::string>& keyword) {
  if (!keyword) return std::nullopt;
  if (*keyword == "const") return Qualifier::Const;
  if (*keyword == "input") return Qualifier::Input;
  if (*keyword == "simple") return Qualifier::Simple;
  if (*keyword == "series") return Qualifier::Series;
  return std::nullopt;
}

NodeId qualify_statement(QualifierContext& context, const Statement& stmt, ScopeStack& scopes, bool in_body,
                         NodeId condition) {
  NestingLevel level(context);
  switch (stmt.kind()) {
    case StmtKind::Assign:
      return qualify_assign(context, stmt.as<Assign>(), scopes, in_body, condition);
    case StmtKind::TupleAssign: {
      const TupleAssign& t = stmt.as<TupleAssign>();
      NodeId v = infer_qualifier(context, t.value, scopes);
      // The names share the node of the whole tuple value, so they have the same qualifier and
      // type.
      for (const auto& name : t.names) {
        if (name) scopes.bind(*name, v);
      }
      return v;
    }
    case StmtKind::If: {
      const If& s = stmt.as<If>();
      NodeId c = infer_qualifier(context, s.condition, scopes);
      // Joins the outer condition to this one: with "if true" inside a series if, reassignments in
      // the inner body still become series.
      if (in_body) c = add_node(context, Qualifier::Const, {c, condition}, std::nullopt);
      NodeId t = qualify_block(context, s.then_body, scopes, c);
      NodeId e = qualify_block(context, s.else_body, scopes, c);
      auto type = common_type(context.nodes[t].type, context.nodes[e].type);
      return add_node(context, Qualifier::Const, {c, t, e}, std::move(type));
    }
    case StmtKind::For: {
      const For& s = stmt.as<For>();
      NodeId f = infer_qualifier(context, s.from, scopes);
      NodeId t = infer_qualifier(context, s.to, scopes);
      NodeId st = infer_qualifier(context, s.step, scopes);
      std::vector<NodeId> deps{f, t, st};
      if (in_body) deps.push_back(condition);
      NodeId l = add_node(context, Qualifier::Series, std::move(deps), std::string("int"));
      context.loop_seeds.insert(l);
      scopes.push();
      // The Series node of the variable also serves as the body's condition, so a variable
      // reassigned directly in the loop body becomes series.
      scopes.bind(s.variable, l);
      return qualify_loop_body(context, s.body, scopes, l);
    }
    case StmtKind::ForIn: {
      const ForIn& s = stmt.as<ForIn>();
      NodeId i = infer_qualifier(context, s.iterable, scopes);
      NodeId l = add_node(context, Qualifier::Series, {i}, std::nullopt);
      context.loop_seeds.insert(l);
      scopes.push();
      scopes.bind(s.item, l);
      if (s.index) scopes.bind(*s.index, l);
      return qualify_loop_body(context, s.body, scopes, l);
    }
    case StmtKind::While: {
      const While& s = stmt.as<While>();
      NodeId c = infer_qualifier(context, s.condition, scopes);
      ++context.loop_depth;
      ++context.body_loop_depth;
      NodeId r = qualify_block(context, s.body, scopes, c);
      --context.loop_depth;
      --context.body_loop_depth;
      return r;
    }
    case StmtKind::Break:
    case StmtKind::Continue:
      return empty_node(context);
    case StmtKind::EnumDecl: {
      const EnumDecl& e = stmt.as<EnumDecl>();
      for (const EnumMember& m : e.members) scopes.bind(e.name + "." + m.name, empty_node(context));
      return empty_node(context);
    }
    case StmtKind::TypeDecl: {
      const TypeDecl& t = stmt.as<TypeDecl>();
      context.user_type_names.push_back(t.name);
      ++context.declaration_generation;
      auto& fields = context.types[t.name];
      // A type declared again under the same name replaces its fields instead of adding to them.
      fields.clear();
      for (const TypeField& f : t.fields) {
        if (f.field_type) fields[f.name] = normalize_type(std::string_view(*f.field_type));
      }
      for (const TypeField& f : t.fields) {
        if (f.default_value) infer_qualifier(context, *f.default_value, scopes);
      }
      return empty_node(context);
    }
    case StmtKind::FunctionDecl: {
      const FunctionDecl& f = stmt.as<FunctionDecl>();
      ++context.declaration_generation;
      // The body is not walked here. Only a pointer to the declaration is stored, so the program
      // must outlive the context; one name can hold several functions.
      context.functions[f.name].push_back(
          DeclaredFunction{f.name, &f, f.is_method, f.exported, scopes.snapshot_outermost()});
      return empty_node(context);
    }
    case StmtKind::ExprStmt:
      return infer_qualifier(context, stmt.as<ExprStmt>().expression, scopes);
  }
  return empty_node(context);
}

// The block's value is that of its last statement, or a Const node without a type when it is
// empty; the result depends on the condition in both cases.
NodeId qualify_block(QualifierContext& context, const std::vector<Statement>& statements, ScopeStack& scopes,
                     NodeId condition) {
  scopes.push();
  NodeId b = empty_node(context);
  for (const Statement& s : statements) b = qualify_statement(context, s, scopes, true, condition);
  scopes.pop();
  auto type = context.nodes[b].type;
  return add_node(context, Qualifier::Const, {condition, b}, std::move(type));
}

}  // namespace duru
