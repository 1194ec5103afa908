// The run state of one program run: the program and its per-node facts, the variable store, the call frames
// and the per-call-site slot numbering.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "analysis/chart_instrument_type.hpp"
#include "analysis/division/division_analysis.hpp"
#include "analysis/log_call_analysis.hpp"
#include "analysis/qualifiers/overload_analysis.hpp"
#include "analysis/qualifiers/qualifier_pass.hpp"
#include "interpreter/bar_names.hpp"
#include "interpreter/bar_window.hpp"
#include "interpreter/builtin_states.hpp"
#include "interpreter/builtin_handler.hpp"
#include "interpreter/call_plan.hpp"
#include "interpreter/live_bridge.hpp"
#include "interpreter/local_names.hpp"
#include "interpreter/candle.hpp"
#include "interpreter/chart_binding.hpp"
#include "interpreter/chart_hooks.hpp"
#include "interpreter/bar_clock.hpp"
#include "interpreter/collection_capture.hpp"
#include "interpreter/engine_profile.hpp"
#include "interpreter/engine_services.hpp"
#include "interpreter/exposed_objects.hpp"
#include "interpreter/caller_scopes.hpp"
#include "interpreter/strategy_hooks.hpp"
#include "interpreter/trading_state.hpp"
#include "interpreter/name_table.hpp"
#include "interpreter/node_facts.hpp"
#include "interpreter/variable_store.hpp"
#include "support/name_set.hpp"
#include "syntax/ast.hpp"
#include "values/value.hpp"

namespace duru {

// A running script function call. Its scope record belongs to the call's slot (CallTables::scope_records), so
// a call pushes and pops three words and moves no names.
struct CallFrame {
  ScopeRecord* scope = nullptr;  // the slot's prefix ("__user_call_" + frame_id + "_") and local names
  std::uint32_t frame_id = 0;    // slot of the call expression in the calling frame
  std::uint32_t node_id = 0;     // ExprId of the call expression

  const std::string& scope_prefix() const { return scope->prefix; }
  LocalNames& local_names() const { return scope->local_names; }
};

struct SlotKey {
  std::uint32_t frame_id;
  ExprId node;
  friend bool operator==(const SlotKey&, const SlotKey&) = default;
};

struct SlotKeyHash {
  std::size_t operator()(const SlotKey& k) const {
    return std::hash<std::uint64_t>{}((static_cast<std::uint64_t>(k.frame_id) << 32) | k.node);
  }
};

struct SlotCacheEntry {
  bool valid = false;
  std::uint32_t frame_id = 0;
  ExprId node = 0;
  std::uint32_t slot = 0;
};

// Dense per-unit sets of the "/" nodes that truncate, built once from the division analysis.
class IntegerDivisionTable {
 public:
  IntegerDivisionTable() = default;
  explicit IntegerDivisionTable(const DivisionAnalysis& analysis);
  bool contains(std::size_t unit, ExprId id) const {
    return unit < units_.size() && id < units_[unit].size() && units_[unit][id];
  }

 private:
  std::vector<std::vector<bool>> units_;
};

// Name to static type name, as static typing builds it while it walks statements.
using TypeScope = std::map<std::string, std::string, std::less<>>;

// The declaration-site table: the type found for a declaration in one call frame (or at top level), so that
// annotation and inference run once per site and frame.
class DeclarationTypeCache {
 public:
  // The site's type; the text stays in place for the whole run (entries are never replaced). Inline for the
  // top level, where declarations ask on every bar.
  const std::string* find(bool in_call, std::uint32_t frame_id, ExprId node) const {
    if (!in_call) return node < top_level_.size() ? top_level_[node].get() : nullptr;
    return find_in_call(frame_id, node);
  }
  // Adds the type unless the site already has one.
  void add(bool in_call, std::uint32_t frame_id, ExprId node, const std::string& type);

