// The script-globals dependency walk.
#include "requests/script_global_dependency.hpp"

#include <array>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "analysis/name_mentions.hpp"
#include "analysis/program_walkers.hpp"
#include "analysis/tree_predicates.hpp"
#include "interpreter/builtin_name_index.hpp"
#include "interpreter/builtin_names.hpp"
#include "interpreter/static_typing.hpp"
#include "requests/requested_evaluator.hpp"
#include "requests/requested_state.hpp"

namespace duru {

namespace {

// Past this many visited nodes a walk answers yes: a refusal, never a long wait, on a pathological script.
constexpr std::size_t kStepBudget = 200000;

// Built-in names that stand for a value of the requested bar itself, never for chart state.
constexpr std::array<std::string_view, 23> kBarNames = {
    "tr",     "low",    "hl2",     "open",      "high",       "hlc3",       "time",        "year",
    "hour",   "close",  "ohlc4",   "hlcc4",     "month",      "volume",     "minute",      "second",
    "timenow", "bar_index", "dayofweek", "time_close", "weekofyear", "dayofmonth", "last_bar_index"};

// Namespaces whose dotted names hold constants or the requested bar's own facts.
constexpr std::array<std::string_view, 10> kValueNamespaces = {"math",     "color",    "format",   "syminfo",
                                                               "session",  "barstate", "strategy", "barmerge",
                                                               "timeframe", "dayofweek"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view name) {
  for (std::string_view entry : list)
    if (entry == name) return true;
  return false;
}

// An absent type gives false, so a global whose type can't be inferred is not treated as a
// collection here.
bool is_collection_global_type(const TypeName& type) {
  return type && (type->starts_with("array<") || type->starts_with("matrix<"));
}

// Holds one query. The methods are const so that the walk can pass itself on through the
// ScriptGlobalsTest interface, while the mutable members carry the step count, the names being
// followed and the clean globals across all nested calls.
class GlobalsWalk final : public ScriptGlobalsTest {
 public:
  GlobalsWalk(Engine& engine, const ProgramScan& scan, bool strict) : engine_(engine), scan_(scan), strict_(strict) {}

  bool mode() const override { return strict_; }

  bool expr_references_script_globals(const Expression& e, const NameSet& locals, unsigned depth) const override {
    // The depth is tested before the kind of node, so even a literal at depth 32 answers yes,
    // while at depth 31 it answers no. The step count is shared with the statement walk and is not
    // reset between branches.
    if (depth >= kScriptGlobalsDepthLimit || ++steps_ > kStepBudget) return true;
    switch (e.kind()) {
      case ExprKind::NumberLiteral:
      case ExprKind::StringLiteral:
      case ExprKind::BoolLiteral:
      case ExprKind::NaLiteral:
        return false;
      case ExprKind::Block:
        return stmts_reference_script_globals(e.as<Block>().statements, locals, depth + 1);
      case ExprKind::Identifier:
        return identifier(e.as<Identifier>().name, locals, depth);
      // In strict mode a path passes by its first segment alone: `syminfo` with any further
      // segments is clean unless the script declares that name itself. Locals are not consulted,
      // so a field read from a local counts as a dependency. An empty path counts too.
      case ExprKind::Path: {
        if (!strict_) return false;
        const std::vector<std::string>& segments = e.as<Path>().segments;
        return segments.empty() || !(listed(kValueNamespaces, segments.front()) && unshadowed(segments.front()));
      }
      case ExprKind::Call:
        return call(e.as<Call>(), locals, depth);
      // A compound expression depends on script globals when one of its parts does; the parts keep
      // the same locals and sit one level deeper.
      default:
        return any_subexpression(e, [&](const Expression& sub) {
          return expr_references_script_globals(sub, locals, depth + 1);
        });
    }
  }

  bool stmts_reference_script_globals(const std::vector<Statement>& statements, const NameSet& locals,
                                      unsigned depth) const override {
    if (depth >= kScriptGlobalsDepthLimit || ++steps_ > kStepBudget) return true;
    // Statements bind names into this copy as they are walked, so a name is local for the
    // statements after its declaration but does not leak to the caller or to a sibling block.
    NameSet own = locals;
    for (const Statement& s : statements)
      if (statement(s, own, depth + 1)) return true;
    return false;
  }

 private:
  // Neither declared by the script nor a local of the running call: the name still means the builtin.
  bool unshadowed(std::string_view name) const {
    return !scan_.declared_names.count(name) && !scan_.functions.count(name) &&
           is_unshadowed_builtin_name(engine_, name, {}, {});
  }

