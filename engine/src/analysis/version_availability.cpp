// The per-node version rules and the syminfo shadowing scopes of the version check.
#include "analysis/version_availability.hpp"

#include <string>
#include <string_view>

#include "syntax/chain_operands.hpp"

namespace duru {
namespace {

// Walks the program with a flag that tells whether syminfo is hidden by a declaration of the
// script, and refuses built-ins that are too new for the node's version. VersionWalker picks an
// overload by node or statement type through std::visit and hands the flag down by value, so a
// scope cannot change it for its surroundings. Each statement list is scanned for declarations of
// syminfo before it is walked. The first failure ends the walk and is returned.
constexpr std::string_view kSyminfo = "syminfo";

// Calls block_shadows_syminfo, which calls back here for nested bodies, so together they search if
// branches and loops to any depth.
bool list_shadows_syminfo(const std::vector<Statement>& statements) {
  for (const auto& s : statements) {
    if (block_shadows_syminfo(s)) return true;
  }
  return false;
}

// Linked library code is judged in its own library's version.
unsigned node_version(const Expression& expr, const Program& program) {
  // The version is looked up by expression id, so nodes with different versions can stand side by
  // side in one tree. A node without an entry takes the program's version.
  auto it = program.library_expression_versions.find(expr.id);
  if (it != program.library_expression_versions.end()) return it->second;
  return program.effective_version();
}

bool starts_with(std::string_view text, std::string_view prefix) {
  // substr clamps the length, so a text shorter than the prefix compares unequal instead of
  // reading past its end.
  return text.substr(0, prefix.size()) == prefix;
}

class VersionWalker {
 public:
  explicit VersionWalker(const VersionCheckContext& context) : context_(context) {}

  Status expression(const Expression& e, bool shadowed) {
    // The expression is passed along with its alternative because the id needed for the version
    // lookup belongs to the expression.
    return std::visit([&](const auto& n) { return node(e, n, shadowed); }, e.node);
  }

  Status statements(const std::vector<Statement>& list, bool inherited) {
    // The whole list is scanned before its first statement is walked, so a declaration further
    // down also hides syminfo in the statements above it.
    const bool shadowed = inherited || list_shadows_syminfo(list);
    for (const auto& s : list) {
      DURU_TRY(std::visit([&](const auto& n) { return statement(n, shadowed); }, s.node));
    }
    return {};
  }

 private:
  const VersionCheckContext& context_;

  // Catches the node kinds without an overload of their own and accepts them. Overload resolution
  // prefers the non-template functions below, so a new kind with subexpressions needs its own
  // overload, or its parts would silently go unchecked.
  template <class Literal>
  Status node(const Expression&, const Literal&, bool) {
    return {};
  }
  Status node(const Expression&, const TupleLiteral& n, bool shadowed) {
    for (const auto& el : n.elements) DURU_TRY(expression(el, shadowed));
    return {};
  }
  Status node(const Expression&, const Block& n, bool shadowed) { return statements(n.statements, shadowed); }
  Status node(const Expression& e, const Path& n, bool shadowed) {
    // Exactly two segments must match; a longer path that begins the same way is let through.
    if (shadowed || n.segments.size() != 2 || n.segments[0] != kSyminfo || n.segments[1] != "mincontract") {
      return {};
    }
    const unsigned version = node_version(e, context_.program);
    // Version 5 is still refused and 6 is the first to pass.
    if (version > 5) return {};
    return EngineError("Duru version error: syminfo.mincontract is unavailable in v" +
                       std::to_string(version) + "; this builtin variable requires Duru v6 or later");
  }
  Status node(const Expression& e, const Call& n, bool shadowed) {
    const unsigned version = node_version(e, context_.program);
    // The name is tested before the parts are walked, so a refusal of the call itself comes ahead
    // of one inside its arguments. The `shadowed` flag plays no part in this rule. Both prefixes
    // end in a dot, so only names below those namespaces match.
    if (version < 5) {
      if (auto name = expression_name_text(*n.callee);
          name &&
          (starts_with(*name, "strategy.opentrades.") || starts_with(*name, "strategy.closedtrades."))) {
        return EngineError("Duru version error: " + *name + "() is unavailable in v" +
                           std::to_string(version) + "; trade accessor functions require Duru v5 or later");
      }
    }
    DURU_TRY(expression(*n.callee, shadowed));
    for (const auto& arg : n.args) DURU_TRY(expression(*arg.value, shadowed));
    return {};
  }
  Status node(const Expression&, const Member& n, bool shadowed) { return expression(*n.object, shadowed); }
  Status node(const Expression&, const Index& n, bool shadowed) {
    DURU_TRY(expression(*n.base, shadowed));
    return expression(*n.offset, shadowed);
  }
  Status node(const Expression&, const Unary& n, bool shadowed) { return expression(*n.operand, shadowed); }
  Status node(const Expression& e, const Conditional&, bool shadowed) { return chain_operands(e, shadowed); }
  Status node(const Expression& e, const Binary&, bool shadowed) { return chain_operands(e, shadowed); }
  Status chain_operands(const Expression& e, bool shadowed) {
    // The callback can return only a bool, so the failure is carried out through this variable.
    // Returning true stops at the first failing operand, which keeps a later one from overwriting
    // it; if none fails, the status stays ok.
    Status status;
    any_chain_operand(e, [&](const Expression& operand) {
      status = expression(operand, shadowed);
      return !status.ok();
    });
    return status;
  }

