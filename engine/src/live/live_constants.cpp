// The live declaration table and the constant evaluator over it.
#include "live/live_constants.hpp"

#include <cmath>

#include "live/live_walk.hpp"

namespace duru {
namespace {

// Folds script expressions to finite constants without running the script. A first pass maps each
// declared name to its one value expression, or to null once the name is reassigned, declared
// twice or bound by a loop, tuple or parameter; ConstantEvaluator then reads expressions through
// that table. The table is flat and knows no scopes. It must be complete before anything is
// evaluated, and the Program must outlive it, since it borrows expressions and float literal ids.
// prove_live_constant and prove_live_argument add the range check and the error texts for the
// warm-up.
void mark_unprovable(LiveDeclarationTable& table, const std::string& name) { table.names[name] = nullptr; }

// A second declaration of a name turns its entry into null, even in another function and with the
// same value. An entry that is already null stays null, so it does not matter whether a
// reassignment is recorded before or after the declaration.
void declare(LiveDeclarationTable& table, const std::string& name, const Expression& value) {
  auto [it, inserted] = table.names.try_emplace(name, &value);
  if (!inserted) it->second = nullptr;
}

// One statement list and the lists nested in its statements; block expressions are the caller's.
void record_live_declarations(LiveDeclarationTable& table, const std::vector<Statement>& statements) {
  for (const Statement& statement : statements) {
    switch (statement.kind()) {
      case StmtKind::Assign: {
        const Assign& assign = statement.as<Assign>();
        // Assigning to a field rebinds no name, so the table stays as it is.
        if (assign.target.is_field_path()) break;
        const std::string& name = assign.target.segments.front();
        // One reassignment anywhere rules the name out for the whole program, because the table
        // cannot say which value a given read would see.
        if (assign.reassign)
          mark_unprovable(table, name);
        else
          declare(table, name, assign.value);
        break;
      }
      case StmtKind::TupleAssign:
        for (const std::optional<std::string>& name : statement.as<TupleAssign>().names) {
          // The names share one right-hand side, so there is no single expression to store for
          // each.
          if (name) mark_unprovable(table, *name);
        }
        break;
      case StmtKind::For:
        // The variable changes from pass to pass, so it has no constant value.
        mark_unprovable(table, statement.as<For>().variable);
        record_live_declarations(table, statement.as<For>().body);
        break;
      case StmtKind::ForIn: {
        const ForIn& loop = statement.as<ForIn>();
        mark_unprovable(table, loop.item);
        if (loop.index) mark_unprovable(table, *loop.index);
        record_live_declarations(table, loop.body);
        break;
      }
      case StmtKind::If:
        // Both branches go into the same table, so a name declared in each of them ends up null.
        record_live_declarations(table, statement.as<If>().then_body);
        record_live_declarations(table, statement.as<If>().else_body);
        break;
      case StmtKind::While:
        record_live_declarations(table, statement.as<While>().body);
        break;
      case StmtKind::FunctionDecl:
        // A parameter's value depends on the call. As the table has no scopes, a parameter called
        // len also makes a global len unprovable.
        for (const Parameter& parameter : statement.as<FunctionDecl>().parameters)
          mark_unprovable(table, parameter.name);
        record_live_declarations(table, statement.as<FunctionDecl>().body);
        break;
      default:
        break;
    }
  }
}

// Records the statements of every block expression the walk meets; each block is met once.
class BlockRecorder : public LiveVisitor {
 public:
  explicit BlockRecorder(LiveDeclarationTable& table) : table_(table) {}
  Result<bool> visit(const Expression& expression) override {
    // Meeting each block just once matters: recording it twice would declare its names twice and
    // make them all unprovable.
    if (const auto* block = expression.get_if<Block>()) record_live_declarations(table_, block->statements);
    return true;
  }

 private:
  LiveDeclarationTable& table_;
};

// The finite test is needed because truncating infinity gives infinity, which would pass as whole.
bool is_integral(double x) { return std::isfinite(x) && x == std::trunc(x); }

// Turns an overflow into no constant: 1e308 * 10 is infinite and gives nothing.
std::optional<LiveConstant> finite(double value, bool is_int) {
  if (!std::isfinite(value)) return std::nullopt;
  return LiveConstant{value, is_int};
}

// Gives a value with its int or float type, or nothing as soon as a part it needs cannot be
// folded. The type is carried along because the result of a division depends on it.
class ConstantEvaluator {
 public:
  explicit ConstantEvaluator(const LiveDeclarationTable& table) : table_(table) {}

