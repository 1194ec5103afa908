// Requested-context statements.
#include "requests/requested_statements.hpp"

#include <cstdint>
#include <span>

#include "analysis/program_walkers.hpp"
#include "builtins/core/builtin_call.hpp"
#include "interpreter/static_typing.hpp"
#include "interpreter/type_names.hpp"
#include "requests/pivot_requests.hpp"
#include "requests/requested_bar_evaluator.hpp"
#include "requests/requested_budget.hpp"
#include "requests/requested_call.hpp"
#include "requests/requested_constants.hpp"
#include "requests/requested_scalar_state.hpp"
#include "requests/script_global_dependency.hpp"
#include "values/value_text.hpp"

namespace duru {

namespace {

// The bounds of a signed 64-bit integer as doubles: [-2^63, 2^63).
constexpr double kInt64Low = -9223372036854775808.0;
// Excluded from the range: the largest signed 64-bit integer, 2^63 - 1, has no exact double and
// rounds up to this value, so a test against it must be a strict less-than.
constexpr double kInt64High = 9223372036854775808.0;

// The setting in which one statement is evaluated. It owns nothing: the scope belongs to the
// caller, and the const methods still write to it through the reference, which is how a name bound
// by one statement reaches the next. A method ends in one of three ways: an error, an empty
// optional (not handled), or a column with one value per requested bar.
struct Statements {
  Engine& engine;
  const RequestedSeries& context;
  RequestedScope& scope;
  unsigned depth;

  std::size_t bars() const { return context.bars.size(); }
  Column na_column() const { return Column(bars(), Value::na()); }
  RequestedOutcome eval(const Expression& e) const {
    return eval_requested_expression(engine, e, context, scope, depth);
  }