  // The full callee text is first looked up among the script's functions. A plain name must then
  // be in the builtin index for the program's version; for a dotted name, such as `ta.sma`, only
  // the part before the dot is tested, as a builtin namespace that the script has not redeclared.
  bool is_unshadowed_builtin_ref(const Expression& callee) const {
    const std::optional<std::string> name = callee_name_text(callee);
    if (!name || scan_.functions.count(*name)) return false;
    const std::size_t dot = name->find('.');
    if (dot == std::string::npos)
      return unshadowed(*name) && match_builtin_name(*name, engine_.program.effective_version()).has_value();
    const std::string_view first = std::string_view(*name).substr(0, dot);
    return is_builtin_namespace(first) && unshadowed(first);
  }

  bool collection_global(const UniqueDeclaration& declaration) const {
    TypeName type = infer_type_fresh(engine_, declaration.value);
    // A name bound by a tuple takes the type of its own element: index 1 of a float and an
    // `array<float>` gives `array<float>`. An index past the known elements leaves no type, which
    // reads as not a collection.
    if (declaration.tuple_index && type) {
      std::optional<std::vector<TypeName>> elements = tuple_element_types(*type);
      type = elements && *declaration.tuple_index < elements->size() ? (*elements)[*declaration.tuple_index]
                                                                      : std::nullopt;
    }
    return is_collection_global_type(type);
  }

  bool identifier(const std::string& name, const NameSet& locals, unsigned depth) const {
    // Locals win over globals and builtins of the same name, so this test has to come first.
    if (locals.count(name)) return false;
    // In strict mode a chart-frame local is not followed into its declaration; it falls through to
    // the bar-name test at the end, which answers yes for a name outside that list.
    if ((!strict_ || !is_chart_frame_local(engine_, name)) && scan_.declared_names.count(name)) {
      if (strict_) {
        const auto unique = scan_.unique_declarations.find(name);
        if (unique == scan_.unique_declarations.end()) return true;
        // Being declared once does not fix the contents of an array or matrix: when the script
        // mutates collections, the assigned expressions no longer tell the whole value.
        if (scan_.mutates_collections && collection_global(unique->second)) return true;
      }
      // A global found clean at some depth is clean at every shallower one: a clean walk met no cycle.
      if (auto clean = clean_globals_.find(name); clean != clean_globals_.end() && depth <= clean->second)
        return false;
      // The prefix keeps a variable and a function of the same name apart in the shared set of
      // names being followed.
      const std::string key = "var:" + name;
      if (!following_.insert(key).second) return true;
      bool found = false;
      if (auto values = scan_.assigned_values.find(name); values != scan_.assigned_values.end())
        for (const Expression& value : values->second)
          if (expr_references_script_globals(value, {}, depth + 1)) {
            found = true;
            break;
          }
      // Leaving the name in the set would turn a second, harmless use on a sibling branch, as in
      // `x + x`, into a false cycle.
      following_.erase(key);
      // Only clean results are kept. A yes ends the query's search anyway, and may come from the
      // depth limit or a cycle instead of the global itself.
      if (!found) clean_globals_.insert_or_assign(name, depth);
      return found;
    }
    if (!strict_) return false;
    return !listed(kBarNames, name);
  }

  bool call(const Call& call, const NameSet& locals, unsigned depth) const {
    // Arguments are walked before the callee is resolved, so a dependency in an argument counts
    // whatever function is called.
    for (const CallArg& arg : call.args)
      if (expr_references_script_globals(*arg.value, locals, depth + 1)) return true;
    const std::optional<std::string> name = callee_name_text(*call.callee);
    // This is the one builtin the non-strict mode looks for; strict mode refuses it as well.
    if (name && *name == "ta.pivot_point_levels") return true;
    if (name) {
      if (auto overloads = scan_.functions.find(*name); overloads != scan_.functions.end()) {
        const std::string key = "fn:" + *name;
        // A function met again inside its own body counts as a dependency, which also ends
        // recursion.
        if (!following_.insert(key).second) return true;
        // Every overload the call can bind to: which one runs may depend on argument types.
        const std::vector<const FunctionDecl*> fitting = bindable_overloads(overloads->second, call.args);
        // With no overload that fits, there is no body to inspect: strict mode answers yes,
        // non-strict mode no.
        bool found = fitting.empty() && strict_;
        for (const FunctionDecl* declaration : fitting)
          if (user_call_references_script_globals(*this, locals, depth, call.args, *declaration)) {
            found = true;
            break;
          }
        following_.erase(key);
        return found;
      }
    }
    if (strict_) return !is_unshadowed_builtin_ref(*call.callee);
    // The callee can itself contain expressions, and a searched call may sit inside them.
    return any_subexpression(*call.callee, [&](const Expression& sub) {
      return expr_references_script_globals(sub, locals, depth + 1);
    });
  }

  bool body_with(const std::vector<Statement>& body, const NameSet& locals,
                 std::initializer_list<const std::string*> bound, unsigned depth) const {
    NameSet inner = locals;
    // A null entry stands for a name the loop does not bind, such as the absent index of a for-in.
    for (const std::string* name : bound)
      if (name) inner.insert(*name);
    return stmts_reference_script_globals(body, inner, depth);
  }