  Status statement(const Assign& s, bool shadowed) { return expression(s.value, shadowed); }
  Status statement(const TupleAssign& s, bool shadowed) { return expression(s.value, shadowed); }
  Status statement(const If& s, bool shadowed) {
    DURU_TRY(expression(s.condition, shadowed));
    DURU_TRY(statements(s.then_body, shadowed));
    return statements(s.else_body, shadowed);
  }
  Status statement(const For& s, bool shadowed) {
    DURU_TRY(expression(s.from, shadowed));
    DURU_TRY(expression(s.to, shadowed));
    DURU_TRY(expression(s.step, shadowed));
    // The loop variable hides syminfo in the body. The list scan in statements() counts it too, so
    // in that case the flag is already set when the bounds are walked.
    return statements(s.body, shadowed || s.variable == kSyminfo);
  }
  Status statement(const ForIn& s, bool shadowed) {
    DURU_TRY(expression(s.iterable, shadowed));
    return statements(s.body, shadowed || s.item == kSyminfo || (s.index && *s.index == kSyminfo));
  }
  Status statement(const While& s, bool shadowed) {
    DURU_TRY(expression(s.condition, shadowed));
    return statements(s.body, shadowed);
  }
  Status statement(const Break&, bool) { return {}; }
  Status statement(const Continue&, bool) { return {}; }
  Status statement(const EnumDecl& s, bool shadowed) {
    // Member values are checked like other expressions, under the flag of the surrounding list.
    for (const auto& m : s.members) DURU_TRY(expression(m.value, shadowed));
    return {};
  }
  Status statement(const TypeDecl& s, bool shadowed) {
    for (const auto& f : s.fields) {
      if (f.default_value) DURU_TRY(expression(*f.default_value, shadowed));
    }
    return {};
  }
  // A function body does not inherit the flag of the list it stands in, only the script-level one.
  Status statement(const FunctionDecl& s, bool) {
    bool shadowed = context_.top_level_shadowed;
    if (!shadowed) {
      for (const auto& p : s.parameters) shadowed = shadowed || p.name == kSyminfo;
      // A declaration of syminfo among the parameters or anywhere in the body list sets one flag
      // for the whole function, so it also covers the parameter defaults walked below.
      shadowed = shadowed || list_shadows_syminfo(s.body);
    }
    for (const auto& p : s.parameters) {
      if (p.default_value) DURU_TRY(expression(*p.default_value, shadowed));
    }
    return statements(s.body, shadowed);
  }
  Status statement(const ExprStmt& s, bool shadowed) { return expression(s.expression, shadowed); }
};

}  // namespace

bool block_shadows_syminfo(const Statement& stmt) {
  if (const auto* a = stmt.get_if<Assign>()) {
    // A write to a field path such as syminfo.x declares no name. The `reassign` flag is not
    // consulted, so a reassignment of plain syminfo counts as well.
    return !a->target.is_field_path() && !a->target.segments.empty() && a->target.segments[0] == kSyminfo;
  }
  if (const auto* t = stmt.get_if<TupleAssign>()) {
    for (const auto& n : t->names) {
      // The name is tested for presence first, since a tuple position may be empty.
      if (n && *n == kSyminfo) return true;
    }
    return false;
  }
  if (const auto* i = stmt.get_if<If>())
    return list_shadows_syminfo(i->then_body) || list_shadows_syminfo(i->else_body);
  if (const auto* f = stmt.get_if<For>()) return f->variable == kSyminfo || list_shadows_syminfo(f->body);
  if (const auto* f = stmt.get_if<ForIn>()) {
    return f->item == kSyminfo || (f->index && *f->index == kSyminfo) || list_shadows_syminfo(f->body);
  }
  if (const auto* w = stmt.get_if<While>()) return list_shadows_syminfo(w->body);
  if (const auto* e = stmt.get_if<EnumDecl>()) return e->name == kSyminfo;
  if (const auto* t = stmt.get_if<TypeDecl>()) return t->name == kSyminfo;
  // Only the function's own name counts here. Its parameters and body hide syminfo inside the
  // function alone, which the walker's FunctionDecl overload works out.
  if (const auto* f = stmt.get_if<FunctionDecl>()) return f->name == kSyminfo;
  return false;
}

Status check_version_availability_expression(const Expression& expr, const VersionCheckContext& context,
                                             bool shadowed) {
  // The walker keeps only a reference to the context, so building one for each call costs next to
  // nothing.
  return VersionWalker(context).expression(expr, shadowed);
}

Status check_version_availability_statements(const std::vector<Statement>& statements,
                                             const VersionCheckContext& context, bool inherited_shadowed) {
  // `inherited_shadowed` can only add to what the scan of the list finds; passing false does not
  // switch that scan off.
  return VersionWalker(context).statements(statements, inherited_shadowed);
}

}  // namespace duru
