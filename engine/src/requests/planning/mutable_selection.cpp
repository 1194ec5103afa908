// The mutable state selection of request planning.
#include "requests/planning/mutable_selection.hpp"

#include <string>
#include <utility>

#include "analysis/call_binding.hpp"
#include "analysis/program_walkers.hpp"
#include "requests/request_arguments.hpp"
#include "requests/planning/planned_requests.hpp"
#include "requests/request_predicates.hpp"

namespace duru {
namespace {

bool is_request_call_name(std::string_view name) {
  return name == "security" || name == "request.security" || name == "request.security_lower_tf";
}

RequestForm request_form(std::string_view name) {
  return name == "request.security_lower_tf" ? RequestForm::LowerTf : RequestForm::Security;
}

// Reduces `array.push` and `a.push` alike to `push`, so one list of mutator names serves both ways
// of calling. The result is a view into the argument's text and must not outlive it.
std::string_view last_segment(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

// Statement effects found while the relevant names grow: an effect once found stays (the names only grow);
// its absence holds only while the set has the size it had when it was found.
using GrowingEffects = std::unordered_map<const Statement*, std::pair<bool, std::size_t>>;

// The effect questions, counting every node they visit into `work` when given one.
struct EffectWalk {
  // Held by reference, so a walk sees names that become relevant while the selection is still
  // being built.
  const MutableSelection& selection;
  std::uint64_t* work = nullptr;
  // Valid only while the relevant names grow and are never removed; without it, each question
  // walks the statement afresh.
  GrowingEffects* memo = nullptr;

  void count() {
    if (work) ++*work;
  }

  bool any_statement(const std::vector<Statement>& statements) {
    for (const Statement& s : statements)
      if (statement(s)) return true;
    return false;
  }

  bool expression(const Expression& expr) {
    if (chain_link(expr)) {
      // The links of a chain are counted but have no effect of their own, so the answer comes from
      // the operands.
      return walk_chain(
          expr,
          [&](const Expression&) {
            count();
            return false;
          },
          [&](const Expression& operand) { return expression(operand); });
    }
    count();
    if (const Call* call = expr.get_if<Call>()) {
      // A callee without a plain name is not judged here; its parts are still searched below, as
      // are the arguments of a call found to have no effect.
      if (const std::optional<std::string> name = callee_name_text(*call->callee))
        if (is_request_call_name(*name) || call_mutates(selection, *name)) return true;
    }
    if (const Block* block = expr.get_if<Block>()) return block_effect(block->statements, true);
    return any_subexpression(expr, [&](const Expression& sub) { return expression(sub); });
  }

  // A block's statements in one walk: one of them has an effect of its own (it assigns a relevant name, or
  // is a break or continue), or a call anywhere under them has one, loop bounds included, since a block
  // evaluated for its value may reach them. A function's body counts for its calls only.
  bool block_effect(const std::vector<Statement>& statements, bool own_effects) {
    for (const Statement& s : statements) {
      count();
      if (own_effects && assigns_relevant_or_steers(s)) return true;
      // Declaring a function does not run its assignments: `x := 1` with x relevant counts
      // directly in the block, but not inside a function declared there.
      const bool own_in_bodies = own_effects && !s.get_if<FunctionDecl>();
      if (any_statement_part(
              s, [&](const Expression& e) { return expression(e); },
              [&](const std::vector<Statement>& body) { return block_effect(body, own_in_bodies); }))
        return true;
    }
    return false;
  }

  bool assigns_relevant_or_steers(const Statement& stmt) const {
    switch (stmt.kind()) {
      case StmtKind::Assign: {
        const Assign& a = stmt.as<Assign>();
        // Assigning to a field is no effect by itself; the statement is kept only when its value
        // contains one.
        return !a.target.is_field_path() && selection.relevant_names.count(a.target.segments.front()) != 0;
      }
      case StmtKind::TupleAssign:
        for (const std::optional<std::string>& name : stmt.as<TupleAssign>().names)
          if (name && selection.relevant_names.count(*name) != 0) return true;
        return false;
      case StmtKind::Break:
      case StmtKind::Continue: return true;
      default: return false;
    }
  }

  bool statement(const Statement& stmt) {
    if (!memo) return statement_uncached(stmt);
    const std::size_t size = selection.relevant_names.size();
    // A true answer is final, while a false one expires as soon as the set grows: false found with
    // 5 relevant names is worked out again at 7.
    if (auto it = memo->find(&stmt); it != memo->end() && (it->second.first || it->second.second == size))
      return it->second.first;
    // The walk may add nested statements to the memo and rehash it, so the entry is stored by a
    // fresh lookup rather than through `it`.
    const bool effect = statement_uncached(stmt);
    (*memo)[&stmt] = {effect, size};
    return effect;
  }

  bool statement_uncached(const Statement& stmt) {
    count();
    switch (stmt.kind()) {
      case StmtKind::Assign: return assigns_relevant_or_steers(stmt) || expression(stmt.as<Assign>().value);
      case StmtKind::TupleAssign:
        return assigns_relevant_or_steers(stmt) || expression(stmt.as<TupleAssign>().value);
      case StmtKind::If: {
        const If& i = stmt.as<If>();
        return expression(i.condition) || any_statement(i.then_body) || any_statement(i.else_body);
      }
      // Only the body decides here; calls in the bounds are searched when the loop stands inside a
      // block expression.
      case StmtKind::For: return any_statement(stmt.as<For>().body);
      case StmtKind::ForIn: return expression(stmt.as<ForIn>().iterable) || any_statement(stmt.as<ForIn>().body);
      case StmtKind::While: return expression(stmt.as<While>().condition) || any_statement(stmt.as<While>().body);
      case StmtKind::Break:
      // Counts whatever names are relevant, which also marks the ifs and loops around it. Skipping
      // one would change how many rounds the planner replays.
      case StmtKind::Continue: return true;
      case StmtKind::EnumDecl:
      case StmtKind::TypeDecl:
      case StmtKind::FunctionDecl: return false;
      case StmtKind::ExprStmt: return expression(stmt.as<ExprStmt>().expression);
    }
    return false;
  }
};

// Every statement and every expression node under the statements, pre-order, with the contents of function
// bodies, loop bodies, branches and block expressions.
struct FlatNodes {
  // Both lists point into the syntax tree, so the program must outlive them and stay unchanged.
  std::vector<const Statement*> statements;
  std::vector<const Expression*> expressions;

  void add(const std::vector<Statement>& list) {
    for (const Statement& stmt : list) {
      statements.push_back(&stmt);
      any_statement_part(
          stmt,
          [&](const Expression& e) {
            // The callbacks return false throughout, because true would end the walk at the first
            // hit and leave the lists incomplete.
            add(e);
            return false;
          },
          [&](const std::vector<Statement>& body) {
            add(body);
            return false;
          });
    }
  }

  void add(const Expression& expr) {
    if (chain_link(expr)) {
      walk_chain(
          expr,
          [&](const Expression& link) {
            expressions.push_back(&link);
            return false;
          },
          [&](const Expression& operand) {
            add(operand);
            return false;
          });
      return;
    }
    expressions.push_back(&expr);
    if (const Block* block = expr.get_if<Block>()) {
      // Going through the statement overload puts the block's statements in `statements` as well,
      // so assignments and guards inside block expressions are found. The return keeps the
      // contents from being added twice.
      add(block->statements);
      return;
    }
    any_subexpression(expr, [&](const Expression& sub) {
      add(sub);
      return false;
    });
  }
};

void collect_referenced_names_in_statements(const std::vector<Statement>& statements, NameSet& out) {
  for (const Statement& stmt : statements) {
    any_statement_part(
        stmt,
        [&](const Expression& e) {
          collect_referenced_names(e, out);
          return false;
        },
        [&](const std::vector<Statement>& body) {
          collect_referenced_names_in_statements(body, out);
          return false;
        });
  }
}

bool has_calc_bars_count(const Call& call, std::string_view name) {
  return find_calc_bars_count_arg(call.args, request_form(name)) != nullptr;
}

class SelectionBuilder {
 public:
  SelectionBuilder(const Program& program, std::uint64_t budget) : program_(program), budget_(budget) {}

  MutableSelection build() {
    // The order matters: judging a body needs the overload table, and seeding needs the finished
    // set of mutating functions. Dependencies and seeds must both be complete before closing,
    // since a name is expanded only once.
    collect_functions();
    find_mutating_functions();
    FlatNodes flat;
    flat.add(program_.statements);
    add_dependencies(flat);
    add_seeds(flat);
    close_over(flat);
    // The selection is moved out, so a builder serves for one build.
    return std::move(selection_);
  }

 private:
  void collect_functions() {
    for (const Statement& stmt : program_.statements)
      if (const FunctionDecl* f = stmt.get_if<FunctionDecl>()) selection_.function_overloads[f->name].push_back(f);
  }

  // A function mutates when one of its bodies calls something mutating on its own (an array mutator, or a
  // name that is neither a user function nor pure), or calls a user function that mutates: the least set
  // closed under that, found by spreading from the direct ones to their callers.
  void find_mutating_functions() {
    NameMap<NameSet> callers;  // per user function, the user functions that call it
    std::vector<std::string> spreading;
    for (const auto& [name, overloads] : selection_.function_overloads) {
      bool direct = false;
      // Overloads share one entry, so a single mutating overload marks the name for every call to
      // it.
      for (const FunctionDecl* decl : overloads) {
        FlatNodes body;
        body.add(decl->body);
        work_ += body.expressions.size();
        for (const Expression* e : body.expressions) {
          const Call* call = e->get_if<Call>();
          if (!call) continue;
          const std::optional<std::string> callee = callee_name_text(*call->callee);
          if (!callee) continue;
          // Tested before the user functions, so a call whose last segment is a mutator's name
          // counts as mutating even if the script declares a function of that name.
          if (is_array_mutator_name(last_segment(*callee)))
            direct = true;
          else if (selection_.function_overloads.count(*callee) != 0)
            callers[*callee].insert(name);
          else if (!is_pure_builtin_call_name(*callee))
            direct = true;
        }
      }
      // The insertion result queues a name once only, which also makes the spreading end for
      // functions that call each other.
      if (direct && selection_.mutating_functions.insert(name).second) spreading.push_back(name);
    }
    // For example, if f pushes to an array, g calls f and h calls g, then f starts in the queue, f
    // brings in g, and g brings in h.
    while (!spreading.empty()) {
      const std::string name = std::move(spreading.back());
      spreading.pop_back();
      auto it = callers.find(name);
      if (it == callers.end()) continue;
      for (const std::string& caller : it->second)
        if (selection_.mutating_functions.insert(caller).second) spreading.push_back(caller);
    }
  }

  void add_dependencies(const FlatNodes& flat) {
    for (const Statement* stmt : flat.statements) {
      switch (stmt->kind()) {
        case StmtKind::Assign: {
          const Assign& a = stmt->as<Assign>();
          if (a.target.is_field_path()) break;
          // After `x = a + b` and `x := x + c`, the entry for x holds a, b, x and c. Entries are
          // keyed by bare name without regard to scope, so variables sharing a name share
          // dependencies: this can select too much but does not lose a source.
          collect_referenced_names(a.value, selection_.dependencies[a.target.segments.front()]);
          break;
        }
        case StmtKind::TupleAssign: {
          const TupleAssign& t = stmt->as<TupleAssign>();
          // The items are not told apart: each name depends on everything the whole right-hand
          // side reads.
          for (const std::optional<std::string>& name : t.names)
            if (name) collect_referenced_names(t.value, selection_.dependencies[*name]);
          break;
        }
        // A counting for has no such entry for its variable; its bounds become relevant through
        // `add_guard_names` once its body has an effect.
        case StmtKind::ForIn: {
          const ForIn& f = stmt->as<ForIn>();
          collect_referenced_names(f.iterable, selection_.dependencies[f.item]);
          if (f.index) collect_referenced_names(f.iterable, selection_.dependencies[*f.index]);
          break;
        }
        case StmtKind::FunctionDecl: {
          const FunctionDecl& f = stmt->as<FunctionDecl>();
          // Makes whatever the body reads a source of the function's name, so a relevant name
          // computed by calling the function leads on to the names used inside it.
          collect_referenced_names_in_statements(f.body, selection_.dependencies[f.name]);
          break;
        }
        default: break;
      }
    }
  }

  void add_seeds(const FlatNodes& flat) {
    for (const Expression* e : flat.expressions) {
      const Call* call = e->get_if<Call>();
      if (!call) continue;
      const std::optional<std::string> name = callee_name_text(*call->callee);
      if (!name) continue;
      if (is_request_call_name(*name)) {
        const Expression* count = find_calc_bars_count_arg(call->args, request_form(*name));
        if (count) selection_.has_calc_bars_count_request = true;
        // The finders give null for an argument that the call leaves out.
        for (const Expression* arg : {find_request_symbol_arg(call->args), find_request_timeframe_arg(call->args), count})
          if (arg) collect_referenced_names(*arg, selection_.relevant_names);
      }
      // A mutating call can change state that a request later reads, so its inputs must be known
      // too: `array.push(a, v)` makes both a and v relevant.
      if (call_mutates(selection_, *name)) collect_referenced_names(*e, selection_.relevant_names);
      auto overloads = selection_.function_overloads.find(*name);
      if (overloads == selection_.function_overloads.end()) continue;
      for (const FunctionDecl* decl : overloads->second) {
        // Each overload that accepts the arguments is linked, not just one. After calls f(x) and
        // f(y), the parameter depends on both x and y; if it turns out to be relevant, both are
        // followed.
        if (Result<ArgumentBinding> binding = bind_call_arguments(*decl, call->args, false)) {
          for (std::size_t i = 0; i < binding->argument_count(); ++i)
            collect_referenced_names(*call->args[i].value,
                                     selection_.dependencies[decl->parameters[binding->parameter_of(i)].name]);
        }
        // Defaults are added whether or not this call supplies the argument, and even for an
        // overload that did not bind.
        for (const Parameter& p : decl->parameters)
          if (p.default_value) collect_referenced_names(*p.default_value, selection_.dependencies[p.name]);
      }
    }
  }

  // The bodies of a control statement that may have an effect make the names steering it relevant.
  bool guards_effect(const Statement& stmt, EffectWalk& walk) {
    switch (stmt.kind()) {
      case StmtKind::If: return walk.any_statement(stmt.as<If>().then_body) || walk.any_statement(stmt.as<If>().else_body);
      case StmtKind::For: return walk.any_statement(stmt.as<For>().body);
      case StmtKind::ForIn: return walk.any_statement(stmt.as<ForIn>().body);
      case StmtKind::While: return walk.any_statement(stmt.as<While>().body);
      default: return false;
    }
  }

  // Without these names, the statements computing a condition or bound would be skipped, and the
  // planner would have to refuse the branch or loop as unknown.
  void add_guard_names(const Statement& stmt) {
    NameSet& out = selection_.relevant_names;
    switch (stmt.kind()) {
      case StmtKind::If: collect_referenced_names(stmt.as<If>().condition, out); break;
      case StmtKind::For: {
        const For& f = stmt.as<For>();
        collect_referenced_names(f.from, out);
        collect_referenced_names(f.to, out);
        collect_referenced_names(f.step, out);
        break;
      }
      case StmtKind::ForIn: collect_referenced_names(stmt.as<ForIn>().iterable, out); break;
      case StmtKind::While: collect_referenced_names(stmt.as<While>().condition, out); break;
      default: break;
    }
  }

  // Every name the relevant names are computed from, transitively. Reaching the whole closure at once rather
  // than one step per pass gives the same least fixpoint in fewer passes.
  void close_over_dependencies() {
    // A copy, because the loop inserts into the set it starts from.
    std::vector<std::string> pending(selection_.relevant_names.begin(), selection_.relevant_names.end());
    while (!pending.empty()) {
      const std::string name = std::move(pending.back());
      pending.pop_back();
      auto it = selection_.dependencies.find(name);
      // `expanded_` lasts across passes, so a later pass expands only names added since. That is
      // enough because the dependency table no longer changes at this point.
      if (it == selection_.dependencies.end() || expanded_.count(name) != 0) continue;
      expanded_.insert(name);
      // The extra one charges for the visit itself, so a name with no sources still uses up
      // budget.
      work_ += it->second.size() + 1;
      for (const std::string& next : it->second)
        if (selection_.relevant_names.insert(next).second) pending.push_back(next);
    }
  }

  void close_over(const FlatNodes& flat) {
    // A guard whose names were added once adds nothing later: the set only grows.
    std::vector<bool> guarded(flat.statements.size(), false);
    // Shared by all passes, so effects already found are not searched for again.
    GrowingEffects effects;
    EffectWalk walk{selection_, &work_, &effects};
    for (;;) {
      // Taken before the dependencies are followed, so growth from either half of the pass brings
      // another one.
      const std::size_t before = selection_.relevant_names.size();
      close_over_dependencies();
      for (std::size_t k = 0; k < flat.statements.size(); ++k) {
        // The work spent on finding mutating functions counts here as well, so the first test can
        // already fail. The names gathered until then are left in place but may lack some;
        // `complete` tells the caller so.
        if (work_ > budget_) {
          selection_.complete = false;
          return;
        }
        if (guarded[k] || !guards_effect(*flat.statements[k], walk)) continue;
        guarded[k] = true;
        add_guard_names(*flat.statements[k]);
      }
      // Nothing grew, so another pass would find the same. Otherwise one is needed: a guard that
      // added c brings in the sources of c, which can make further assignments relevant and so
      // reveal more guards.
      if (selection_.relevant_names.size() == before) return;
    }
  }

  const Program& program_;
  std::uint64_t budget_;
  std::uint64_t work_ = 0;
  NameSet expanded_;  // relevant names whose dependencies were added
  MutableSelection selection_;
};

}  // namespace

MutableSelection build_mutable_selection(const Program& program, std::uint64_t work_budget) {
  return SelectionBuilder(program, work_budget).build();
}

bool call_mutates(const MutableSelection& selection, std::string_view callee_name) {
  if (selection.mutating_functions.count(callee_name) != 0) return true;
  if (is_array_mutator_name(last_segment(callee_name))) return true;
  // Must come before the builtin test, which would take a harmless user function for an unknown
  // name. Names that are neither declared by the script nor listed as pure count as mutating.
  if (selection.function_overloads.count(callee_name) != 0) return false;
  return !is_pure_builtin_call_name(callee_name);
}

// Asks about calls only: a block that merely assigns a relevant name gives false here but true in
// `expression_has_effect`.
bool expression_calls_mutating(const MutableSelection& selection, const Expression& expr) {
  FlatNodes flat;
  flat.add(expr);
  for (const Expression* e : flat.expressions) {
    const Call* call = e->get_if<Call>();
    if (!call) continue;
    const std::optional<std::string> name = callee_name_text(*call->callee);
    if (name && call_mutates(selection, *name)) return true;
  }
  return false;
}

bool expression_has_effect(const MutableSelection& selection, const Expression& expr) {
  // Runs without memo or work count, so the answer is for the selection as it stands now.
  return EffectWalk{selection}.expression(expr);
}

bool statement_has_effect(const MutableSelection& selection, const Statement& stmt) {
  return EffectWalk{selection}.statement(stmt);
}

// Needs no selection. It looks inside function bodies too, whether or not they are called, and a
// request counts once it passes the argument, whatever its value.
bool request_calls_walk_statements(const std::vector<Statement>& statements) {
  FlatNodes flat;
  flat.add(statements);
  for (const Expression* e : flat.expressions) {
    const Call* call = e->get_if<Call>();
    if (!call) continue;
    const std::optional<std::string> name = callee_name_text(*call->callee);
    if (name && is_request_call_name(*name) && has_calc_bars_count(*call, *name)) return true;
  }
  return false;
}

void collect_referenced_names(const Expression& expr, NameSet& out) {
  if (const Identifier* id = expr.get_if<Identifier>()) {
    out.insert(id->name);
    return;
  }
  if (const Path* path = expr.get_if<Path>()) {
    // Only the root is a variable: `a.b.c` adds a. A namespace prefix gets in the same way, but
    // normally has no dependencies and so leads nowhere.
    if (!path->segments.empty()) out.insert(path->segments.front());
    return;
  }
  if (const Block* block = expr.get_if<Block>()) {
    collect_referenced_names_in_statements(block->statements, out);
    return;
  }
  any_flat_subexpression(expr, [&](const Expression& sub) {
    collect_referenced_names(sub, out);
    return false;
  });
}

bool EffectMemo::statement(const Statement& stmt) {
  // Keyed by address, and a false answer is kept for good, unlike in the growing memo above; the
  // selection must therefore be finished before the first question. Computing the answer does not
  // touch this table, so `it` stays valid.
  auto [it, fresh] = statements_.try_emplace(&stmt, false);
  if (fresh) it->second = statement_has_effect(selection_, stmt);
  return it->second;
}

bool EffectMemo::expression(const Expression& expr) {
  auto [it, fresh] = expressions_.try_emplace(&expr, false);
  if (fresh) it->second = expression_has_effect(selection_, expr);
  return it->second;
}

}  // namespace duru