  std::optional<LiveConstant> eval(const Expression& e, std::uint32_t depth) const {
    // Following a name adds to the depth just as nesting does, so declarations that refer to each
    // other, such as a = b and b = a, end here instead of recursing without end.
    if (depth > kLiveConstantDepth) return std::nullopt;
    switch (e.kind()) {
      case ExprKind::NumberLiteral: {
        const double value = e.as<NumberLiteral>().value;
        // 2 and 2.0 hold the same value, so the id set decides the type; without a set a whole
        // number counts as int.
        const bool is_float = table_.float_literals && table_.float_literals->count(e.id) != 0;
        return finite(value, !is_float && is_integral(value));
      }
      case ExprKind::Identifier: {
        const Expression* declared = table_.find(e.as<Identifier>().name);
        if (!declared) return std::nullopt;
        return eval(*declared, depth + 1);
      }
      case ExprKind::Unary: {
        const Unary& unary = e.as<Unary>();
        if (unary.op != UnaryOp::Neg) return std::nullopt;
        auto operand = eval(*unary.operand, depth + 1);
        if (!operand) return std::nullopt;
        return LiveConstant{-operand->value, operand->is_int};
      }
      case ExprKind::Conditional: {
        const Conditional& conditional = e.as<Conditional>();
        // The condition must be a literal; a name bound to true is not followed. The branch not
        // taken is never looked at, so true ? 5 : close folds to 5.
        const auto* condition = conditional.condition->get_if<BoolLiteral>();
        if (!condition) return std::nullopt;
        return eval(condition->value ? *conditional.then_value : *conditional.else_value, depth + 1);
      }
      case ExprKind::Binary:
        return binary(e.as<Binary>(), depth);
      case ExprKind::Call:
        return call(e.as<Call>(), depth);
      default:
        return std::nullopt;
    }
  }

 private:
  std::optional<LiveConstant> binary(const Binary& b, std::uint32_t depth) const {
    auto left = eval(*b.left, depth + 1);
    if (!left) return std::nullopt;
    auto right = eval(*b.right, depth + 1);
    if (!right) return std::nullopt;
    const bool both_int = left->is_int && right->is_int;
    switch (b.op) {
      case BinaryOp::Add:
        return finite(left->value + right->value, both_int);
      case BinaryOp::Sub:
        return finite(left->value - right->value, both_int);
      case BinaryOp::Mul:
        return finite(left->value * right->value, both_int);
      case BinaryOp::Div:
        if (right->value == 0) return std::nullopt;
        // Up to version 5 two ints divide to an int, cut toward zero: 7 / 2 gives 3 and -7 / 2
        // gives -3. In later versions, or with a float operand, 7 / 2 gives 3.5.
        if (both_int && table_.version <= 5) return finite(std::trunc(left->value / right->value), true);
        return finite(left->value / right->value, false);
      case BinaryOp::Mod:
        if (right->value == 0) return std::nullopt;
        // fmod takes the sign of the left operand, so -7 % 3 gives -1.
        return finite(std::fmod(left->value, right->value), both_int);
      default:
        return std::nullopt;
    }
  }

  std::optional<LiveConstant> argument(const Call& c, std::string_view name, std::uint32_t depth) const {
    const Expression* arg = find_call_argument(c.args, name, 0);
    if (!arg) return std::nullopt;
    return eval(*arg, depth + 1);
  }

  // One argument that cannot be folded fails the whole call, and so does an empty list. The result
  // is int only when every argument is: max(2, 1.5) gives 2 as a float, so dividing it by 4 gives
  // 0.5 in version 5 too, not 0.
  std::optional<LiveConstant> extreme(const Call& c, bool smallest, std::uint32_t depth) const {
    std::optional<LiveConstant> best;
    for (const CallArg& arg : c.args) {
      auto value = eval(*arg.value, depth + 1);
      if (!value) return std::nullopt;
      if (!best) {
        best = value;
        continue;
      }
      const bool replace = smallest ? value->value < best->value : value->value > best->value;
      const bool is_int = best->is_int && value->is_int;
      if (replace) best->value = value->value;
      best->is_int = is_int;
    }
    return best;
  }

