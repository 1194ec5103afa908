// Dispatch of statements in both forms, the if statement, enum declarations and the value of a statement.
#include "interpreter/statement_executor.hpp"

#include <cstddef>
#include <utility>

#include "analysis/tree_predicates.hpp"
#include "interpreter/builtin_names.hpp"
#include "interpreter/declarations.hpp"
#include "interpreter/for_statement.hpp"
#include "interpreter/loops.hpp"
#include "interpreter/tree_walk.hpp"
#include "interpreter/tuple_declarations.hpp"
#include "values/coercions.hpp"

namespace duru {

namespace {

// A failed evaluation and a failed to_bool both come back as the error of the Result, so the
// caller takes neither branch.
Result<bool> condition_holds(Engine& e, const Expression& condition) {
  DURU_TRY_ASSIGN(Value v, eval_expression(e, condition));
  return to_bool(v);
}

}  // namespace

// The first error ends the branch. Break and continue travel as errors too, so one inside the
// branch skips the statements after it and passes to the caller unchanged.
[[gnu::noinline]] Status exec_if_branch(Engine& e, const std::vector<Statement>& body) {
  for (const Statement& st : body) DURU_TRY(exec_statement(e, st));
  return {};
}

// Takes the whole Result because run_if_statement sends failures and non-bool values alike. The
// failure is tested first, since a failed Result holds no value for to_bool to read.
[[gnu::noinline]] Status exec_if_coercing(Engine& e, const If& s, Result<Value>&& condition) {
  if (!condition) return std::move(condition).error();
  DURU_TRY_ASSIGN(bool take, to_bool(*condition));
  return exec_if_branch(e, take ? s.then_body : s.else_body);
}

// Reached from exec_statement without the frame of the other kinds.
[[gnu::noinline]] Status exec_if_statement(Engine& e, const If& s) { return run_if_statement(e, s); }

namespace {

// The branch taken, run for the value it leaves when `value_wanted`, else for its effects alone (in the value
// form all the same). A statement before one that always leaves a value runs without working its own out,
// so that a loop there takes the path of a loop whose value nothing reads.
Result<OptValue> eval_if(Engine& e, const If& s, bool value_wanted) {
  DURU_TRY_ASSIGN(bool take, condition_holds(e, s.condition));
  const std::vector<Statement>& body = take ? s.then_body : s.else_body;
  // Statements before this index run for effect alone. When no value is wanted it is the body's
  // size, so in a body of three statements i = 0, 1 and 2 all take the effect path.
  const std::size_t valued_from = value_wanted ? last_valued_statement(body) : body.size();
  OptValue running;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (i < valued_from) {
      DURU_TRY(exec_block_statement(e, body[i]));
      continue;
    }
    DURU_TRY_ASSIGN(OptValue v, exec_block_value(e, body[i]));
    // A statement that leaves nothing, such as an enum declaration, does not erase the value of an
    // earlier one. An empty body returns an empty value.
    if (v.has_value()) running = std::move(v);
  }
  return running;
}

// The value goes, the error stays: a break or continue raised inside the statement must still
// reach the loop around it.
Status dropped(Result<OptValue>&& r) {
  if (!r) return std::move(r).error();
  return {};
}

// The name bound at `index` by the statement keyed by `key`, worked out when the engine was built.
NameId bound_name(const Engine& e, ExprId key, std::size_t index) {
  // kNoName, for an unrecorded key or an index past its names, tells the caller to find the name
  // by its text instead.
  const std::vector<NameId>* bound = e.nodes.bound_names_of(key);
  return bound && index < bound->size() ? (*bound)[index] : kNoName;
}

// A loop that left no value counts as na, so in a surrounding list it replaces the value of an
// earlier statement instead of letting it stand.
OptValue na_when_empty(OptValue v) {
  if (!v.has_value()) return Value::na();
  return v;
}

}  // namespace

// exec_statement of every kind but Assign.
[[gnu::noinline]] Status exec_other_statement(Engine& e, const Statement& s) {
  switch (s.kind()) {
    case StmtKind::Assign:
      return exec_assign_statement(e, s.as<Assign>());
    case StmtKind::TupleAssign:
      return exec_tuple_assign(e, s.as<TupleAssign>());
    case StmtKind::If:
      return exec_if_statement(e, s.as<If>());
    case StmtKind::For:
      return exec_for_statement(e, s.as<For>());
    case StmtKind::ForIn: {
      auto r = exec_for_in_loop(e, s.as<ForIn>(), false);
      if (!r) return std::move(r).error();
      return {};
    }
    case StmtKind::While: {
      auto r = exec_while_loop(e, s.as<While>(), false);
      if (!r) return std::move(r).error();
      return {};
    }
    case StmtKind::Break:
      // Returned as an error so that DURU_TRY leaves each enclosing statement list without running
      // the rest of it.
      return EngineError::loop_control(LoopControl::Break);
    case StmtKind::Continue:
      return EngineError::loop_control(LoopControl::Continue);
    case StmtKind::EnumDecl:
      return exec_enum_declaration(e, s.as<EnumDecl>());
    case StmtKind::TypeDecl:
    case StmtKind::FunctionDecl:
      return {};
    case StmtKind::ExprStmt: {
      // Order statements go to the strategy emulator; any other expression statement is evaluated for its
      // effects and its value dropped.
      const Expression& expression = s.as<ExprStmt>().expression;
      // The hook is asked first. An engaged result, even a failed one, ends the statement, so an
      // order's expression is not evaluated again below.
      if (auto order = e.strategy_hooks->exec_order_statement(e, expression)) return std::move(*order);
      auto r = eval_expression(e, expression);
      if (!r) return std::move(r).error();
      return {};
    }
  }
  return {};
}

