// Argument evaluation with the void check and argument histories.
#include "interpreter/argument_eval.hpp"

#include <algorithm>
#include <cstdint>

#include "interpreter/evaluator.hpp"
#include "interpreter/node_fact_derivation.hpp"
#include "interpreter/node_facts.hpp"
#include "values/coercions.hpp"

namespace duru {

namespace {

// Gives builtin handlers an argument's current value and its earlier ones. source_history reads a
// plain name from its series history and other expressions from their slot's history, as a
// borrowed span; eval_with_history copies that span and appends the current value. No shown depth
// is below this constant, so source_history can return a list of up to this length without working
// out the depth.
constexpr std::size_t kMinimumKeptHistory = 500;

// Kept out of line and marked cold so that building the message adds no code to the usual path of
// source_history.
[[gnu::cold, gnu::noinline]] EngineError unrecorded_argument(const Engine& e, const Expression& x) {
  return EngineError("engine fault: " + call_name_of_argument(e, x.id) +
                     " read the past of an argument whose values are not recorded");
}

}  // namespace

// The largest of the three limits wins: with a default of 200, a name reserving 1200 shows 1200
// entries and one without a reservation shows 500.
std::size_t shown_history_depth(const Engine& e, NameId name) {
  const HistoryCapacityPlan& plan = e.store.capacity_plan;
  std::uint64_t depth = std::max<std::uint64_t>(kMinimumKeptHistory, plan.default_history_capacity);
  auto it = plan.history_capacity_by_name.find(name);
  if (it != plan.history_capacity_by_name.end()) depth = std::max(depth, it->second);
  return static_cast<std::size_t>(std::min<std::uint64_t>(depth, SIZE_MAX));
}

const HistoryList& slot_result_history(const Engine& engine, std::uint32_t slot) {
  // One static empty list lets the function return a reference even for a slot that has no
  // history.
  static const HistoryList kNone;
  return slot < engine.store.slot_histories.size() ? engine.store.slot_histories[slot] : kNone;
}

Result<Value> eval_nonvoid_expression(Engine& engine, const Expression& expression) {
  DURU_TRY_ASSIGN(Value value, eval_expression(engine, expression));
  DURU_TRY(ensure_not_void(value));
  return value;
}

Result<std::span<const Value>> source_history(const Engine& e, const Expression& x) {
  if (const auto* id = x.get_if<Identifier>()) {
    NameId name = e.nodes.name_of(x.id);
    // The id stored for the node is tried first, then a lookup by the name's text; a name unknown
    // to both has no past.
    if (name == kNoName) name = e.names.find(id->name);
    if (name == kNoName) return std::span<const Value>();
    // A local of the current call takes precedence, so its history is read instead of that of the
    // outer name.
    NameId local = lookup_local(e, name);
    if (local != kNoName) name = local;
    const HistoryList* list = e.store.series_history_of(name);
    if (!list) return std::span<const Value>();
    // The depth is looked up only for a list long enough to be cut.
    if (list->size() <= kMinimumKeptHistory) return std::span<const Value>(*list);
    return shown_series_history(e, name, shown_history_depth(e, name));
  }
  if (x.id < e.node_flags.size() && !e.node_flags[x.id]) [[unlikely]]
    return unrecorded_argument(e, x);
  std::uint32_t slot = existing_slot_for_node(e, x.id);
  if (slot >= e.store.slot_histories.size()) return std::span<const Value>();
  return std::span<const Value>(e.store.slot_histories[slot]);
}

Result<std::vector<Value>> eval_with_history(Engine& engine, const Expression& expression) {
  DURU_TRY_ASSIGN(Value current, eval_expression(engine, expression));
  // The past is borrowed only after the evaluation, which could otherwise change the store while
  // the span points into it. The values are then copied, so the result does not depend on the
  // store.
  DURU_TRY_ASSIGN(std::span<const Value> past, source_history(engine, expression));
  std::vector<Value> values;
  values.reserve(past.size() + 1);
  values.insert(values.end(), past.begin(), past.end());
  values.push_back(std::move(current));
  return values;
}

}  // namespace duru