  // Apart from min and max, a single argument is read, by its name or as the first one. An input
  // folds to its default; its other arguments, such as minval, are not looked at.
  std::optional<LiveConstant> call(const Call& c, std::uint32_t depth) const {
    const std::optional<std::string> name = live_callee_name(c);
    if (!name) return std::nullopt;
    const std::string& n = *name;
    if (n == "min" || n == "math.min") return extreme(c, true, depth);
    if (n == "max" || n == "math.max") return extreme(c, false, depth);
    std::string_view argument_name;
    if (n == "int" || n == "float")
      argument_name = "x";
    else if (n == "abs" || n == "math.abs" || n == "ceil" || n == "math.ceil" || n == "floor" ||
             n == "math.floor" || n == "sqrt" || n == "math.sqrt")
      argument_name = "number";
    else if (n == "input" || n == "input.int" || n == "input.float")
      argument_name = "defval";
    else
      return std::nullopt;
    auto x = argument(c, argument_name, depth);
    if (!x) return std::nullopt;
    // int cuts toward zero while floor rounds down: int(-2.5) gives -2 and floor(-2.5) gives -3.
    if (n == "int") return finite(std::trunc(x->value), true);
    if (n == "float" || n == "input.float") return LiveConstant{x->value, false};
    if (n == "abs" || n == "math.abs") return LiveConstant{std::fabs(x->value), x->is_int};
    if (n == "ceil" || n == "math.ceil") return finite(std::ceil(x->value), true);
    if (n == "floor" || n == "math.floor") return finite(std::floor(x->value), true);
    // The root of a negative number is NaN, which finite turns into no constant.
    if (n == "sqrt" || n == "math.sqrt") return finite(std::sqrt(x->value), false);
    if (n == "input.int") return LiveConstant{x->value, true};
    return x;  // input: the default's own type
  }

  const LiveDeclarationTable& table_;
};

}  // namespace

// An unknown name and one marked unprovable both give null, so a caller cannot tell them apart.
const Expression* LiveDeclarationTable::find(std::string_view name) const {
  auto it = names.find(name);
  return it == names.end() ? nullptr : it->second;
}

LiveDeclarationTable collect_live_declarations(const Program& program) {
  LiveDeclarationTable table;
  table.float_literals = &program.float_literal_ids;
  table.version = program.effective_version();
  record_live_declarations(table, program.statements);
  // The statement lists do not reach into block expressions, so the walk adds those. A block may
  // redeclare a name recorded above and make it null, so no entry is final before the walk ends.
  BlockRecorder recorder(table);
  // The recorder never fails.
  (void)live_walk_program(program, recorder);
  return table;
}

std::optional<LiveConstant> eval_live_constant(const LiveDeclarationTable& table, const Expression& expression,
                                               std::uint32_t depth) {
  return ConstantEvaluator(table).eval(expression, depth);
}

Result<std::uint64_t> prove_live_constant(const LiveDeclarationTable& table, const Expression& expression,
                                          std::string_view label, bool zero_allowed) {
  const std::optional<LiveConstant> constant = eval_live_constant(table, expression, 0);
  if (!constant) {
    return EngineError("live warmup cannot prove a finite constant " + std::string(label) +
                       " (dynamic, mutable, ambiguous or unbounded history)");
  }
  const double low = zero_allowed ? 0 : 1;
  // The int flag is not consulted, only the value: 14 and 14.0 pass, while 14.5 and 5001 fail, and
  // 0 passes only when zero_allowed is set.
  if (!is_integral(constant->value) || constant->value < low || constant->value > 5000) {
    return EngineError("live warmup " + std::string(label) + " must be a finite integer " +
                       (zero_allowed ? "0" : "1") + "..=5000");
  }
  // The range check above makes this cast exact, as the value is whole and between 0 and 5000.
  return static_cast<std::uint64_t>(constant->value);
}

Result<std::uint64_t> prove_live_argument(const Call& call, std::string_view callee,
                                          const LiveDeclarationTable& table, std::string_view name,
                                          std::size_t position, bool zero_allowed) {
  const Expression* argument = find_call_argument(call.args, name, position);
  // A missing argument gets its own message, apart from one that is present but cannot be proven;
  // no default is assumed for it.
  if (!argument) return EngineError("live warmup " + std::string(callee) + " missing " + std::string(name));
  return prove_live_constant(table, *argument, std::string(callee) + " " + std::string(name), zero_allowed);
}

}  // namespace duru
