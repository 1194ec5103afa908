// Checking max_bars_back uses and planning the history reservations they ask for.
#include "requests/history_capacity.hpp"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/program_walkers.hpp"
#include "support/name_set.hpp"

namespace duru {
namespace {

// Turns the max_bars_back uses of a parsed program into a HistoryCapacityPlan, or refuses the
// first use that does not fit. A walk over the whole program first counts how often each name is
// declared and collects the id of each reservation call. The declaration arguments then give the
// default capacity, and a second pass over the top-level statements, in order, plans one
// reservation per standalone call. The count has to be complete before that pass, since a name
// shadowed further down the script must already refuse an earlier reservation.
constexpr const char* kCallName = "max_bars_back";
constexpr double kMaxHistory = 5000;

EngineError unsupported(const std::string& what) { return EngineError("unsupported max_bars_back: " + what); }

// Matches only a callee that is a bare identifier, so a call through a dotted path with the same
// last part is not a reservation.
bool is_reservation_call(const Expression& e) {
  const auto* call = e.get_if<Call>();
  if (!call) return false;
  const auto* callee = call->callee->get_if<Identifier>();
  return callee && callee->name == kCallName;
}

// The declarations of every name anywhere in the program, nested bodies included, and every max_bars_back
// call wherever it stands.
struct DeclarationCount {
  // Counted without regard to scope: a global len and a loop variable len give 2, which is enough
  // for a reservation of len to be refused.
  NameMap<std::uint32_t> declarations;
  // Compared in size with the planned calls at the end. With one standalone call and one inside an
  // if body this holds 2 ids against 1 planned, and the program is refused.
  std::vector<ExprId> calls;

  void statements(const std::vector<Statement>& list) {
    for (const Statement& s : list) statement(s);
  }

  void statement(const Statement& s) {
    switch (s.kind()) {
      case StmtKind::Assign: {
        const Assign& a = s.as<Assign>();
        // Reassignments and writes to a field introduce no new name, so counting them would refuse
        // globals that are merely updated later.
        if (!a.reassign && !a.target.is_field_path()) ++declarations[a.target.segments.front()];
        break;
      }
      case StmtKind::TupleAssign:
        for (const std::optional<std::string>& name : s.as<TupleAssign>().names)
          if (name) ++declarations[*name];
        break;
      case StmtKind::For:
        ++declarations[s.as<For>().variable];
        break;
      case StmtKind::ForIn:
        ++declarations[s.as<ForIn>().item];
        if (s.as<ForIn>().index) ++declarations[*s.as<ForIn>().index];
        break;
      case StmtKind::FunctionDecl:
        for (const Parameter& p : s.as<FunctionDecl>().parameters) ++declarations[p.name];
        break;
      default:
        break;
    }
    // Both callbacks return false so that the search never reports a hit and goes on to the
    // remaining parts.
    any_statement_part(
        s,
        [&](const Expression& e) {
          expression(e);
          return false;
        },
        [&](const std::vector<Statement>& body) {
          statements(body);
          return false;
        });
  }

