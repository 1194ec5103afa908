// The two renumbering walks share one pre-order walker; they differ only in the facts they carry along.
#include "libraries/expr_id_remap.hpp"

#include <limits>

#include "syntax/chain_operands.hpp"

namespace duru {
namespace {

// Gives the expressions of a syntax tree new IDs in place and carries the facts recorded under the
// old IDs over to the new ones. Each entry point first checks the remap, then a Renumberer
// descends through statements, expressions and their children, and renumber handles one node at a
// time. The ID map and the counter live in the caller's remap, so successive walks with the same
// remap agree on IDs and continue the numbering. The first error ends the walk, leaving the nodes
// already visited with their new IDs.
enum class WalkKind { ExportClone, Link };

class Renumberer {
 public:
  Renumberer(ExprIdRemap& remap, WalkKind kind) : remap_(remap), kind_(kind) {}

  Status expression(Expression& e) {
    if (chain_link(e)) {
      Status status;
      // The callbacks answer with a bool, so the error itself leaves through the captured status.
      // A link is only renumbered here, while an operand goes back through expression for its
      // whole subtree.
      walk_chain(
          e,
          [&](Expression& link) {
            status = renumber(link);
            return !status.ok();
          },
          [&](Expression& operand) {
            status = expression(operand);
            return !status.ok();
          });
      return status;
    }
    // The parent takes its number before its children: with the counter at 10 and no ID mapped
    // yet, a tuple of two leaves gets 10 and its elements 11 and 12.
    DURU_TRY(renumber(e));
    return std::visit([&](auto& n) { return children(n); }, e.node);
  }

  Status statements(std::vector<Statement>& list) {
    for (auto& s : list) DURU_TRY(std::visit([&](auto& n) { return statement(n); }, s.node));
    return {};
  }

 private:
  ExprIdRemap& remap_;
  WalkKind kind_;

  Status renumber(Expression& e) {
    const ExprId old_id = e.id;
    ExprId new_id;
    auto found = remap_.id_map.find(old_id);
    // An old ID met before gets the same new ID again and uses up no number.
    if (found != remap_.id_map.end()) {
      new_id = found->second;
    } else {
      std::uint32_t& counter = *remap_.counter;
      // Tested before the increment, which would otherwise wrap to 0 and hand out IDs again. The
      // largest ID given is therefore 4294967294.
      if (counter == std::numeric_limits<std::uint32_t>::max()) {
        if (kind_ == WalkKind::ExportClone) {
          return EngineError("expression ID space exhausted cloning export " + remap_.library_reference +
                             "." + remap_.export_name);
        }
        return EngineError("expression ID space exhausted linking " + remap_.library_reference);
      }
      new_id = counter++;
      remap_.id_map.emplace(old_id, new_id);
    }
    // Membership is looked up under the old ID in the source sets and recorded under the new one
    // in the destination sets; a repeated old ID inserts the same entry again, which changes
    // nothing.
    if (remap_.source_float_ids->count(old_id)) remap_.float_ids->insert(new_id);
    if (remap_.source_color_ids->count(old_id)) remap_.color_ids->insert(new_id);
    if (kind_ == WalkKind::Link) (*remap_.versions)[new_id] = *remap_.library_version;
    e.id = new_id;
    return {};
  }

  // Takes every node kind without an overload below. A new kind that holds expressions needs its
  // own overload, or it would land here and its children would keep their old IDs.
  template <class Leaf>
  Status children(Leaf&) {
    return {};
  }
  Status children(TupleLiteral& n) {
    for (auto& el : n.elements) DURU_TRY(expression(el));
    return {};
  }
  Status children(Block& n) { return statements(n.statements); }
  Status children(Call& n) {
    DURU_TRY(expression(*n.callee));
    for (auto& arg : n.args) DURU_TRY(expression(*arg.value));
    return {};
  }
  Status children(Member& n) { return expression(*n.object); }
  Status children(Index& n) {
    DURU_TRY(expression(*n.base));
    return expression(*n.offset);
  }
  Status children(Unary& n) { return expression(*n.operand); }

  // Statements have no catch-all like the one for leaves, so a statement kind without an overload
  // fails to compile.
  Status statement(Assign& s) { return expression(s.value); }
  Status statement(TupleAssign& s) { return expression(s.value); }
  Status statement(If& s) {
    DURU_TRY(expression(s.condition));
    DURU_TRY(statements(s.then_body));
    return statements(s.else_body);
  }
  Status statement(For& s) {
    DURU_TRY(expression(s.from));
    DURU_TRY(expression(s.to));
    DURU_TRY(expression(s.step));
    return statements(s.body);
  }
  Status statement(ForIn& s) {
    DURU_TRY(expression(s.iterable));
    return statements(s.body);
  }
  Status statement(While& s) {
    DURU_TRY(expression(s.condition));
    return statements(s.body);
  }
  Status statement(Break&) { return {}; }
  Status statement(Continue&) { return {}; }
  Status statement(EnumDecl& s) {
    for (auto& m : s.members) DURU_TRY(expression(m.value));
    return {};
  }
  Status statement(TypeDecl& s) {
    for (auto& f : s.fields) {
      // Fields without a default hold no expression and use up no ID.
      if (f.default_value) DURU_TRY(expression(*f.default_value));
    }
    return {};
  }
  Status statement(FunctionDecl& s) {
    // Parameter defaults are numbered before the body; changing the order would change which IDs
    // the nodes receive.
    for (auto& p : s.parameters) {
      if (p.default_value) DURU_TRY(expression(*p.default_value));
    }
    return statements(s.body);
  }
  Status statement(ExprStmt& s) { return expression(s.expression); }
};

// The walks borrow everything they write; a remap without its borrowed parts is a linker fault, refused
// here rather than dereferenced.
Status check_remap(const ExprIdRemap& remap, WalkKind kind) {
  // The version parts are required for Link alone, the one kind for which renumber writes a
  // version.
  const bool complete = remap.counter && remap.float_ids && remap.color_ids && remap.source_float_ids &&
                        remap.source_color_ids &&
                        (kind == WalkKind::ExportClone || (remap.versions && remap.library_version));
  if (complete) return {};
  return EngineError("incomplete expression renumbering state for " + remap.library_reference);
}

}  // namespace

Status export_clone_walk_statements(std::vector<Statement>& statements, ExprIdRemap& remap) {
  // The check comes before any node is touched, so an incomplete remap leaves the tree as it was.
  DURU_TRY(check_remap(remap, WalkKind::ExportClone));
  return Renumberer(remap, WalkKind::ExportClone).statements(statements);
}

Status export_clone_walk_expression(Expression& expr, ExprIdRemap& remap) {
  DURU_TRY(check_remap(remap, WalkKind::ExportClone));
  return Renumberer(remap, WalkKind::ExportClone).expression(expr);
}

Status library_link_walk_statements(std::vector<Statement>& statements, ExprIdRemap& remap) {
  DURU_TRY(check_remap(remap, WalkKind::Link));
  return Renumberer(remap, WalkKind::Link).statements(statements);
}

Status library_link_walk_expression(Expression& expr, ExprIdRemap& remap) {
  DURU_TRY(check_remap(remap, WalkKind::Link));
  return Renumberer(remap, WalkKind::Link).expression(expr);
}

}  // namespace duru
