// The chronological pass of request planning: the metadata planner.
//
// When the static pass cannot resolve a request call that limits its history, the planner replays the part of
// the script that can influence request metadata bar by bar over the chart candles known before the first
// bar, without the interpreter: it evaluates expressions to known values where it can, keeps var state from
// candle to candle, follows user functions, arrays and loops under strict bounds, and records the symbol,
// timeframe, expression and calc_bars_count of every request call it reaches.
//
// It is exact or refuses. A value is either known exactly or unknown (which is not na); every construct whose
// effect on request metadata it cannot bound ends the whole pass with an error, and the caller then discards
// everything the pass found: a request context learnt from a partial replay could admit a count that a later
// bar would not. The pass is bounded by one step budget over all candles (one step per expression evaluated
// and per statement planned), by 24 nested user-function calls, by 4096 iterations per loop execution,
// 4096 elements per array and 4096 distinct request contexts.
//
// What the planner evaluates is chosen by the mutable state selection: statements that cannot change request
// metadata are skipped without cost. Scopes are name tables, innermost last; a user function sees the
// caller's global scope as it was at the call (through a read-through layer rather than a copy), so plain
// and := assignments it makes to globals are lost when it returns, while var state and changes to shared
// arrays remain.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/division/division_analysis.hpp"
#include "interpreter/candle.hpp"
#include "requests/planning/mutable_selection.hpp"
#include "requests/planning/planned_requests.hpp"
#include "requests/planning/request_history_plan.hpp"
#include "support/error.hpp"
#include "support/name_set.hpp"
#include "syntax/ast.hpp"
#include "values/value.hpp"

namespace duru {

// A known value, or nothing when the planner does not know it.
using MetadataValue = OptValue;

// Nested user-function calls the planner follows.
inline constexpr std::size_t kMetadataCallDepth = 24;
// Iterations of one loop execution, and elements of one array.
inline constexpr std::uint64_t kMetadataLoopBound = 4096;
inline constexpr std::size_t kMetadataArrayBound = 4096;
// Expression and statement levels the planner follows at once, across calls; deeper, it refuses. Each level
// takes up to about 1 KiB of stack in an optimised build, so the deepest walk stays well within 512 KiB.
inline constexpr std::uint32_t kMetadataNesting = 320;
// Array elements created, copied or moved per step of the budget: a 4096-element operation costs 64 steps, so
// the budget bounds the element work too.
inline constexpr std::size_t kMetadataElementsPerStep = 64;
// Distinct request contexts (request expression and dataset) the pass records. Each holds its dataset's texts,
// and a loop can reach a new one every few steps, so their number is bounded to bound the tables' memory.
inline constexpr std::size_t kMetadataRequestContexts = 4096;
// Declaration sites with var state. Sites multiply with the chains of calls reaching them, and each may keep an
// array, so their number is bounded to bound the memory the planner holds.
inline constexpr std::size_t kMetadataPersistentSites = 4096;

// One execution site of a var or varip declaration: the user-function calls in progress (their call ids,
// outermost first), the declaration's value expression and its name. A declaration inside a function has one
// site per distinct chain of calls reaching it.
struct DeclarationIdentity {
  std::vector<ExprId> call_path;
  ExprId value_id = 0;
  std::string name;
  friend auto operator<=>(const DeclarationIdentity&, const DeclarationIdentity&) = default;
};

// The value a declaration site keeps: what earlier candles committed, and what the current candle wrote.
struct PersistentSlot {
  MetadataValue committed;
  MetadataValue pending;
  bool has_committed = false;
  bool has_pending = false;
};

struct MetadataBinding {
  PersistentSlot* persistent = nullptr;  // set for var and varip variables
  MetadataValue value;
};

struct MetadataScope {
  NameMap<MetadataBinding> bindings;
  // A user function's global scope reads through to its caller's global scope, unchanged for the call.
  const MetadataScope* base = nullptr;

  const MetadataBinding* find(std::string_view name) const;
};

struct MetadataPlanner {
  MetadataPlanner(const MutableSelection& selection, const DivisionAnalysis& division)
      : effects(selection), division(division) {}

  std::vector<MetadataScope> scopes;  // innermost last; the first is the current global scope
  std::vector<ExprId> call_path;      // the user-function calls in progress
  EffectMemo effects;                 // the selection's answers
  NameSet reached_functions;          // function declarations planned so far
  std::map<DeclarationIdentity, PersistentSlot> persistent;
  std::vector<PersistentSlot*> written;  // slots the current candle wrote
  NameSet active_functions;
  const DivisionAnalysis& division;
  std::size_t division_unit = 0;
  std::string chart_symbol;
  std::string chart_timeframe;
  PlannedRequests found;
  const Candle* candle = nullptr;
  std::uint64_t bar_index = 0;
  std::uint64_t bar_count = 0;
  std::uint64_t budget = kMetadataPlanningBudget;
  LoopControl loop_control = LoopControl::None;
  unsigned version = 1;
  std::size_t string_limit = 4096;  // the longest text a run allows, in UTF-16 units
  std::uint32_t nesting = 0;  // expression and statement levels being planned, across calls

  const MutableSelection& selection() const { return effects.selection(); }
};

struct MetadataPlanningInput {
  const Program& program;
  const MutableSelection& selection;
  std::string_view chart_symbol;
  std::string_view chart_timeframe;
  const DivisionAnalysis& division;
  std::span<const Candle> candles;
  std::uint64_t budget = kMetadataPlanningBudget;
};

// Replays the program over every candle; what the request calls reached, or the first refusal.
Result<PlannedRequests> run_metadata_planner(const MetadataPlanningInput& input);

// One step of the budget; fails with "metadata planning budget exhausted" when none is left.
Status take_metadata_step(MetadataPlanner& planner);

// The steps for `elements` array elements created, copied or moved (kMetadataElementsPerStep per step).
Status charge_metadata_elements(MetadataPlanner& planner, std::size_t elements);

// The var state of a declaration site, created at its first use; fails with "metadata persistent state limit"
// beyond kMetadataPersistentSites sites.
Result<PersistentSlot*> persistent_metadata_slot(MetadataPlanner& planner, DeclarationIdentity identity);

// The innermost binding of the name; else, with a current candle, the chart-bar names (open .. volume, time,
// hl2, hlc3, ohlc4, bar_index, last_bar_index); else unknown.
MetadataValue lookup_metadata_variable(const MetadataPlanner& planner, std::string_view name);

// Binds in the innermost scope, or with `reassign` in the innermost scope already holding the name. A
// variable keeps its declaration site when none is given, and a write to a site is kept for the candle.
void bind_metadata_variable(MetadataPlanner& planner, std::string_view name, MetadataValue value, bool reassign,
                            PersistentSlot* persistent = nullptr);

// Plans the statements in a new innermost scope.
Result<MetadataValue> plan_metadata_block(MetadataPlanner& planner, const std::vector<Statement>& statements,
                                          bool value_flag);

// A call: input defaults, request calls (recorded), user functions, builtin and array calls.
Result<MetadataValue> evaluate_request_metadata(MetadataPlanner& planner, ExprId call_id, const Expression& callee,
                                                const std::vector<CallArg>& args);

}  // namespace duru