  void expression(const Expression& e) {
    // Recorded before descending, so a reservation call inside the arguments of another is
    // collected as well.
    if (is_reservation_call(e)) calls.push_back(e.id);
    // A block goes through statements() because the names declared in it must be counted too.
    if (const auto* block = e.get_if<Block>()) return statements(block->statements);
    any_flat_subexpression(e, [&](const Expression& sub) {
      expression(sub);
      return false;
    });
  }
};

// A size written as an integer literal: a number literal not in float form, finite and whole.
std::optional<double> integer_literal(const Program& program, const Expression& e) {
  const auto* n = e.get_if<NumberLiteral>();
  // The value alone cannot tell 100.0 from 100, so the float form is recognised by the
  // expression's id.
  if (!n || program.float_literal_ids.count(e.id) != 0) return std::nullopt;
  if (!std::isfinite(n->value) || n->value != std::trunc(n->value)) return std::nullopt;
  return n->value;
}

// The size of a declaration argument (0 to 5000) or of a reservation (1 to 5000).
Result<std::uint64_t> literal_size(const Program& program, const Expression& e, double lowest) {
  if (!e.is<NumberLiteral>()) return unsupported("size must currently be an integer literal");
  std::optional<double> value = integer_literal(program, e);
  if (!value || *value < lowest || *value > kMaxHistory)
    return unsupported("integer literal size outside supported history range");
  // The conversion is exact: the value is whole and lies between lowest and 5000.
  return static_cast<std::uint64_t>(*value);
}

// Checks the call's form, then its target, then its size, and writes to the name table and the
// plan only after all three hold. The caller must pass in preceding just the globals declared up
// to this statement.
Status plan_reservation(const Program& program, const Call& call, ExprId call_id,
                        const DeclarationCount& count, const NameSet& preceding, NameTable& names,
                        HistoryCapacityPlan& plan) {
  bool named = false;
  for (const CallArg& a : call.args) named = named || a.is_named();
  if (!call.type_args.empty() || call.args.size() != 2 || named)
    return unsupported("expected two positional arguments (variable, integer literal)");
  const auto* target = call.args[0].value->get_if<Identifier>();
  if (!target) return unsupported("target must be a unique global scalar identifier");
  auto declared = count.declarations.find(target->name);
  // A name from a tuple declaration is counted once but never enters preceding, so it is refused
  // here like an undeclared one.
  if (preceding.count(target->name) == 0 || declared == count.declarations.end() || declared->second != 1)
    return unsupported("target " + target->name + " must have one preceding global declaration and no shadowing");
  DURU_TRY_ASSIGN(std::uint64_t size, literal_size(program, *call.args[1].value, 1));
  const NameId name = names.intern(target->name);
  // emplace leaves an existing entry alone, so sizes 100 and then 200 for the same variable end in
  // a refusal instead of one silently winning.
  if (!plan.history_capacity_by_name.emplace(name, size).second)
    return unsupported("repeated reservation of " + target->name + " is not modeled");
  plan.planned_max_bars_back.emplace(call_id, name);
  return {};
}

}  // namespace

Result<HistoryCapacityPlan> plan_history_capacity(const Program& program, NameTable& names) {
  DeclarationCount count;
  count.statements(program.statements);

  HistoryCapacityPlan plan;
  bool declared = false;
  for (const CallArg& arg : program.declaration_args) {
    // Walked for every argument, so a reservation call placed in the declaration is collected,
    // never planned, and refused by the final count.
    count.expression(*arg.value);
    if (!arg.name || *arg.name != kCallName) continue;
    if (declared) return unsupported("duplicate declaration argument");
    declared = true;
    DURU_TRY_ASSIGN(plan.default_history_capacity, literal_size(program, *arg.value, 0));
  }
  // The import and shadowing checks below matter only for reservation calls; a script with just
  // the declaration argument is done here.
  if (count.calls.empty()) return plan;

  if (!program.imports.empty()) return unsupported("unresolved imports must be linked before reservation planning");
  for (const Statement& s : program.statements) {
    // With a script function of this name, the calls would mean that function and not a
    // reservation.
    if (const auto* f = s.get_if<FunctionDecl>(); f && f->name == kCallName) return unsupported("shadowed function name");
  }
  NameSet preceding;
  for (const Statement& s : program.statements) {
    if (const auto* a = s.get_if<Assign>(); a && !a->reassign && !a->target.is_field_path())
      preceding.insert(a->target.segments.front());
    const auto* statement = s.get_if<ExprStmt>();
    if (statement && is_reservation_call(statement->expression)) {
      DURU_TRY(plan_reservation(program, statement->expression.as<Call>(), statement->expression.id, count,
                                preceding, names, plan));
    }
  }
  // Every call must be one of the statements just planned; any other placement has a scope the plan cannot
  // follow.
  if (count.calls.size() != plan.planned_max_bars_back.size())
    return unsupported("local, conditional, nested or requested call placement is not modeled");
  return plan;
}

}  // namespace duru
