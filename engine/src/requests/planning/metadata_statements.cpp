// Statements and loops in the metadata planner.
#include "requests/planning/metadata_statements.hpp"

#include <cmath>

#include "analysis/analysis_nesting.hpp"
#include "collections/array_access.hpp"
#include "requests/planning/metadata_expressions.hpp"
#include "values/array_value.hpp"
#include "values/coercions.hpp"

namespace duru {
namespace {

// A loop's own scope, holding its variables, for as long as the loop runs.
class LoopScope {
 public:
  // The body's own block scope opens above this one. The destructor also runs on the early error
  // returns inside a loop, so the scope stack is balanced again when a refusal unwinds. Growing
  // the vector can move the scopes, so no reference to one may be held across this push.
  explicit LoopScope(MetadataPlanner& planner) : planner_(planner) { planner_.scopes.emplace_back(); }
  ~LoopScope() { planner_.scopes.pop_back(); }
  LoopScope(const LoopScope&) = delete;
  LoopScope& operator=(const LoopScope&) = delete;

 private:
  MetadataPlanner& planner_;
};

// What a body's pending break or continue means for its loop, consuming it: whether the loop goes on.
bool loop_goes_on(MetadataPlanner& planner, bool first_round_only) {
  // The signal is cleared before it is judged, so an inner loop's break cannot also end the loop
  // around it. With `first_round_only`, a round that ends normally stops the loop, while a round
  // ended by continue lets the next one run.
  const LoopControl control = planner.loop_control;
  planner.loop_control = LoopControl::None;
  if (control == LoopControl::Break) return false;
  return control == LoopControl::Continue || !first_round_only;
}

// NaN and the infinities fail; 2.0 passes and 2.5 does not.
bool is_whole(double x) { return std::isfinite(x) && x == std::trunc(x); }

Result<MetadataValue> plan_assign(MetadataPlanner& planner, const Assign& a) {
  if (a.target.is_field_path()) return EngineError("metadata field assignment requires reference analysis");
  const std::string& name = a.target.segments.front();
  if (!a.is_var) {
    DURU_TRY_ASSIGN(MetadataValue value, eval_metadata_expression(planner, a.value));
    bind_metadata_variable(planner, name, value, a.reassign);
    return value;
  }
  // The call path is part of the key, so a function called from two places keeps two separate
  // values. Slots live in a std::map, whose nodes do not move, so the pointer survives sites
  // created while the initialiser below is evaluated.
  DURU_TRY_ASSIGN(PersistentSlot* const site,
                  persistent_metadata_slot(planner, DeclarationIdentity{planner.call_path, a.value.id, name}));
  PersistentSlot& slot = *site;
  MetadataValue value;
  // A declaration reached again within one candle goes on from what that candle wrote: with 5
  // committed and 6 written since, it yields 6. The flags decide rather than the values, because
  // an unknown value can be kept too and must not trigger the initialiser again.
  if (slot.has_pending) {
    value = slot.pending;
  } else if (slot.has_committed) {
    // A var array starts each candle as a copy of what the last one committed; a varip array is shared.
    value = slot.committed;
    if (value && value->is(ValueKind::Array) && !a.is_varip) value = snapshot_array_value(*value);
  } else {
    DURU_TRY_ASSIGN(value, eval_metadata_expression(planner, a.value));
  }
  // Passing the slot ties the name to its site, so a later := to the name is kept for the candle
  // as well.
  bind_metadata_variable(planner, name, value, a.reassign, &slot);
  return value;
}

Result<MetadataValue> plan_tuple_assign(MetadataPlanner& planner, const TupleAssign& t) {
  if (t.is_var) return EngineError("persistent metadata tuple requires declaration identity");
  DURU_TRY_ASSIGN(MetadataValue value, eval_metadata_expression(planner, t.value));
  // Null when the value is unknown or not a tuple; each name is then bound to unknown instead of
  // the pass being refused.
  const std::vector<Value>* items = value && value->is(ValueKind::Tuple) ? &value->tuple_items() : nullptr;
  for (std::size_t k = 0; k < t.names.size(); ++k) {
    if (!t.names[k]) continue;
    // A name past the end of the tuple is still bound, as unknown: with three names and two items,
    // the third is unknown. Left unbound, it would be looked up in an outer scope or among the
    // chart-bar names and could give a wrong known value.
    bind_metadata_variable(planner, *t.names[k], items && items->size() > k ? MetadataValue((*items)[k]) : MetadataValue(),
                           false);
  }
  return value;
}

Result<MetadataValue> plan_if(MetadataPlanner& planner, const If& i, bool value_position) {
  DURU_TRY_ASSIGN(const MetadataValue condition, eval_metadata_expression(planner, i.condition));
  // Either branch could hold a request call or change a relevant name, so an undecided condition
  // cannot be passed over.
  if (!condition) return EngineError("unknown metadata branch");
  const Result<bool> taken = to_bool(*condition);
  if (!taken) return EngineError("unknown metadata branch");
  // A break or continue in the branch stays pending in `loop_control`, which stops the statement
  // list around this if and is consumed by the nearest loop.
  return plan_metadata_block(planner, *taken ? i.then_body : i.else_body, value_position);
}

Result<MetadataValue> plan_for(MetadataPlanner& planner, const For& f, bool value_position) {
  DURU_TRY_ASSIGN(const double from, eval_metadata_number(planner, f.from));
  DURU_TRY_ASSIGN(const double first_to, eval_metadata_number(planner, f.to));
  DURU_TRY_ASSIGN(const double step, eval_metadata_number(planner, f.step));
  // An na bound means no iterations and an unknown result. This has to come before the next test,
  // which would turn NaN into a refusal; an na step does reach that test and is refused.
  if (std::isnan(from) || std::isnan(first_to)) return MetadataValue();
  if (!is_whole(from) || !is_whole(first_to) || !is_whole(step) || !(step > 0))
    return EngineError("unknown metadata for bounds");
  // The direction comes from the first bounds, since the step is positive: 10 to 1 by 3 visits 10,
  // 7, 4, 1. It is fixed here, so a limit read again later can end the loop but cannot turn it
  // round.
  const bool ascending = from <= first_to;
  LoopScope scope(planner);
  MetadataValue last;
  double current = from;
  for (std::uint64_t counter = 0;; ++counter) {
    double limit = first_to;
    // From version 6 on the limit is read again before every iteration.
    if (planner.version >= 6) {
      DURU_TRY_ASSIGN(limit, eval_metadata_number(planner, f.to));
    }
    // The limit is inclusive, so 0 to 3 by 1 runs four times. A limit that has become na ends the
    // loop with the last round's value.
    if (std::isnan(limit) || (ascending ? current > limit : current < limit)) break;
    // Tested after the end condition: a loop of exactly 4096 iterations passes, and only a further
    // one is refused.
    if (counter >= kMetadataLoopBound) return EngineError("metadata for bound exceeded");
    bind_metadata_variable(planner, f.variable, Value::number(current), false);
    DURU_TRY_ASSIGN(last, plan_metadata_block(planner, f.body, value_position));
    if (!loop_goes_on(planner, f.first_round_only)) break;
    // As in a run, a change the body makes to the loop variable lasts to the end of its iteration only: the
    // loop goes on from its own count.
    current = ascending ? current + step : current - step;
  }
  return last;
}

Result<MetadataValue> plan_for_in(MetadataPlanner& planner, const ForIn& f, bool value_position) {
  DURU_TRY_ASSIGN(const MetadataValue iterable, eval_metadata_expression(planner, f.iterable));
  if (!iterable) return EngineError("unknown metadata iterable");
  if (!iterable->is(ValueKind::Array)) return EngineError("metadata iterable is not scalar array");
  LoopScope scope(planner);
  MetadataValue last;
  // The body may change the array: its length is read again before every iteration.
  for (std::size_t i = 0; i < array_elements_ref(iterable->array()).size(); ++i) {
    if (i >= kMetadataLoopBound) return EngineError("metadata foreach bound exceeded");
    // The element is fetched by index in each round and bound as a value of its own, so the body
    // may resize the array without leaving a dangling reference here.
    bind_metadata_variable(planner, f.item, array_elements_ref(iterable->array())[i], false);
    if (f.index) bind_metadata_variable(planner, *f.index, Value::number(static_cast<double>(i)), false);
    DURU_TRY_ASSIGN(last, plan_metadata_block(planner, f.body, value_position));
    if (!loop_goes_on(planner, f.first_round_only)) break;
  }
  return last;
}

Result<MetadataValue> plan_while(MetadataPlanner& planner, const While& w, bool value_position) {
  MetadataValue last;
  for (std::uint64_t counter = 0;; ++counter) {
    // No loop scope is opened, as a while has no variable of its own. The condition is evaluated
    // before the bound is tested, so 4096 rounds followed by a false condition are accepted.
    DURU_TRY_ASSIGN(const MetadataValue condition, eval_metadata_expression(planner, w.condition));
    if (!condition) return EngineError("unknown metadata while");
    const Result<bool> holds = to_bool(*condition);
    if (!holds) return EngineError("unknown metadata while");
    if (!*holds) break;
    if (counter >= kMetadataLoopBound) return EngineError("metadata while bound exceeded");
    DURU_TRY_ASSIGN(last, plan_metadata_block(planner, w.body, value_position));
    if (!loop_goes_on(planner, w.first_round_only)) break;
  }
  return last;
}

Result<MetadataValue> plan_statement(MetadataPlanner& planner, const Statement& stmt, bool value_position) {
  switch (stmt.kind()) {
    case StmtKind::Assign: return plan_assign(planner, stmt.as<Assign>());
    case StmtKind::TupleAssign: return plan_tuple_assign(planner, stmt.as<TupleAssign>());
    case StmtKind::If: return plan_if(planner, stmt.as<If>(), value_position);
    case StmtKind::For: return plan_for(planner, stmt.as<For>(), value_position);
    case StmtKind::ForIn: return plan_for_in(planner, stmt.as<ForIn>(), value_position);
    case StmtKind::While: return plan_while(planner, stmt.as<While>(), value_position);
    // The unknown value returned here becomes the value of the list that the break ends.
    case StmtKind::Break: planner.loop_control = LoopControl::Break; return MetadataValue();
    case StmtKind::Continue: planner.loop_control = LoopControl::Continue; return MetadataValue();
    case StmtKind::ExprStmt: return eval_metadata_expression(planner, stmt.as<ExprStmt>().expression);
    case StmtKind::EnumDecl:
    case StmtKind::TypeDecl:
    case StmtKind::FunctionDecl: return MetadataValue();
  }
  return MetadataValue();
}

}  // namespace

Result<MetadataValue> plan_metadata_statements(MetadataPlanner& planner, const std::vector<Statement>& statements,
                                               bool value_flag) {
  MetadataValue result;
  for (std::size_t k = 0; k < statements.size(); ++k) {
    const Statement& stmt = statements[k];
    if (const FunctionDecl* decl = stmt.get_if<FunctionDecl>()) {
      // Noted before the effect test, which answers false for declarations. It costs no step and
      // leaves `result` as it was.
      planner.reached_functions.insert(decl->name);
      continue;
    }
    const bool value_position = value_flag && k + 1 == statements.size();
    // In value position the last statement runs even if unmarked, because its value is needed;
    // earlier unmarked ones are passed over before a step is charged.
    if (!value_position && !planner.effects.statement(stmt)) continue;
    DURU_TRY(take_metadata_step(planner));
    WalkLevel level(planner.nesting);
    if (planner.nesting > kMetadataNesting) return EngineError("metadata planning nesting exceeded");
    DURU_TRY_ASSIGN(result, plan_statement(planner, stmt, value_position));
    // The signal is only tested here, not cleared, so it passes through nested lists until a loop
    // consumes it.
    if (planner.loop_control != LoopControl::None) break;
  }
  return result;
}

}  // namespace duru