// An empty result and na differ for the caller: declarations return empty, which keeps the running
// value of the list, while an order statement returns na, which replaces it.
Result<OptValue> exec_block_value(Engine& e, const Statement& s) {
  switch (s.kind()) {
    case StmtKind::Assign: {
      const auto& a = s.as<Assign>();
      // The assignment has to run before assigned_value is asked for what it left.
      DURU_TRY(exec_assign_statement(e, a));
      return OptValue(assigned_value(e, a));
    }
    case StmtKind::TupleAssign: {
      const auto& t = s.as<TupleAssign>();
      DURU_TRY(exec_tuple_assign(e, t));
      return last_tuple_element_value(e, t);
    }
    case StmtKind::If:
      return eval_if(e, s.as<If>(), true);
    case StmtKind::For: {
      DURU_TRY_ASSIGN(Value v, eval_for_statement(e, s.as<For>()));
      return OptValue(std::move(v));
    }
    case StmtKind::ForIn: {
      DURU_TRY_ASSIGN(OptValue v, exec_for_in_loop(e, s.as<ForIn>(), true));
      return na_when_empty(std::move(v));
    }
    case StmtKind::While: {
      DURU_TRY_ASSIGN(OptValue v, exec_while_loop(e, s.as<While>(), true));
      return na_when_empty(std::move(v));
    }
    case StmtKind::Break:
      return EngineError::loop_control(LoopControl::Break);
    case StmtKind::Continue:
      return EngineError::loop_control(LoopControl::Continue);
    case StmtKind::EnumDecl:
      DURU_TRY(exec_enum_declaration(e, s.as<EnumDecl>()));
      return OptValue();
    case StmtKind::TypeDecl:
    case StmtKind::FunctionDecl:
      return OptValue();
    case StmtKind::ExprStmt: {
      const Expression& expression = s.as<ExprStmt>().expression;
      if (auto order = e.strategy_hooks->exec_order_statement(e, expression)) {
        DURU_TRY(std::move(*order));
        return OptValue(Value::na());
      }
      DURU_TRY_ASSIGN(Value v, eval_expression(e, expression));
      return OptValue(std::move(v));
    }
  }
  return OptValue();
}

// Ifs and loops keep their value form here but are told that the value is not wanted. Kinds
// without a path of their own go through exec_block_value and lose the result.
Status exec_block_statement(Engine& e, const Statement& s) {
  switch (s.kind()) {
    case StmtKind::Assign:
      return exec_assign_statement(e, s.as<Assign>());
    case StmtKind::TupleAssign:
      return exec_tuple_assign(e, s.as<TupleAssign>());
    case StmtKind::For:
      return exec_for_statement_in_value_form(e, s.as<For>());
    case StmtKind::If:
      return dropped(eval_if(e, s.as<If>(), false));
    case StmtKind::ForIn:
      return dropped(exec_for_in_loop(e, s.as<ForIn>(), true, false));
    case StmtKind::While:
      return dropped(exec_while_loop(e, s.as<While>(), true, false));
    default: {
      auto r = exec_block_value(e, s);
      if (!r) return std::move(r).error();
      return {};
    }
  }
}

Status exec_enum_declaration(Engine& e, const EnumDecl& d) {
  for (const EnumMember& m : d.members) {
    DURU_TRY_ASSIGN(Value v, eval_expression(e, m.value));
    // The name is keyed by the id of the member's value expression. Without a recorded one the
    // text is interned, so member `buy` of enum `Side` is stored under "Side.buy". Members stored
    // before a failing one stay stored.
    NameId key = bound_name(e, m.value.id, 0);
    if (key == kNoName) key = e.names.intern(d.name + "." + m.name);
    e.enum_members.set(key, std::move(v));
  }
  return {};
}

OptValue last_tuple_element_value(const Engine& e, const TupleAssign& t) {
  // Counts down from the last element; the test before the decrement keeps the unsigned index from
  // wrapping when there are no names. For names `a` and an unnamed second element, i = 1 is
  // skipped and `a` is read.
  for (std::size_t i = t.names.size(); i-- > 0;) {
    if (!t.names[i]) continue;
    NameId n = bound_name(e, t.value.id, i);
    if (n == kNoName) n = e.names.find(*t.names[i]);
    if (n == kNoName) continue;
    // A name local to the current frame is stored under its scoped id, which wins over the plain
    // one. A name without a stored value sends the search on to the element before it.
    NameId scoped = lookup_local(e, n);
    if (const Value* v = e.store.variables.find(scoped != kNoName ? scoped : n)) return *v;
  }
  return OptValue();
}

}  // namespace duru