  RequestedOutcome assign(const Assign& a) const;
  RequestedOutcome tuple_assign(const TupleAssign& t) const;
  RequestedOutcome if_statement(const If& s) const;
  RequestedOutcome runtime_error_guard(const Expression& condition, const Call& stop) const;
  RequestedOutcome for_statement(const For& f) const;
  Result<std::optional<std::int64_t>> loop_bound(const Expression& e) const;
};

// `if c` followed by runtime.error(message) alone, without else: the call, else null.
const Call* guarded_runtime_error(const If& s) {
  // A second statement in the body or any else branch rules the pattern out, since the guard
  // evaluates nothing but the condition and the message.
  if (!s.else_body.empty() || s.then_body.size() != 1) return nullptr;
  const ExprStmt* only = s.then_body.front().get_if<ExprStmt>();
  const Call* call = only ? only->expression.get_if<Call>() : nullptr;
  // Comparing optionals lets a callee without a plain name count as unequal, with no separate
  // test.
  return call && callee_name_text(*call->callee) == std::optional<std::string>("runtime.error") ? call : nullptr;
}

// A loop's passes: the loop variable from `from` to `to` by `step` (negative when descending).
struct RequestedLoop {
  // The sign of `step` must agree with `descending`, and `step` must not be 0, or the loop would
  // move away from its bound or stand still; for_statement sees to both.
  const Statements& in;
  const For& statement;
  std::int64_t from = 0;
  std::int64_t to = 0;
  std::int64_t step = 1;
  bool descending = false;
};

// The body's column of the last pass, an na column when none ran.
RequestedOutcome exec_requested_for(const RequestedLoop& loop) {
  const Statements& in = loop.in;
  Column result = in.na_column();
  std::int64_t i = loop.from;
  std::uint64_t passes = 0;
  while (loop.descending ? i >= loop.to : i <= loop.to) {
    // `passes` counts completed passes, so exactly the limit may run and the error comes only when
    // one more is due. From 1 to 10 by 4 the passes are 1, 5 and 9; from 10 to 1 they are 10, 6
    // and 2.
    if (passes >= kRequestedLoopIterationLimit) return EngineError("for loop exceeded iteration limit");
    // Charged before the loop variable's column is built, one value per bar and pass: 50 passes
    // over 1,000 bars cost 50,000 values, apart from what the body itself builds.
    DURU_TRY(charge_requested_values(in.engine, in.bars()));
    // The variable is bound afresh from `i` on each pass, so an assignment to it in the body
    // changes neither the count nor the next pass.
    in.scope.insert_or_assign(loop.statement.variable, Column(in.bars(), Value::number(static_cast<double>(i))));
    // The body writes straight into the shared scope, so a name it assigns is read by the next
    // pass and stays bound after the loop.
    DURU_REQUESTED_TRY(result, eval_requested_block(in.engine, loop.statement.body, in.context, in.scope, in.depth));
    if (loop.statement.first_round_only) break;
    // A sum past the signed 64-bit range ends the loop normally, as the next value would lie
    // beyond any bound; plain signed addition would be undefined there.
    if (__builtin_add_overflow(i, loop.step, &i)) break;
    ++passes;
  }
  return std::optional<Column>(std::move(result));
}

RequestedOutcome Statements::assign(const Assign& a) const {
  // Declarations that persist from bar to bar and writes to a field are turned away before the
  // type or the scope is touched.
  if (a.is_var || a.is_varip || a.target.is_field_path()) return not_handled();
  const std::string& name = a.target.segments.front();
  record_requested_local_type(engine, name, a.declared_type, a.value);
  Column column;
  auto bound = scope.find(name);
  // Only a name already bound takes the bar-by-bar path; a first assignment has no old column to
  // offer as the current value.
  if (bound != scope.end() && mentions_identifier(a.value, name)) {
    // The value reads the name's own earlier results: computed bar by bar, the name reading the new values
    // at earlier bars and its old column at the current one.
    DURU_TRY(charge_requested_values(engine, bars()));
    // A copy, so the old values stay fixed during the walk whatever happens to the scope entry.
    const Column previous = bound->second;
    column = na_column();
    for (std::size_t i = 0; i < bars(); ++i) {
      // With `s = 0.0` and then `s := nz(s[1]) + x`, x being 1, 2, 3, bar 1 reads the 1 just
      // stored at bar 0 and the column becomes 1, 3, 6. Evaluated as a whole column, `s[1]` would
      // read the old zeros and give 1, 2, 3. This needs the bars in ascending order, each stored
      // before the next is computed.
      const SelfReference self{name, i, previous, column};
      DURU_TRY_ASSIGN(std::optional<Value> value,
                      eval_requested_at_bar(engine, a.value, i, self, context, scope, depth));
      // One bar that cannot be evaluated gives up the whole assignment; the new column is dropped
      // and the name is not rebound to it.
      if (!value) return not_handled();
      column[i] = std::move(*value);
    }
  } else {
    DURU_REQUESTED_TRY(column, eval(a.value));
  }
  // The scope takes a copy because the column is also the statement's value, which a block ending
  // in an assignment returns.
  scope.insert_or_assign(name, column);
  return std::optional<Column>(std::move(column));
}

RequestedOutcome Statements::tuple_assign(const TupleAssign& t) const {
  if (t.is_var || t.is_varip) return not_handled();
  Column values;
  // The value is one column whose entries are tuples, turned here into one column per name:
  // entries (1, 2), (3, 4), na for names a and b give a = 1, 3, na and b = 2, 4, na.
  DURU_REQUESTED_TRY(values, eval(t.value));
  const std::size_t width = t.names.size();
  std::vector<Column> columns(width);
  for (Column& c : columns) c.reserve(values.size());
  for (const Value& v : values) {
    if (v.is_na()) {
      for (Column& c : columns) c.push_back(Value::na());
      continue;
    }
    // A tuple wider than the list of names is accepted and its surplus items are ignored; a
    // narrower one leaves a name without a value and is not handled.
    if (!v.is(ValueKind::Tuple) || v.tuple_items().size() < width) return not_handled();
    for (std::size_t k = 0; k < width; ++k) columns[k].push_back(v.tuple_items()[k]);
  }
  // Names are bound only after every bar has been split, so a bad tuple at a late bar leaves none
  // of them half assigned. An entry without a name is split like the others and then dropped.
  for (std::size_t k = 0; k < width; ++k)
    if (t.names[k]) scope.insert_or_assign(*t.names[k], std::move(columns[k]));
  return std::optional<Column>(na_column());
}

RequestedOutcome Statements::if_statement(const If& s) const {
  // Tested before anything is evaluated: both branches are computed over all bars, whereas
  // persistent state must advance only on the bars where its branch is taken.
  for (const std::vector<Statement>* branch : {&s.then_body, &s.else_body})
    for (const Statement& statement : *branch)
      if (requested_visit_statement(engine, 0, statement)) return not_handled();
  if (engine.pivot_bearing) {
    // Names bound in the scope count as locals, so that reading them in a branch is not taken for
    // a reference to a script global.
    NameSet locals;
    for (const auto& [name, column] : scope) locals.insert(name);
    if (stmts_reference_script_globals(engine, s.then_body, locals, false) ||
        stmts_reference_script_globals(engine, s.else_body, locals, false))
      return EngineError("conditional requested pivot calls are unsupported; eager branch evaluation is forbidden");
    // Must come before the general path, which evaluates both branches whatever the condition says
    // and would reach the error call even if no bar satisfies it.
    if (const Call* stop = guarded_runtime_error(s)) return runtime_error_guard(s.condition, *stop);
  }
  // The chart runs a branch only where its condition holds; a builtin there that keeps state sees those bars
  // alone, which a branch computed over every bar cannot give.
  if (reaches_bar_state(engine, s.then_body) || reaches_bar_state(engine, s.else_body)) return not_handled();
  Column condition;
  DURU_REQUESTED_TRY(condition, eval(s.condition));
  // Both branches run over all bars, each in its own copy of the environment; each name then takes every
  // bar from the side the condition picks there.
  std::uint64_t copied = 0;
  // Paid before copying, once for each branch: a scope of three columns with 1,000 bars each costs
  // 6,000 values.
  for (const auto& [name, column] : scope) copied += column.size();
  DURU_TRY(charge_requested_values(engine, 2 * copied));
  RequestedScope then_scope = scope;
  Column then_value;
  DURU_REQUESTED_TRY(then_value, eval_requested_block(engine, s.then_body, context, then_scope, depth));
  RequestedScope else_scope = scope;
  Column else_value;
  DURU_REQUESTED_TRY(else_value, eval_requested_block(engine, s.else_body, context, else_scope, depth));

  // The union of both sides, so a name first bound in just one branch is merged too.
  NameSet names;
  for (const RequestedScope* side : {&then_scope, &else_scope})
    for (const auto& [name, column] : *side) names.insert(name);
  // One merged column for each name and one for the value of the `if` itself: four names over
  // 1,000 bars cost 5,000 values.
  DURU_TRY(charge_requested_values(engine, (names.size() + 1) * bars()));
  const Column absent = na_column();
  // A name bound in just one branch and unknown before the `if` reads as na on the other side:
  // with the condition true, false and `y = 5` in the then branch, y becomes 5, na.
  auto side_column = [&](const RequestedScope& side, const std::string& name) -> const Column& {
    if (auto found = side.find(name); found != side.end()) return found->second;
    if (auto found = scope.find(name); found != scope.end()) return found->second;
    return absent;
  };
  for (const std::string& name : names) {
    // The merged column must be complete before the scope is written, because side_column may
    // return a reference into that same scope.
    Column merged = select_values_by_condition(condition, side_column(then_scope, name), side_column(else_scope, name));
    scope.insert_or_assign(name, std::move(merged));
  }
  // The `if` has a value as well, picked bar by bar from the two blocks; a missing else is an
  // empty block, whose column is all na.
  return std::optional<Column>(select_values_by_condition(condition, then_value, else_value));
}

// A guarded runtime error fails the request at the first requested bar whose condition holds, with that bar's
// message; no such bar: an na column, the message never evaluated.
RequestedOutcome Statements::runtime_error_guard(const Expression& condition, const Call& stop) const {
  // The condition is computed over every bar before the search for the first hit. Conditions
  // false, false, true fail with "requested bar 2: " and the message, bars being counted from 0.
  DURU_TRY_ASSIGN(const Column holds, eval_pivot_operand(engine, condition, context, scope, depth));
  std::size_t bar = 0;
  while (bar < holds.size() && !selects(holds[bar])) ++bar;
  if (bar == holds.size()) return std::optional<Column>(na_column());
  const Expression* message = positional_arg(stop.args, 0);
  // Reached only once some bar satisfies the condition, so a call without a message does no harm
  // while the guard stays quiet.
  if (!message) return EngineError("runtime.error requires message");
  // The message is evaluated as a column over all bars, though only the entry of the failing bar
  // is turned into text.
  DURU_TRY_ASSIGN(const Column texts, eval_pivot_operand(engine, *message, context, scope, depth));
  DURU_TRY_ASSIGN(const std::string text, value_to_string(texts[bar]));
  return EngineError("requested bar " + std::to_string(bar) + ": " + text);
}

// A loop bound or step: one number over all bars, within the signed 64-bit range, truncated toward zero.
Result<std::optional<std::int64_t>> Statements::loop_bound(const Expression& e) const {
  DURU_TRY_ASSIGN(std::optional<double> number, requested_constant_number(engine, e, context, scope, depth));
  // Written as a negated range test so that NaN, for which both comparisons are false, is turned
  // away as well; converting it or an out-of-range double to an integer would be undefined.
  if (!number || !(*number >= kInt64Low && *number < kInt64High)) return std::optional<std::int64_t>();
  // 2.9 becomes 2 and -2.9 becomes -2.
  return std::optional<std::int64_t>(static_cast<std::int64_t>(*number));
}

RequestedOutcome Statements::for_statement(const For& f) const {
  // Loops of Duru 6 scripts re-read their end bound on every pass; that has no requested form.
  const auto own = engine.program.library_expression_versions.find(f.to.id);
  // The version recorded for the end bound's own expression wins over the program's, so a loop
  // that came from a library follows the library's rules. When neither is known, the loop is
  // evaluated like one of version 5 or earlier.
  const std::optional<unsigned> version = own != engine.program.library_expression_versions.end()
                                              ? std::optional<unsigned>(own->second)
                                              : engine.program.version ? std::optional<unsigned>(*engine.program.version)
                                                                       : std::nullopt;
  if (version && *version > 5) return not_handled();
  // The chart runs a var body called in the loop once per pass, so its state advances several times a bar;
  // here each pass would compute it afresh over every bar.
  for (const Statement& statement : f.body)
    if (requested_visit_statement(engine, 0, statement)) return not_handled();
  std::int64_t from = 0, to = 0, step = 0;
  // The bounds and the step are read once, before the loop variable hides an outer name: in `for i
  // = 0 to i` the end is the outer `i`.
  DURU_REQUESTED_TRY(from, loop_bound(f.from));
  DURU_REQUESTED_TRY(to, loop_bound(f.to));
  DURU_REQUESTED_TRY(step, loop_bound(f.step));
  // The test sees the truncated step, so 0.5 has become 0 and fails, as does any negative step.
  if (step < 1) return EngineError("for loop step must be positive");
  // The direction comes from the bounds alone and the sign of the step follows it. Equal bounds
  // count as ascending and give one pass. Negating is free of overflow because the step is at
  // least 1.
  const bool descending = to < from;
  const RequestedLoop loop{*this, f, from, to, descending ? -step : step, descending};

  // The loop variable is local to the loop, so an outer column of the same name is set aside and
  // put back afterwards.
  std::optional<Column> saved;
  if (auto bound = scope.find(f.variable); bound != scope.end()) {
    saved = std::move(bound->second);
    scope.erase(bound);
  }
  // Held rather than returned at once, so that the outer name is restored, or the loop variable
  // removed, also when the loop fails or is not handled.
  RequestedOutcome outcome = exec_requested_for(loop);
  if (saved)
    scope.insert_or_assign(f.variable, std::move(*saved));
  else
    scope.erase(f.variable);
  return outcome;
}

// Whether the expression reads the name at an earlier bar: under a history reference.
bool reads_history_of(const Expression& e, std::string_view name) {
  // The whole base counts, so `(a + x)[1]` reads the past of x. The offset is not looked at: even
  // `x[0]` counts. A name used only in the offset, as n in `x[n]`, is not a history read by this
  // test.
  if (const Index* index = e.get_if<Index>(); index && mentions_identifier(*index->base, name)) return true;
  // Inside a block any mention counts, with or without an index; this may answer yes needlessly
  // but misses no read there.
  if (e.is<Block>()) return mentions_identifier(e, name);
  return any_flat_subexpression(e, [&](const Expression& sub) { return reads_history_of(sub, name); });
}

// An assignment that reads its own target at earlier bars: the target's name, else null.
const std::string* history_self_reference(const Statement& s) {
  const Assign* a = s.get_if<Assign>();
  // The pointer returned below leads into the statement, which must outlive its use.
  if (!a || a->target.is_field_path()) return nullptr;
  const std::string& name = a->target.segments.front();
  return reads_history_of(a->value, name) ? &name : nullptr;
}

// Declared ahead because this function and statement_writes_name call each other for nested
// bodies.
bool writes_name(std::span<const Statement> statements, std::string_view name);

bool statement_writes_name(const Statement& s, std::string_view name) {
  switch (s.kind()) {
    // Only the first segment is compared, so a write to the field `a.b` counts as a write to `a`.
    case StmtKind::Assign: return s.as<Assign>().target.segments.front() == name;
    case StmtKind::TupleAssign:
      for (const std::optional<std::string>& n : s.as<TupleAssign>().names)
        if (n && *n == name) return true;
      return false;
    case StmtKind::If: return writes_name(s.as<If>().then_body, name) || writes_name(s.as<If>().else_body, name);
    case StmtKind::For: return s.as<For>().variable == name || writes_name(s.as<For>().body, name);
    case StmtKind::ForIn: return writes_name(s.as<ForIn>().body, name);
    case StmtKind::While: return writes_name(s.as<While>().body, name);
    default: return false;
  }
}

bool writes_name(std::span<const Statement> statements, std::string_view name) {
  for (const Statement& s : statements)
    if (statement_writes_name(s, name)) return true;
  return false;
}

// The names the statements assign, nested bodies and loop variables included.
void collect_written_names(std::span<const Statement> statements, NameSet& names) {
  // Names are added to what the set already holds, which lets the caller gather them over several
  // statements.
  for (const Statement& s : statements) {
    switch (s.kind()) {
      case StmtKind::Assign: names.insert(s.as<Assign>().target.segments.front()); break;
      case StmtKind::TupleAssign:
        for (const std::optional<std::string>& n : s.as<TupleAssign>().names)
          if (n) names.insert(*n);
        break;
      case StmtKind::If:
        collect_written_names(s.as<If>().then_body, names);
        collect_written_names(s.as<If>().else_body, names);
        break;
      case StmtKind::For:
        names.insert(s.as<For>().variable);
        collect_written_names(s.as<For>().body, names);
        break;
      case StmtKind::ForIn: collect_written_names(s.as<ForIn>().body, names); break;
      case StmtKind::While: collect_written_names(s.as<While>().body, names); break;
      default: break;
    }
  }
}

bool statements_read_history_of(std::span<const Statement> statements, std::string_view name);

// Whether the statement reads the name at an earlier bar anywhere, its nested bodies included.
bool statement_reads_history_of(const Statement& s, std::string_view name) {
  // Conditions, loop bounds and iterables are searched along with the bodies, because they too are
  // evaluated on columns as they stand at that point.
  switch (s.kind()) {
    case StmtKind::Assign: return reads_history_of(s.as<Assign>().value, name);
    case StmtKind::TupleAssign: return reads_history_of(s.as<TupleAssign>().value, name);
    case StmtKind::If: {
      const If& i = s.as<If>();
      return reads_history_of(i.condition, name) || statements_read_history_of(i.then_body, name) ||
             statements_read_history_of(i.else_body, name);
    }
    case StmtKind::For: {
      const For& f = s.as<For>();
      return reads_history_of(f.from, name) || reads_history_of(f.to, name) || reads_history_of(f.step, name) ||
             statements_read_history_of(f.body, name);
    }
    case StmtKind::ForIn:
      return reads_history_of(s.as<ForIn>().iterable, name) || statements_read_history_of(s.as<ForIn>().body, name);
    case StmtKind::While:
      return reads_history_of(s.as<While>().condition, name) || statements_read_history_of(s.as<While>().body, name);
    case StmtKind::ExprStmt: return reads_history_of(s.as<ExprStmt>().expression, name);
    default: return false;
  }
}

bool statements_read_history_of(std::span<const Statement> statements, std::string_view name) {
  for (const Statement& s : statements)
    if (statement_reads_history_of(s, name)) return true;
  return false;
}

// Whether a history self-reference stands anywhere in the nested bodies.
bool nested_history_self_reference(std::span<const Statement> statements) {
  for (const Statement& s : statements) {
    // The statements passed in are tested themselves, not just their bodies; a caller holding one
    // compound statement passes it as a span of one.
    if (history_self_reference(s)) return true;
    if (const If* i = s.get_if<If>();
        i && (nested_history_self_reference(i->then_body) || nested_history_self_reference(i->else_body)))
      return true;
    if (const For* f = s.get_if<For>(); f && nested_history_self_reference(f->body)) return true;
    if (const ForIn* f = s.get_if<ForIn>(); f && nested_history_self_reference(f->body)) return true;
    if (const While* w = s.get_if<While>(); w && nested_history_self_reference(w->body)) return true;
  }
  return false;
}

// Builtins whose value at a bar depends on that bar alone.
bool is_per_bar_builtin(std::string_view name) {
  static constexpr std::string_view kNames[] = {
      "na",   "nz",   "abs",    "math.abs", "log",  "math.log", "round", "math.round", "math.round_to_mintick",
      "int",  "float", "bool",  "tostring", "year", "month",    "dayofmonth", "dayofweek", "hour", "minute",
      "second", "weekofyear", "input", "input.source"};
  // A builtin accepted neither here nor by the list is taken to keep state, so one left out merely
  // makes the request not handled, while one wrongly added would be computed over bars its branch
  // does not run on.
  if (name.starts_with("array.") || name.starts_with("str.")) return true;
  for (std::string_view n : kNames)
    if (n == name) return true;
  return false;
}

// Searches for a call that may keep state from bar to bar, following user functions into their
// bodies. It leans towards yes: whatever it cannot name, recognise or finish counts as state. A
// history reference such as `close[1]` does not count by itself; only the calls inside it do.
struct BarStateWalk {
  Engine& engine;
  PersistentStateWalk steps;

