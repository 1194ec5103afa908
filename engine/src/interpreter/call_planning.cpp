// Planning the dispatch of call nodes when the engine is built.
#include "interpreter/call_planning.hpp"

#include <algorithm>

#include "interpreter/engine_state.hpp"

namespace duru {

namespace {

// Two-segment members that go straight to the builtin name match unless a script function has the full
// name (or, for box.copy, a user type named box exists); user types named array or color never take
// array.new, array.copy or color.new over.
constexpr std::string_view kFrequentMembers[] = {
    "ta.sma",
    "ta.ema",
    "ta.atr",
    "ta.stdev",
    "ta.highest",
    "ta.lowest",
    "ta.crossover",
    "ta.crossunder",
    "math.max",
    "math.min",
    "math.pow",
    "math.abs",
    "math.log",
    "math.exp",
    "math.log10",
    "math.sign",
    "math.sqrt",
    "math.floor",
    "math.ceil",
    "math.round",
    "math.round_to_mintick",
    "array.get",
    "array.set",
    "array.push",
    "array.size",
    "array.clear",
    "array.sum",
    "array.avg",
    "array.pop",
    "array.new",
    "array.copy",
    "array.fill",
    "array.from",
    "array.shift",
    "array.insert",
    "array.remove",
    "array.unshift",
    "array.indexof",
    "array.includes",
    "array.lastindexof",
    "color.new",
    "box.copy",
    "box.delete",
    "box.get_top",
    "box.get_bottom",
    "box.get_left",
    "box.get_right",
    "box.set_top",
    "box.set_bottom",
    "box.set_left",
    "box.set_right",
    "box.set_text",
    "box.set_extend",
    "box.set_text_size",
    "box.set_text_color",
    "box.set_text_halign",
    "box.set_text_valign",
    "str.tostring",
};

// The pairs served by their fast-path entries before anything else of the path route, script functions
// included.
constexpr std::string_view kFastPairs[] = {"math.max",   "math.min",   "array.get",   "array.set",
                                           "array.push", "array.size", "array.clear", "array.sum"};

bool contains(std::span<const std::string_view> list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// A cheap test on the first segment before the two name lists are searched. Every prefix used in
// kFrequentMembers and kFastPairs must be listed here, since plan_path skips both lists for any
// other prefix.
bool is_frequent_namespace(std::string_view s) {
  return s == "ta" || s == "math" || s == "array" || s == "color" || s == "box" || s == "str";
}

// The pointer leads into the engine's function table and plans keep it, so the table's entries
// must stay in place for as long as the plans are used.
const Overloads* find_function(const Engine& e, std::string_view name) {
  auto it = e.user_function_table.find(name);
  return it == e.user_function_table.end() ? nullptr : &it->second;
}

unsigned script_version(const Engine& e) {
  return e.has_version ? e.version : 0;
}

// Looks at builtins only, so a caller that wants script functions to win must ask find_function
// first. A name without a match is no error here: the message is prepared and kept in the target,
// so "strategy.foo" would give "unsupported strategy function call: strategy.foo". The match may
// borrow from `name`, so callers that keep the target pass the plan's own name.
NameTarget builtin_target(const Engine& e, const std::string& name) {
  NameTarget t;
  if (auto match = match_builtin_name(name, script_version(e))) {
    t.kind = NameTarget::Kind::Builtin;
    t.match = *match;
    return t;
  }
  t.unknown_message = (name.starts_with("strategy.") ? "unsupported strategy function call: "
                                                     : "unsupported function call: ") +
                      name;
  return t;
}

// Skips name matching: only the handler is set, and the rest of the match keeps its defaults.
NameTarget fixed_builtin(HandlerId handler) {
  NameTarget t;
  t.kind = NameTarget::Kind::Builtin;
  t.match.handler = handler;
  return t;
}

// A script function of the same name comes before the shortcuts, so a script that defines its own
// `sqrt` gets a script function target instead of the FastMath route.
void plan_identifier(const Engine& e, CallPlan& p) {
  const std::string& n = p.name;
  if (!find_function(e, n)) {
    if (n == "sqrt" || n == "floor" || n == "ceil") {
      p.route = CallRoute::FastMath;
      p.fast = n == "sqrt" ? FastMath::Sqrt : n == "floor" ? FastMath::Floor : FastMath::Ceil;
      return;
    }
    if (n == "float") {
      p.target = fixed_builtin(HandlerId::builtin_float);
      return;
    }
  }
  p.target = name_target(e, n);
}

// The order of the tests decides which meaning a dotted name takes: fast pair, frequent member,
// constructor or copy of a user type, builtin namespace, and last a possible receiver variable.
// Paths of three or more segments go straight to the last.
void plan_path(const Engine& e, const std::vector<std::string>& segments, CallPlan& p) {
  const std::string& s1 = segments[0];
  if (segments.size() == 2) {
    const std::string& s2 = segments[1];
    if (is_frequent_namespace(s1)) {
      // No script function is looked up here, so one named "math.max" is never called through that
      // dotted name.
      if (contains(kFastPairs, p.name)) {
        p.target = builtin_target(e, p.name);
        return;
      }
      bool box_type = p.name == "box.copy" && e.user_type_table.contains("box");
      if (contains(kFrequentMembers, p.name) && !find_function(e, p.name) && !box_type) {
        p.target = builtin_target(e, p.name);
        return;
      }
    }
    // This comes before name_target, so for a user type T the call T.new(...) constructs T even if
    // a script function has that full name.
    auto type = e.user_type_table.find(s1);
    if (type != e.user_type_table.end() && (s2 == "new" || s2 == "copy")) {
      p.route = s2 == "new" ? CallRoute::TypeNew : CallRoute::TypeCopy;
      p.type = type->second;
      return;
    }
    if (is_builtin_namespace(s1)) {
      p.target = name_target(e, p.name);
      return;
    }
    // A script function named like the method turns the array attempt off: `a.push(x)` tries `a`
    // as an array first only if the script defines no `push`.
    p.array_receiver = !find_function(e, s2);
  }
  // Both readings are prepared, the full name as a target and the split into receiver and method.
  // For "a.b.push" the target is sought under the whole name, while the receiver path is a, b and
  // the method is push.
  p.route = CallRoute::Path;
  p.target = name_target(e, p.name);
  p.receiver_path.assign(segments.begin(), segments.end() - 1);
  p.method = segments.back();
  p.methods = find_function(e, p.method);
}

}  // namespace

NameTarget name_target(const Engine& e, const std::string& name) {
  if (const Overloads* overloads = find_function(e, name)) {
    NameTarget t;
    t.kind = NameTarget::Kind::UserFunction;
    t.overloads = overloads;
    return t;
  }
  return builtin_target(e, name);
}

void plan_calls(Engine& e) {
  // Sized by the program's next free id, so each id given out so far has a slot, and null marks a
  // node without a plan.
  e.calls.plan_of_node.assign(e.program.next_expr_id, nullptr);
  for (const Expression* call : e.calls.pending) plan_call(e, *call);
  e.calls.pending.clear();
  e.calls.pending.shrink_to_fit();
}

void plan_call(Engine& e, const Expression& x) {
  // An id outside the table is left unplanned without an error, and plan_of returns null for it.
  if (x.id >= e.calls.plan_of_node.size() || e.calls.plan_of_node[x.id]) return;
  const Expression& callee = *x.as<Call>().callee;
  // Filled in place: the name texts that matches and receiver fields borrow stay where they are.
  CallPlan& p = e.calls.plans.emplace_back();
  e.calls.plan_of_node[x.id] = &p;
  switch (callee.kind()) {
    case ExprKind::NaLiteral:
      p.name = "na";
      p.target = fixed_builtin(HandlerId::builtin_na);
      break;
    case ExprKind::Identifier:
      p.name = callee.as<Identifier>().name;
      plan_identifier(e, p);
      break;
    case ExprKind::Path: {
      const auto& segments = callee.as<Path>().segments;
      for (const std::string& s : segments) p.name += (p.name.empty() ? "" : ".") + s;
      plan_path(e, segments, p);
      if (p.route == CallRoute::Path) {
        p.receiver_root = e.names.intern(p.receiver_path[0]);
        // These are views into receiver_path, which must not change from here on. The loop starts
        // at 1 because segment 0 is the root, kept as a NameId.
        for (std::size_t i = 1; i < p.receiver_path.size(); ++i)
          p.receiver_fields.push_back(p.receiver_path[i]);
        if (p.receiver_path.size() == 1)
          p.receiver_expression = Expression{Identifier{p.receiver_path[0]}, 0};
        else
          p.receiver_expression = Expression{Path{p.receiver_path}, 0};
      }
      break;
    }
    // The target stays Unknown with an empty message, as the receiver is an expression and there
    // is no full name to match.
    case ExprKind::Member:
      p.route = CallRoute::Member;
      p.method = callee.as<Member>().name;
      p.methods = find_function(e, p.method);
      break;
    default:
      p.route = CallRoute::DynamicCallee;
      break;
  }
  // This also runs for a Path plan whose full name matches a builtin, so that the call is ready if
  // that reading is taken. Only builtin_route tells that the target applies without trying a
  // receiver.
  if (p.target.kind == NameTarget::Kind::Builtin) {
    const NameMatch& m = p.target.match;
    p.builtin = BuiltinCall({}, 0, x.id, m.flags[0]);
    p.builtin.flags = m.flags;
    p.builtin.name = p.name;
    p.builtin.text = m.text;
    // Points into this same plan, so a plan must not be copied or moved once it is filled.
    p.builtin.site = &p.site;
    p.builtin_route = p.route == CallRoute::Target;
  }
  p.script_route = p.route == CallRoute::Target && p.target.kind == NameTarget::Kind::UserFunction;
}

}  // namespace duru