  bool statement(const Statement& s, NameSet& locals, unsigned depth) const {
    // Captures the locals by reference, so it sees the names bound so far, including those added
    // by earlier statements of the same list.
    auto expr = [&](const Expression& e) { return expr_references_script_globals(e, locals, depth); };
    switch (s.kind()) {
      case StmtKind::Assign: {
        const Assign& a = s.as<Assign>();
        if (a.target.is_field_path()) return strict_ || expr(a.value);
        const std::string& name = a.target.segments.front();
        if (strict_) {
          if (a.is_var || a.is_varip) return true;
          // A plain declaration whose value mentions its own name, such as `x = x + 1` with `x`
          // not yet local, would read the outer `x`, so it counts like a reassignment. Reassigning
          // a name that is already local is accepted.
          if (!locals.count(name) && (a.reassign || expression_mentions_name(a.value, name))) return true;
        }
        // The value is walked before the name is bound, since the new name is not visible in its
        // own initializer.
        if (expr(a.value)) return true;
        // Only a plain declaration makes a local. In non-strict mode a var or varip name stays
        // unbound, and later uses are looked up among the globals.
        if (!a.is_var && !a.is_varip && !a.reassign) locals.insert(name);
        return false;
      }
      case StmtKind::TupleAssign: {
        const TupleAssign& t = s.as<TupleAssign>();
        if (strict_) {
          if (t.is_var || t.is_varip) return true;
          for (const std::optional<std::string>& name : t.names)
            if (name && !locals.count(*name) && expression_mentions_name(t.value, *name)) return true;
        }
        if (expr(t.value)) return true;
        if (!t.is_var && !t.is_varip)
          for (const std::optional<std::string>& name : t.names)
            if (name) locals.insert(*name);
        return false;
      }
      case StmtKind::If: {
        const If& i = s.as<If>();
        // Both branches start from the same locals, and what one of them binds is visible neither
        // in the other nor after the if.
        return expr(i.condition) || stmts_reference_script_globals(i.then_body, locals, depth) ||
               stmts_reference_script_globals(i.else_body, locals, depth);
      }
      case StmtKind::ExprStmt:
        return expr(s.as<ExprStmt>().expression);
      case StmtKind::Break:
      case StmtKind::Continue:
        return strict_;
      case StmtKind::For: {
        if (strict_) return true;
        const For& f = s.as<For>();
        // The bounds and the step are walked with the outer locals; the loop variable exists only
        // in the body.
        return expr(f.from) || expr(f.to) || expr(f.step) || body_with(f.body, locals, {&f.variable}, depth);
      }
      case StmtKind::ForIn: {
        if (strict_) return true;
        const ForIn& f = s.as<ForIn>();
        return expr(f.iterable) ||
               body_with(f.body, locals, {&f.item, f.index ? &*f.index : nullptr}, depth);
      }
      case StmtKind::FunctionDecl: {
        if (strict_) return true;
        const FunctionDecl& f = s.as<FunctionDecl>();
        NameSet inner = locals;
        for (const Parameter& p : f.parameters) {
          // A default value is walked with the enclosing locals, not with the parameters collected
          // so far.
          if (p.default_value && expr(*p.default_value)) return true;
          inner.insert(p.name);
        }
        return stmts_reference_script_globals(f.body, inner, depth);
      }
      case StmtKind::While:
      case StmtKind::EnumDecl:
      case StmtKind::TypeDecl:
        if (strict_) return true;
        return any_statement_part(s, expr, [&](const std::vector<Statement>& body) {
          return stmts_reference_script_globals(body, locals, depth);
        });
    }
    // A statement kind that the switch does not handle is refused in strict mode and ignored
    // otherwise.
    return strict_;
  }

  Engine& engine_;
  const ProgramScan& scan_;
  bool strict_;
  // Names on the current path only; each is erased once its walk returns.
  mutable NameSet following_;
  // Maps a global to the greatest depth at which it was found clean. Clean at 10 answers for depth
  // 4, but at depth 20 it is walked again, because the limit could now be reached.
  mutable NameMap<unsigned> clean_globals_;
  mutable std::size_t steps_ = 0;
};

}  // namespace

// Each query builds a new walk, so clean results found in one mode never answer for the other and
// the step budget starts at zero.
bool expr_references_script_globals(Engine& engine, const Expression& expression, const NameSet& locals,
                                    bool strict) {
  const GlobalsWalk walk(engine, requested_program_scan(engine), strict);
  return walk.expr_references_script_globals(expression, locals, 0);
}

bool stmts_reference_script_globals(Engine& engine, const std::vector<Statement>& statements,
                                    const NameSet& locals, bool strict) {
  const GlobalsWalk walk(engine, requested_program_scan(engine), strict);
  return walk.stmts_reference_script_globals(statements, locals, 0);
}

}  // namespace duru