  // Running out of depth or steps answers "reaches state", which also ends the walk through a
  // recursive function. The step count runs on through the whole walk, while the depth belongs to
  // the current path.
  bool exhausted(unsigned depth) { return depth > kRequestedDepthLimit || ++steps.steps > kPersistentWalkStepLimit; }

  bool expression(const Expression& e, unsigned depth) {
    if (exhausted(depth)) return true;
    if (const Call* call = e.get_if<Call>()) {
      const std::optional<std::string> name = callee_name_text(*call->callee);
      if (!name) return true;
      // User functions are looked up before the builtin list, so one that shares a builtin's name
      // is judged by its body. Each definition under the name is searched, as the walk does not
      // work out which one the call picks.
      if (const auto found = engine.user_function_table.find(*name); found != engine.user_function_table.end()) {
        for (const FunctionDecl* definition : found->second) {
          if (statements(definition->body, depth + 1)) return true;
          // Defaults count even if the call passes that argument.
          for (const Parameter& parameter : definition->parameters)
            if (parameter.default_value && expression(*parameter.default_value, depth + 1)) return true;
        }
      } else if (!is_per_bar_builtin(*name)) {
        return true;
      }
      // Arguments are searched whatever the callee is: `nz(f(x))` depends on f although `nz`
      // itself is a per-bar builtin.
      for (const CallArg& arg : call->args)
        if (expression(*arg.value, depth + 1)) return true;
      return false;
    }
    if (const Block* block = e.get_if<Block>()) return statements(block->statements, depth + 1);
    for (const Expression* sub : collect_subexpressions(e))
      if (expression(*sub, depth + 1)) return true;
    return false;
  }

