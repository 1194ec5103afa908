// How each call node of the program is dispatched, decided once when the engine is built: the script
// functions and user types by name, and per call node its route, its full callee name and the builtin that
// serves it, so that running a call looks nothing up by name.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "interpreter/builtin_handler.hpp"
#include "interpreter/builtin_name_index.hpp"
#include "interpreter/local_names.hpp"
#include "interpreter/name_table.hpp"
#include "interpreter/user_call_sites.hpp"
#include "syntax/ast.hpp"
#include "values/value.hpp"

namespace duru {

class Engine;

using Overloads = std::vector<const FunctionDecl*>;

// The outcome of the general route for one full name: a script function, a builtin, or no match.
struct NameTarget {
  enum class Kind : std::uint8_t { UserFunction, Builtin, Unknown };
  Kind kind = Kind::Unknown;
  NameMatch match{};                     // Builtin
  const Overloads* overloads = nullptr;  // UserFunction
  std::string unknown_message;           // Unknown: "unsupported function call: " + name or the strategy form
};

enum class CallRoute : std::uint8_t {
  Target,         // the general route's target (builtins, fast paths that hand on, script functions)
  FastMath,       // sqrt, floor and ceil computed on the spot
  TypeNew,        // T.new(...) of a user type T
  TypeCopy,       // T.copy(...) of a user type T
  Path,           // a dotted callee that may name a receiver variable
  Member,         // expr.name(...)
  DynamicCallee,  // any other callee shape
};

enum class FastMath : std::uint8_t { Sqrt, Floor, Ceil };

struct CallPlan {
  CallRoute route = CallRoute::Target;
  FastMath fast = FastMath::Sqrt;
  std::string name;  // the callee's full name ("na", "ta.sma", "a.b.push")
  NameTarget target;
  const TypeDecl* type = nullptr;  // TypeNew, TypeCopy
  // Path: the receiver path S1 .. Sn-1 and the method Sn; Member: the method.
  NameId receiver_root = kNoName;
  std::vector<std::string> receiver_path;
  std::vector<std::string_view> receiver_fields;  // S2 .. Sn-1
  std::optional<Expression> receiver_expression;  // S1 .. Sn-1 as a name or path, for its static type
  std::string method;
  bool array_receiver = false;         // two segments: S1 is tried as an array variable first
  const Overloads* methods = nullptr;  // the script functions named like the method, if any
  // A builtin target: the call as its handler receives it, but for what each evaluation sets (the
  // arguments, their count, the type arguments, the slot and the node).
  BuiltinCall builtin;
  // What the builtin's handler keeps about this node (`builtin.site` points here).
  mutable BuiltinSite site;
  // A builtin target evaluated at top level, where the slot is the node itself: `builtin` completed with the
  // arguments of the syntax tree being run, so that such an evaluation hands it over as it is. Completed at
  // the node's first top-level evaluation and again whenever the argument lists being run are others (the
  // runner's statements may be a copy of the program's, and may change between runs); the bounds below are
  // those of the lists it was completed for.
  bool builtin_route = false;  // route Target with a builtin target
  bool script_route = false;   // route Target with a script function target
  mutable bool top_level_ready = false;
  mutable BuiltinCall top_level;
  mutable const CallArg* top_level_args = nullptr;
  mutable const CallArg* top_level_args_end = nullptr;
  mutable const std::string* top_level_type_args = nullptr;
  mutable const std::string* top_level_type_args_end = nullptr;
  // Whether the completed node's value goes into its slot: node_flags, which stay as the engine was built.
  mutable bool top_level_recorded = false;
};

// The call a planned builtin's handler is handed for the call node `node` evaluated with slot `slot`: the
// plan's prepared call completed for the call node being run, as the dispatcher completes it.
[[gnu::always_inline]] inline BuiltinCall planned_builtin_call(const CallPlan& plan, const Call& c, ExprId node,
                                                              std::uint32_t slot) {
  BuiltinCall call = plan.builtin;
  if (plan.target.match.pass_args) call.args = c.args;
  call.arg_count = c.args.size();
  call.type_args = c.type_args;
  call.slot = slot;
  call.call_id = node;
  return call;
}

// Where a call site's locals are named: its scope prefix and the scoped name of each local seen so far. One
// per slot, made at the slot's first call and kept for the run; the frames of the slot's calls point at it.
// The local names only ever map a local to its prefixed name, so every call of the slot may add to them.
struct ScopeRecord {
  std::string prefix;  // "__user_call_" + slot + "_"
  LocalNames local_names;
};

// Information about a function declaration worked out at its first call.
struct DeclInfo {
  std::vector<NameId> params;
};

// The kept result of a memoisable call site and the number of closed trades it was computed with.
struct MemoEntry {
  std::uint64_t closed_trades = 0;
  Value value;
};

// The plan of every call node, and the state script-function calls keep across calls.
struct CallTables {
  std::vector<const Expression*> pending;  // call nodes met while the engine is built, planned afterwards
  std::deque<CallPlan> plans;              // a deque: plans never move, so views into them stay valid
  std::vector<const CallPlan*> plan_of_node;  // by ExprId; null for nodes that are not planned calls

  std::vector<std::unique_ptr<ScopeRecord>> scope_records;  // by slot; boxed, as frames point at them
  std::unordered_map<const FunctionDecl*, DeclInfo> decl_info;
  std::vector<NameId> local_parts;         // by NameId: the local part of a scoped name, kNoName for others
  std::vector<std::int8_t> memo_verdicts;  // by slot: -1 not decided, 0 no, 1 yes
  std::vector<std::optional<MemoEntry>> memo_results;  // by slot
  UserCallSites script_sites;
  // Set by the call dispatcher's services at the first call they evaluate as this engine's services: every
  // call of the engine is the dispatcher's from then on, so the evaluator calls it without going through the
  // services. Never set in an engine whose calls a test double evaluates.
  bool dispatcher_evaluates = false;

  static constexpr NameId kUnclassified = kNoName - 1;

  const CallPlan* plan_of(ExprId id) const { return id < plan_of_node.size() ? plan_of_node[id] : nullptr; }
};

}  // namespace duru