 private:
  const std::string* find_in_call(std::uint32_t frame_id, ExprId node) const;
  std::vector<std::unique_ptr<const std::string>> top_level_;  // by ExprId
  std::unordered_map<std::uint64_t, std::string> in_calls_;
};

// The plain assignments at the top level (no var declaration, no field path) that have run once, by the
// ExprId of their value: what the first run worked out for every later one. Their stored name is the target
// itself, and the type of a declaration site never changes once found, so neither needs asking again; the
// syntax tree stays the source of the value and of every message.
//
// A settled declaration records its type for the name again only when another write of a variable's type
// may have replaced it (two sites may declare one name with different types): a site notes the count of such
// writes (Engine::variable_type_writes) when it last found its own type recorded, and while the count stays
// the same, nothing can have replaced it.
//
// A settled site whose value is a call with a fixed answer at top level (BuiltinSite::fixed_answer), a node
// that records nothing and whose answer is no text, keeps the answer's address: the assignment then stores
// a copy of it without evaluating the call, unless per-call profiling, which times every call, is on.
class SettledAssignments {
 public:
  static constexpr std::uint64_t kTypeNeverSeen = ~std::uint64_t{0};
  struct Site {
    NameId stored = kNoName;             // kNoName: not settled
    const std::string* type = nullptr;   // the declaration site's type; null for a reassignment
    std::uint64_t type_writes_seen = kTypeNeverSeen;
    const Value* fixed = nullptr;        // the value's fixed answer, when it has one
  };
  // The site's record, or null while it is not settled.
  const Site* find(ExprId node) const {
    return node < sites_.size() && sites_[node].stored != kNoName ? &sites_[node] : nullptr;
  }
  void settle(ExprId node, NameId stored, const std::string* type) {
    if (node >= sites_.size()) sites_.resize(static_cast<std::size_t>(node) + 1);
    sites_[node] = Site{stored, type, kTypeNeverSeen};
  }
  // Notes that the settled site's type is recorded for its name as of `type_writes`.
  void note_type_seen(ExprId node, std::uint64_t type_writes) { sites_[node].type_writes_seen = type_writes; }
  // Keeps the settled site's fixed answer (see above).
  void fix(ExprId node, const Value* answer) { sites_[node].fixed = answer; }

 private:
  std::vector<Site> sites_;
};

class ClosedTradeLoopHooks;
struct RequestedState;
struct CompiledLoopBodies;

// One stored result of a for loop over the closed trades.
struct ForLoopCacheEntry {
  std::uint64_t key = 0;
  std::vector<Value> inputs;
  std::vector<std::pair<std::string, OptValue>> outputs;
  OptValue value;
  std::uint64_t closed_trade_count = 0;
};

class Engine {
 public:
  // Builds the run state of the program: interns its names, derives its per-node facts (switch subjects,
  // path plans, the nodes whose values are recorded) and sizes the slot tables. `services` must outlive the engine.
  Engine(Program program, DivisionAnalysis division, EngineServices& services);
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  Program program;
  // The program as compiled, kept when unused request definitions were cut from `program`; the overload
  // analysis reads the whole program.
  std::optional<Program> unpruned_program;
  DivisionAnalysis division_analysis;
  // Top-level names whose values are known before the first bar; requested evaluation reads them from the
  // chart side.
  NameSet static_globals;
  // The program calls ta.pivot_point_levels: requested expressions are then held to stricter rules (no chart
  // value of a script global may stand in for a requested one) and requested results are stored as copies.
  bool pivot_bearing = false;
  IntegerDivisionTable integer_divisions;
  EngineServices* services;

  bool has_version = false;
  unsigned version = 0;
  std::size_t string_limit = 4096;

  NameTable names;
  NodeFacts nodes;
  std::vector<std::uint8_t> node_flags;  // 1: the node's value is recorded in its slot (mark_recorded_nodes)
  VariableStore store;