  bool statements(std::span<const Statement> list, unsigned depth) {
    for (const Statement& s : list)
      if (statement(s, depth)) return true;
    return false;
  }

  bool statement(const Statement& s, unsigned depth) {
    switch (s.kind()) {
      case StmtKind::Assign: return expression(s.as<Assign>().value, depth);
      case StmtKind::TupleAssign: return expression(s.as<TupleAssign>().value, depth);
      case StmtKind::If: {
        const If& i = s.as<If>();
        return expression(i.condition, depth) || statements(i.then_body, depth) || statements(i.else_body, depth);
      }
      case StmtKind::For: {
        const For& f = s.as<For>();
        return expression(f.from, depth) || expression(f.to, depth) || expression(f.step, depth) ||
               statements(f.body, depth);
      }
      case StmtKind::ForIn: return expression(s.as<ForIn>().iterable, depth) || statements(s.as<ForIn>().body, depth);
      case StmtKind::While: return expression(s.as<While>().condition, depth) || statements(s.as<While>().body, depth);
      case StmtKind::ExprStmt: return expression(s.as<ExprStmt>().expression, depth);
      default: return false;
    }
  }
};

// The one walk is handed through all the statements, so its limits apply to their sum and not to
// each statement anew.
bool visit_statements(Engine& engine, unsigned depth, const std::vector<Statement>& statements,
                      PersistentStateWalk& walk) {
  for (const Statement& s : statements)
    if (requested_visit_statement(engine, depth, s, walk)) return true;
  return false;
}

}  // namespace

// Every query starts a fresh walk with its step count at 0, so an earlier query cannot exhaust a
// later one.
bool reaches_bar_state(Engine& engine, std::span<const Statement> statements) {
  return BarStateWalk{engine, {}}.statements(statements, 0);
}

bool reaches_bar_state(Engine& engine, const Expression& expression) {
  return BarStateWalk{engine, {}}.expression(expression, 0);
}

// Guards the column-at-a-time method: the chart finishes all statements of a bar before the next
// bar, so `s[1]` there is the final s of the bar before, while here a statement sees columns as
// earlier statements left them. True means the two agree for the history reads found; the first
// loop checks names that read their own past, the second reads of other names.
bool self_references_read_final_values(const std::vector<Statement>& body) {
  for (std::size_t k = 0; k < body.size(); ++k) {
    if (const std::string* name = history_self_reference(body[k])) {
      // Take `s = 0.0`, `s := nz(s[1]) + x`, `s := s * 2` with x = 1, 1. On the chart s ends at 2,
      // then 6, since bar 1 reads 2. By columns the second statement gives 1, 2 and the third 2,
      // 4. Any later write to the name therefore refuses the body.
      if (writes_name(std::span<const Statement>(body).subspan(k + 1), *name)) return false;
      continue;
    }
    // A self-reference inside a branch or loop is refused outright: the column it reads holds that
    // branch's values alone, whereas the past value may have come from the other side or from a
    // later pass.
    if (!body[k].is<Assign>() && nested_history_self_reference(std::span<const Statement>(body).subspan(k, 1)))
      return false;
  }
  // A read of another name's past sees the column that name has at that point; it is the name's past only
  // when nothing writes the name afterwards, neither a later statement nor the compound statement that reads.
  NameSet written;
  // Going backwards, `written` holds the names assigned after statement k. For `b = a[1]` followed
  // by `a := a + 1`, it holds a when the first statement is reached, and the body is refused.
  for (std::size_t k = body.size(); k-- > 0;) {
    if (!body[k].is<Assign>()) collect_written_names(std::span<const Statement>(body).subspan(k, 1), written);
    for (const std::string& name : written)
      if (statement_reads_history_of(body[k], name)) return false;
    // A plain assignment adds its target only after its own test, because reading its own past was
    // already judged by the first loop.
    if (body[k].is<Assign>()) collect_written_names(std::span<const Statement>(body).subspan(k, 1), written);
  }
  return true;
}

void record_requested_local_type(Engine& engine, const std::string& name,
                                 const std::optional<std::string>& declared_type, const Expression& value) {
  TypeName type;
  // A declared type goes before an inferred one; if it normalizes to nothing, inference still gets
  // its turn.
  if (declared_type) {
    std::string normalized = normalize_type_name(*declared_type);
    if (!normalized.empty()) type = std::move(normalized);
  }
  if (!type) type = infer_expression_type(engine, value, TypeScope{}, 0);
  // With no known type or no open type scope nothing is recorded, and an existing entry for the
  // name stays as it is.
  if (type && !engine.type_scope_stack.empty()) engine.type_scope_stack.back().insert_or_assign(name, *type);
}

RequestedOutcome eval_requested_statement(Engine& engine, const Statement& statement,
                                          const RequestedSeries& context, RequestedScope& scope, unsigned depth) {
  const Statements in{engine, context, scope, depth};
  switch (statement.kind()) {
    case StmtKind::Assign: return in.assign(statement.as<Assign>());
    case StmtKind::TupleAssign: return in.tuple_assign(statement.as<TupleAssign>());
    case StmtKind::If: return in.if_statement(statement.as<If>());
    case StmtKind::For: return in.for_statement(statement.as<For>());
    case StmtKind::ExprStmt: return in.eval(statement.as<ExprStmt>().expression);
    // Statement kinds without a case, ForIn and While among them, are not handled, so a body
    // containing one gets no requested column by this route.
    default: return not_handled();
  }
}

RequestedOutcome eval_requested_block(Engine& engine, const std::vector<Statement>& statements,
                                      const RequestedSeries& context, RequestedScope& scope, unsigned depth) {
  // This na column is the value of an empty block; otherwise each statement replaces it and the
  // last one decides. The statements must run in order, since each reads the names bound by those
  // before it.
  Column value(context.bars.size(), Value::na());
  for (const Statement& statement : statements) {
    DURU_REQUESTED_TRY(value, eval_requested_statement(engine, statement, context, scope, depth));
  }
  return std::optional<Column>(std::move(value));
}

bool requested_visit_statement(Engine& engine, unsigned depth, const Statement& statement) {
  // A new walk for this statement; code that checks several statements under one limit calls the
  // other overload with a shared walk.
  PersistentStateWalk walk;
  return requested_visit_statement(engine, depth, statement, walk);
}

// Finds persistent state in the statement's own expressions and nested bodies. It differs from
// reaches_bar_state in leaving the judgement of each expression to expr_reaches_persistent_state,
// and if_statement needs both answers to be no before it evaluates its branches.
bool requested_visit_statement(Engine& engine, unsigned depth, const Statement& s, PersistentStateWalk& walk) {
  auto reaches = [&](const Expression& e) { return expr_reaches_persistent_state(engine, e, depth, walk); };
  switch (s.kind()) {
    case StmtKind::Assign: return reaches(s.as<Assign>().value);
    case StmtKind::TupleAssign: return reaches(s.as<TupleAssign>().value);
    case StmtKind::If: {
      const If& i = s.as<If>();
      return reaches(i.condition) || visit_statements(engine, depth, i.then_body, walk) ||
             visit_statements(engine, depth, i.else_body, walk);
    }
    case StmtKind::For: {
      const For& f = s.as<For>();
      return reaches(f.from) || reaches(f.to) || reaches(f.step) || visit_statements(engine, depth, f.body, walk);
    }
    case StmtKind::ForIn: {
      const ForIn& f = s.as<ForIn>();
      return reaches(f.iterable) || visit_statements(engine, depth, f.body, walk);
    }
    case StmtKind::While: {
      const While& w = s.as<While>();
      return reaches(w.condition) || visit_statements(engine, depth, w.body, walk);
    }
    case StmtKind::ExprStmt: return reaches(s.as<ExprStmt>().expression);
    default: return false;
  }
}

}  // namespace duru