  CallerScopes saved_scopes;  // the callers' scopes of the running calls, innermost last
  std::vector<CallFrame> frames;  // innermost last

  std::unordered_map<SlotKey, std::uint32_t, SlotKeyHash> slot_table;
  std::array<SlotCacheEntry, 64> slot_cache{};
  std::uint32_t slot_counter = 0;
  std::size_t current_unit = 0;

  VariableScope enum_members;                 // "Enum.member" -> value
  std::vector<std::uint8_t> user_type_names;  // by NameId: declared type names
  Value chart_timeframe;                      // String
  std::optional<std::uint32_t> chart_bg_rgb;
  CallTables calls;
  const BuiltinHandlerTable* builtin_handlers = nullptr;  // the interpreter's own until the caller sets one

  // Oldest first; a live session forgets the bars no reader can reach any more (bar_window.hpp).
  BarWindow<Candle> candles;
  std::uint64_t bar_index = 0;
  std::int64_t bar_time = 0;
  BuiltinStateTables builtin_states;  // per-call-site state of stateful builtins

  // Script functions and types, filled when the engine is built: every function declaration under its name
  // in program order (the overloads), the last type declaration of each name.
  std::map<std::string, std::vector<const FunctionDecl*>, std::less<>> user_function_table;
  std::map<std::string, const TypeDecl*, std::less<>> user_type_table;

  // Static types of declared variables (by stored NameId) and of declaration sites.
  std::vector<std::optional<std::string>> variable_types;
  // By stored NameId: the declaration-site text the entry above was last copied from (site texts never
  // change), so a declaration run again on every bar skips comparing the texts; null after any other write.
  std::vector<const std::string*> variable_type_sources;
  // How often an entry of the two tables above has been written (see SettledAssignments).
  std::uint64_t variable_type_writes = 0;
  DeclarationTypeCache declaration_type_cache;
  SettledAssignments settled_assignments;
  std::vector<TypeScope> type_scope_stack;  // innermost last
  // Stored names declared var or varip inside calls, and names declared varip (by NameId).
  std::vector<std::uint8_t> var_names;
  std::vector<std::uint8_t> varip_names;

  // Written call contexts: entries merged into the frames' call ids, and the overload analysis built on
  // first use.
  std::vector<std::pair<std::uint32_t, ExprId>> written_context_entries;
  std::optional<OverloadAnalysis> overload_analysis;

  std::unordered_map<std::uint64_t, ForLoopCacheEntry> for_loop_cache;
  ClosedTradeLoopHooks* closed_trade_loops = nullptr;  // the emulator's; null: no loop is cacheable
  LoopCacheCounters loop_cache_counters;
  // The loop bodies compiled for their passes (compiled_loop_body.hpp), made as the loops first run.
  std::shared_ptr<CompiledLoopBodies> compiled_loop_bodies;

  // The chart and strategy of the run, and the layers above that serve them (see create_engine).
  ChartBinding chart;
  RunStrategySettings strategy;
  TradingState trading;
  std::optional<LiveBridge> live_bridge;  // present for a live session's engine
  double bar_fx_rate = 1.0;
  BarNames bar_names{};
  std::optional<EngineProfile> profile;
  BarClock bar_clock;
  bool bar_traces = false;  // DURU_LOG_BARS or DURU_LOG_VARS set when the engine was built
  ChartHooks* chart_hooks = &unbound_chart_hooks();
  StrategyHooks* strategy_hooks = &no_order_strategy_hooks();
  // Records collections for the intrabar reruns; null: collections are not rolled back.
  CollectionCaptureFactory collection_capture = nullptr;
  // Snapshots the array fields of kept objects at each bar's start; null: they keep their cells.
  ObjectArraySnapshot snapshot_object_arrays = nullptr;
  // The objects that snapshot may have to look at: noted wherever an array enters or leaves a field.
  ExposedObjects exposed_objects;

  // The request capture table of the qualifier pass: per node of a request expression, the captured chart
  // locals and parameters proven below series, whose chart values may stand in on every requested bar.
  RequestCaptureTable request_captures;
  // What a request must refuse, found before the first bar: the names that depend on the explicit chart
  // instrument type (present only when the chart binding carries one) or on the chart timezone (only when it
  // carries one), and the calls that can reach a log call.
  std::optional<DependencyAnalysis> instrument_type_analysis;
  std::optional<DependencyAnalysis> timezone_analysis;
  LogCallAnalysis log_calls;
  // The request plan and the caches of requested-series evaluation, made at the first request (or by
  // planning); the interpreter itself never looks inside.
  std::shared_ptr<RequestedState> requested;

  bool is_user_type_name(NameId n) const { return n < user_type_names.size() && user_type_names[n]; }
  const std::string* variable_type(NameId n) const {
    return n < variable_types.size() && variable_types[n] ? &*variable_types[n] : nullptr;
  }
  bool is_var_name(NameId n) const { return n < var_names.size() && var_names[n]; }
  bool is_varip_name(NameId n) const { return n < varip_names.size() && varip_names[n]; }
};

// Runs the id's handler of the engine's table, or fails with "unsupported function call: " + the call's name
// when it has none.
Result<Value> call_builtin_handler(Engine& engine, HandlerId id, const BuiltinCall& call);

// Marks a name in a by-NameId flag set.
void add_name_flag(std::vector<std::uint8_t>& set, NameId n);

// The slot of a node in the innermost frame (its ExprId at top level); allocates one for an unseen key.
std::uint32_t slot_for_node_in_frame(Engine& engine, ExprId node);
inline std::uint32_t slot_for_node(Engine& engine, ExprId node) {
  return engine.frames.empty() ? node : slot_for_node_in_frame(engine, node);
}
// The slot the node already has in the innermost frame, else the ExprId; never allocates.
std::uint32_t existing_slot_for_node(const Engine& engine, ExprId node);

// The scope record of the calls at a slot, made with its prefix at the slot's first call.
ScopeRecord& scope_record(Engine& engine, std::uint32_t slot);

// Scoped name of a local of the innermost frame, or kNoName (also when no frame is active).
NameId lookup_local(const Engine& engine, NameId name);
bool is_user_variable(const Engine& engine, NameId name);

// A copy of the value at the end of a path: a variable, then fields of objects. Absent when the variable is
// unknown or a non-object stands before the last segment; a missing last field gives Na. An array read from
// a field notes its object among the exposed objects.
std::optional<Value> resolve_variable_path(Engine& engine, NameId root, const std::string_view* fields,
                                           std::size_t field_count);

// The name's kept value: a saved scope's entry (`from_saved_scope` set) for a scoped name, else the value the
// store keeps from earlier bars; null when there is none.
const Value* kept_value_of(const Engine& engine, NameId name, bool& from_saved_scope);
// A copy of a value kept in the store; arrays and maps are snapshot copies unless `share` is set.
Value kept_value_copy(const Value& kept, bool share);
// Whether `kept` is the name's entry among the kept containers. The bar driver gives every kept array and map
// but a varip one a cell of its own at the start of each bar, which nothing else holds: a var declaration
// takes that cell itself rather than a second cell over the same elements, since with two cells sharing them
// the bar's first change would copy them all (every element of an array that grows by one each bar). The
// history entries and the rollback before an intrabar rerun hold elements of their own, so a change still
// copies what they must keep, once.
bool is_bar_kept_cell(const Engine& engine, NameId name, const Value* kept);
// A copy of the name's kept value; arrays and maps kept in the store are snapshot copies unless `share` is
// set or they are the bar's kept cells (a saved scope's entry is copied as it is).
std::optional<Value> scoped_value_snapshot(const Engine& engine, NameId name, bool share);

}  // namespace duru
