// Compiling loop bodies and running their passes.
#include "interpreter/compiled_loop_body.hpp"

#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "interpreter/builtin_names.hpp"
#include "interpreter/counted_passes.hpp"
#include "interpreter/declarations.hpp"
#include "interpreter/operators.hpp"
#include "interpreter/tree_walk.hpp"
#include "values/array_value.hpp"
#include "values/coercions.hpp"
#include "values/text_length.hpp"

namespace duru {

namespace {

// Deeper expressions keep their lower part in the tree walk, which has its own bound.
constexpr int kMaxCompiledDepth = 64;

// The positional arguments of a call with exactly `count` arguments, none named.
bool positional_arguments(const Call& c, std::size_t count) {
  if (c.args.size() != count) return false;
  for (const CallArg& a : c.args)
    if (a.is_named()) return false;
  return true;
}

class BodyCompiler {
 public:
  BodyCompiler(const Engine& e, CompiledLoopBody& out) : e_(e), out_(out) {}

  // False when the body's names do not fit the table.
  bool compile_statement(const Statement& s) {
    CompiledStatement cs;
    cs.source = &s;
    if (const auto* a = s.get_if<Assign>(); a && a->reassign && !a->is_var && !a->target.is_field_path()) {
      const NameId plain =
          a->value.id < e_.nodes.assign_targets.size() ? e_.nodes.assign_targets[a->value.id] : kNoName;
      if (plain != kNoName) {
        const auto target = name_index(plain);
        if (!target) return false;
        cs.kind = CompiledStatement::Kind::Reassign;
        cs.target = *target;
        cs.value = compile_expression(a->value, 0);
        forget_arithmetic_reading(*target);
      }
    } else if (const auto* x = s.get_if<ExprStmt>(); x && x->expression.is<Call>()) {
      // Order statements go to the strategy emulator before anything else; they are never compiled calls.
      const std::uint32_t node = compile_expression(x->expression, 0);
      if (out_.nodes[node].kind == CompiledNode::Kind::Call) {
        cs.kind = CompiledStatement::Kind::Call;
        cs.value = node;
      }
    }
    if (cs.kind == CompiledStatement::Kind::Tree) shared_.clear();
    if (failed_) return false;
    out_.statements.push_back(cs);
    return true;
  }

  // The node of a value outside the statements; false when its names do not fit the table. It is worked
  // out between passes, so it shares no arithmetic with them.
  bool compile_value(const Expression& x, std::uint32_t& node) {
    shared_.clear();
    sharing_ = false;
    node = compile_expression(x, 0);
    return !failed_;
  }

 private:
  bool recorded(ExprId id) const { return id >= e_.node_flags.size() || e_.node_flags[id]; }

  std::optional<std::uint16_t> name_index(NameId n) {
    for (std::size_t i = 0; i < out_.names.size(); ++i)
      if (out_.names[i] == n) return static_cast<std::uint16_t>(i);
    if (out_.names.size() == CompiledLoopBody::kMaxNames) return std::nullopt;
    out_.names.push_back(n);
    return static_cast<std::uint16_t>(out_.names.size() - 1);
  }

  std::uint32_t add(CompiledNode node) {
    out_.nodes.push_back(node);
    return static_cast<std::uint32_t>(out_.nodes.size() - 1);
  }

  // The tree walk may run anything (a user function, an assignment in an expression), so no arithmetic
  // before it is taken as still standing after it.
  std::uint32_t tree(const Expression& x) {
    shared_.clear();
    CompiledNode node;
    node.source = &x;
    return add(node);
  }

  // The plan of a builtin call the compiled form may make: planned, routed straight to its builtin, not
  // timed by per-call profiling, no order statement, its value not recorded.
  const CallPlan* compilable_call(const Expression& x) const {
    if (recorded(x.id) || (e_.profile && e_.profile->call_profiling)) return nullptr;
    const CallPlan* plan = e_.calls.plan_of(x.id);
    if (!plan || !plan->builtin_route || plan->name.starts_with("strategy.")) return nullptr;
    return plan;
  }

  // The array form of the call, when its arguments are written as the form needs them and compile to nodes
  // that only read: the first a name, the value of array.set not array.get(...) + x (which the handler adds
  // in place, by its own rules).
  std::optional<CompiledCall::Form> array_form(const CallPlan& plan, const Call& c) const {
    switch (plan.target.match.handler) {
      case HandlerId::builtin_array_get:
        if (positional_arguments(c, 2)) return CompiledCall::Form::ArrayGet;
        break;
      case HandlerId::builtin_array_set:
        if (positional_arguments(c, 3) && !adds_to_array_element(*c.args[2].value))
          return CompiledCall::Form::ArraySet;
        break;
      case HandlerId::builtin_array_call:
        if (plan.builtin.text == "size" && positional_arguments(c, 1)) return CompiledCall::Form::ArraySize;
        break;
      default:
        break;
    }
    return std::nullopt;
  }

  bool adds_to_array_element(const Expression& value) const {
    const auto* sum = value.get_if<Binary>();
    if (!sum || sum->op != BinaryOp::Add || !sum->left->is<Call>()) return false;
    const CallPlan* plan = e_.calls.plan_of(sum->left->id);
    return !plan || plan->target.match.handler == HandlerId::builtin_array_get;
  }

  std::uint32_t compile_call(const Expression& x, int depth) {
    const CallPlan* plan = compilable_call(x);
    if (!plan) return tree(x);
    const Call& c = x.as<Call>();
    CompiledCall call;
    call.source = &x;
    call.handler_id = plan->target.match.handler;
    call.handler = e_.builtin_handlers->get(call.handler_id);
    bool pure = false;
    if (const auto form = array_form(*plan, c)) {
      // The arguments' nodes come first; the form stands when they all only read and the array is a name.
      pure = true;
      for (std::size_t k = 0; k < c.args.size(); ++k) {
        call.args[k] = compile_expression(*c.args[k].value, depth + 1);
        pure = pure && out_.nodes[call.args[k]].pure;
      }
      pure = pure && out_.nodes[call.args[0]].kind == CompiledNode::Kind::Read;
      if (pure) call.form = *form;
    }
    // Inside a call the handler's call is made once per run; at the top level the dispatcher's own path for
    // it is as short (its completed call is kept on the plan).
    if (!pure && e_.frames.empty()) return tree(x);
    if (!pure) {
      // A handler may run anything, as the tree walk may.
      shared_.clear();
      call.call = planned_builtin_call(*plan, c, x.id, 0);
    }
    CompiledNode node;
    node.kind = CompiledNode::Kind::Call;
    node.source = &x;
    node.pure = pure && call.form != CompiledCall::Form::ArraySet;
    node.left = static_cast<std::uint32_t>(out_.calls.size());
    out_.calls.push_back(call);
    return add(node);
  }

  std::uint32_t compile_expression(const Expression& x, int depth) {
    if (depth > kMaxCompiledDepth || failed_) return tree(x);
    CompiledNode node;
    node.source = &x;
    switch (x.kind()) {
      case ExprKind::NumberLiteral:
        if (recorded(x.id)) return tree(x);
        node.kind = CompiledNode::Kind::Constant;
        node.constant = x.as<NumberLiteral>().value;
        node.pure = true;
        return add(node);
      case ExprKind::Identifier: {
        // Identifiers record nothing. The known names (some read specially) keep the general lookup.
        const NameId n = e_.nodes.name_of(x.id);
        if (n == kNoName || n < kKnownNameCount) return tree(x);
        const auto index = name_index(n);
        if (!index) {
          failed_ = true;
          return tree(x);
        }
        node.kind = CompiledNode::Kind::Read;
        node.name = *index;
        node.pure = true;
        return add(node);
      }
      case ExprKind::Unary: {
        const auto& u = x.as<Unary>();
        if (u.op != UnaryOp::Neg || recorded(x.id)) return tree(x);
        node.kind = CompiledNode::Kind::Negate;
        node.left = compile_expression(*u.operand, depth + 1);
        node.pure = out_.nodes[node.left].pure;
        return add(node);
      }
      case ExprKind::Binary: {
        const auto& b = x.as<Binary>();
        if (b.op > BinaryOp::Mod || recorded(x.id)) return tree(x);
        node.kind = CompiledNode::Kind::Arithmetic;
        node.op = b.op;
        node.left = compile_expression(*b.left, depth + 1);
        node.right = compile_expression(*b.right, depth + 1);
        node.pure = out_.nodes[node.left].pure && out_.nodes[node.right].pure;
        share_arithmetic(node, x.id);
        return add(node);
      }
      case ExprKind::Call:
        return compile_call(x, depth);
      default:
        return tree(x);
    }
  }

  static bool is_leaf(const CompiledNode& node) {
    return node.kind == CompiledNode::Kind::Read || node.kind == CompiledNode::Kind::Constant;
  }
  static bool same_leaf(const CompiledNode& a, const CompiledNode& b) {
    if (a.kind != b.kind) return false;
    return a.kind == CompiledNode::Kind::Read
               ? a.name == b.name
               : std::bit_cast<std::uint64_t>(a.constant) == std::bit_cast<std::uint64_t>(b.constant);
  }

  // Arithmetic of two leaves already compiled, nothing between it and here being able to change a name it
  // reads (see CompiledNode::memo).
  struct SharedArithmetic {
    BinaryOp op;
    bool integer;  // a division that truncates
    CompiledNode left;
    CompiledNode right;
    std::uint32_t node;  // the first node of the arithmetic
    std::uint8_t slot;   // kNoMemo until a later node shares it
  };

  // Gives an arithmetic node of two leaves, and the first node of the same arithmetic compiled before it,
  // one memo slot; a node no later one shares keeps none. Nodes compile in the order a pass evaluates
  // them, and whatever may change a name between two of them forgets the arithmetic reading it as it
  // compiles (a tree node, a handler call, a statement the tree walk runs, a reassignment), so two nodes
  // in one slot work out the same number whenever both run; the slot's bit, set when it is filled, tells
  // whether one of them has run in the pass.
  void share_arithmetic(CompiledNode& node, ExprId id) {
    const CompiledNode& left = out_.nodes[node.left];
    const CompiledNode& right = out_.nodes[node.right];
    if (!sharing_ || !is_leaf(left) || !is_leaf(right)) return;
    const bool integer = node.op == BinaryOp::Div && e_.integer_divisions.contains(e_.current_unit, id);
    for (SharedArithmetic& a : shared_) {
      if (a.op == node.op && a.integer == integer && same_leaf(a.left, left) && same_leaf(a.right, right)) {
        if (a.slot == CompiledNode::kNoMemo) {
          if (slots_ == CompiledLoopBody::kMaxMemos) return;
          a.slot = static_cast<std::uint8_t>(slots_++);
          out_.nodes[a.node].kind = CompiledNode::Kind::Shared;
          out_.nodes[a.node].memo = a.slot;
        }
        node.kind = CompiledNode::Kind::Shared;
        node.memo = a.slot;
        node.memo_reuse = true;
        return;
      }
    }
    const auto index = static_cast<std::uint32_t>(out_.nodes.size());  // the node is added next
    shared_.push_back(SharedArithmetic{node.op, integer, left, right, index, CompiledNode::kNoMemo});
  }

  void forget_arithmetic_reading(std::uint16_t name) {
    std::erase_if(shared_, [&](const SharedArithmetic& a) {
      const auto reads = [&](const CompiledNode& leaf) {
        return leaf.kind == CompiledNode::Kind::Read && leaf.name == name;
      };
      return reads(a.left) || reads(a.right);
    });
  }

  const Engine& e_;
  CompiledLoopBody& out_;
  bool failed_ = false;
  std::vector<SharedArithmetic> shared_;
  std::size_t slots_ = 0;
  bool sharing_ = true;
};

// Compiles the body, and the loop's end when given, into `out` (emptied first, its storage kept); false when
// no statement is worth it.
bool compile_body(const Engine& e, const std::vector<Statement>& body, const Expression* end,
                  CompiledLoopBody& out) {
  out.names.clear();
  out.nodes.clear();
  out.calls.clear();
  out.statements.clear();
  BodyCompiler compiler(e, out);
  std::size_t compiled = 0;
  for (const Statement& s : body) {
    if (!compiler.compile_statement(s)) return false;
    compiled += out.statements.back().kind != CompiledStatement::Kind::Tree;
  }
  out.whole = compiled == body.size();
  out.has_end = end != nullptr;
  if (end && !compiler.compile_value(*end, out.end)) return false;
  return compiled > 0;
}

// Whether an arithmetic node is a division that truncates its quotient.
bool integer_division(const Engine& e, const CompiledNode& node) {
  return node.op == BinaryOp::Div && e.integer_divisions.contains(e.current_unit, node.source->id);
}

static_assert(NumberSteps::kMaxNames == CompiledLoopBody::kMaxNames, "a name's slot is its index");

// Writes the number steps of a whole body's statements, from the first, as far as they only work out
// numbers: reassignments whose value only reads, and array.set calls (see number_steps.hpp).
class StepWriter {
 public:
  StepWriter(const Engine& e, CompiledLoopBody& body) : e_(e), body_(body), steps_(body.number_steps) {
    memo_slots_.fill(NumberSteps::kNoSlot);
  }

  void write() {
    steps_.clear(body_.names.size());
    std::size_t count = 0;
    for (const CompiledStatement& s : body_.statements) {
      const std::size_t mark = steps_.size();
      if (!statement(s)) {
        steps_.drop_from(mark);
        break;
      }
      ++count;
    }
    steps_.finish(count);
  }

 private:
  static constexpr std::uint8_t kNone = NumberSteps::kNoSlot;

  bool statement(const CompiledStatement& s) {
    if (s.kind == CompiledStatement::Kind::Reassign) {
      const std::size_t first = steps_.size();
      const CompiledNode& root = body_.nodes[s.value];
      const std::uint8_t value = operand(s.value);
      if (value == kNone) return false;
      // The root's own step writes the target, unless its number is kept for a later node of the pass.
      if (steps_.size() > first && root.kind != CompiledNode::Kind::Shared) {
        steps_.store_last(static_cast<std::uint8_t>(s.target));
        return true;
      }
      NumberStep copy;
      copy.code = NumberStep::Code::Copy;
      copy.store = true;
      copy.to = static_cast<std::uint8_t>(s.target);
      copy.a = value;
      steps_.add(copy);
      return true;
    }
    const CompiledNode& node = body_.nodes[s.value];
    if (s.kind != CompiledStatement::Kind::Call || node.kind != CompiledNode::Kind::Call) return false;
    CompiledCall& c = body_.calls[node.left];
    if (c.form != CompiledCall::Form::ArraySet) return false;
    NumberStep set;
    set.code = NumberStep::Code::ArraySet;
    set.slot_taken = &c.slot_known;
    set.a = operand(c.args[0]);
    set.b = operand(c.args[1]);
    set.c = operand(c.args[2]);
    if (set.a == kNone || set.b == kNone || set.c == kNone) return false;
    steps_.add(set);
    return true;
  }

  // The slot holding the node's number once the steps written so far have run; kNone when the node does
  // not work out a number this way.
  std::uint8_t operand(std::uint32_t index) {
    const CompiledNode& node = body_.nodes[index];
    if (!node.pure) return kNone;
    switch (node.kind) {
      case CompiledNode::Kind::Constant:
        return steps_.constant(node.constant);
      case CompiledNode::Kind::Read:
        return static_cast<std::uint8_t>(node.name);
      case CompiledNode::Kind::Shared:
        if (node.memo_reuse && memo_slots_[node.memo] != kNone) return memo_slots_[node.memo];
        [[fallthrough]];
      case CompiledNode::Kind::Arithmetic: {
        NumberStep step;
        step.code = arithmetic_code(node);
        step.a = operand(node.left);
        step.b = operand(node.right);
        if (step.a == kNone || step.b == kNone) return kNone;
        const CompiledNode& divisor = body_.nodes[node.right];
        if (step.code == NumberStep::Code::Mod && divisor.kind == CompiledNode::Kind::Constant &&
            divisor.constant >= 1 && divisor.constant < 2147483648.0 &&
            divisor.constant == std::trunc(divisor.constant)) {
          step.code = NumberStep::Code::ModByConstant;
          step.inverse = ~std::uint64_t{0} / static_cast<std::uint64_t>(divisor.constant) + 1;
        }
        const std::uint8_t slot = result(step);
        if (node.kind == CompiledNode::Kind::Shared) memo_slots_[node.memo] = slot;
        return slot;
      }
      case CompiledNode::Kind::Negate: {
        NumberStep step;
        step.code = NumberStep::Code::Negate;
        step.a = operand(node.left);
        if (step.a == kNone) return kNone;
        return result(step);
      }
      case CompiledNode::Kind::Call: {
        CompiledCall& c = body_.calls[node.left];
        NumberStep step;
        step.slot_taken = &c.slot_known;
        if (c.form == CompiledCall::Form::ArrayGet) {
          step.code = NumberStep::Code::ArrayGet;
          step.a = operand(c.args[0]);
          step.b = operand(c.args[1]);
          if (step.a == kNone || step.b == kNone) return kNone;
        } else if (c.form == CompiledCall::Form::ArraySize) {
          step.code = NumberStep::Code::ArraySize;
          step.a = operand(c.args[0]);
          if (step.a == kNone) return kNone;
        } else {
          return kNone;
        }
        return result(step);
      }
      case CompiledNode::Kind::Tree:
        return kNone;
    }
    return kNone;
  }

  // Adds the step with a new slot for its number.
  std::uint8_t result(NumberStep& step) {
    step.to = steps_.temporary();
    if (step.to == kNone) return kNone;
    steps_.add(step);
    return step.to;
  }

  NumberStep::Code arithmetic_code(const CompiledNode& node) const {
    switch (node.op) {
      case BinaryOp::Add:
        return NumberStep::Code::Add;
      case BinaryOp::Sub:
        return NumberStep::Code::Sub;
      case BinaryOp::Mul:
        return NumberStep::Code::Mul;
      case BinaryOp::Div:
        return integer_division(e_, node) ? NumberStep::Code::IntegerDiv : NumberStep::Code::Div;
      default:
        return NumberStep::Code::Mod;
    }
  }

  const Engine& e_;
  CompiledLoopBody& body_;
  NumberSteps& steps_;
  // By memo slot: the slot of the step that works out the shared arithmetic first.
  std::array<std::uint8_t, CompiledLoopBody::kMaxMemos> memo_slots_;
};

// Points the number steps at the names' entries, as find_entries found them.
void bind_number_steps(CompiledLoopBody& body, const LoopNames& names) {
  for (std::size_t i = 0; i < body.names.size(); ++i) {
    const auto index = static_cast<std::uint16_t>(i);
    body.number_steps.bind(i, names.found_read(index), names.entry(index));
  }
}

// One pass's evaluation of the compiled statements.
class PassEvaluator {
 public:
  PassEvaluator(Engine& e, CompiledLoopBody& body, LoopNames& names) : e_(e), body_(body), names_(names) {}

  // The number a pure node evaluates to when it and every operand of its arithmetic are numbers other than
  // NaN, as the tree walk's operators compute it; NaN when the node is to be evaluated as a value (which
  // gives the same NaN where the operands were numbers).
  double number(const CompiledNode& node) {
    switch (node.kind) {
      case CompiledNode::Kind::Constant:
        return node.constant;
      case CompiledNode::Kind::Read:
        return read_number(node);
      case CompiledNode::Kind::Arithmetic:
        return arithmetic_number(node, body_.nodes[node.left], body_.nodes[node.right]);
      case CompiledNode::Kind::Shared:
        return shared_number(node);
      case CompiledNode::Kind::Negate:
        return -operand_number(body_.nodes[node.left]);
      case CompiledNode::Kind::Call:
        return node.pure ? call_number(body_.calls[node.left]) : kNotANumber;
      case CompiledNode::Kind::Tree:
        return kNotANumber;
    }
    return kNotANumber;
  }

  // The node's value, as eval_expression gives it for the node's expression.
  Result<Value> value(const CompiledNode& node) {
    if (node.pure) {
      const double d = number(node);
      if (!std::isnan(d)) return Value::number(d);
    }
    switch (node.kind) {
      case CompiledNode::Kind::Constant:
        return Value::number(node.constant);
      case CompiledNode::Kind::Read: {
        const Value* v = read_entry(node);
        return v ? *v : Value::na();
      }
      case CompiledNode::Kind::Arithmetic:
      case CompiledNode::Kind::Shared: {
        DURU_TRY_ASSIGN(Value left, value(body_.nodes[node.left]));
        DURU_TRY(ensure_not_void(left));
        DURU_TRY_ASSIGN(Value right, value(body_.nodes[node.right]));
        const auto& b = node.source->as<Binary>();
        DURU_TRY_ASSIGN(Value result, binary_with_values(e_, node.source->id, node.op, *b.left, *b.right, left, right));
        if (result.is_string()) DURU_TRY(check_string_length(result.as_text(), e_.string_limit));
        return result;
      }
      case CompiledNode::Kind::Negate: {
        DURU_TRY_ASSIGN(Value v, value(body_.nodes[node.left]));
        if (v.is_number()) return Value::number(-v.as_number());
        DURU_TRY_ASSIGN(double d, to_number(v));
        return Value::number(-d);
      }
      case CompiledNode::Kind::Call:
        return call_value(body_.calls[node.left]);
      case CompiledNode::Kind::Tree:
        names_.forget_entries();
        return eval_expression(e_, *node.source);
    }
    return Value::na();
  }

  // A reassignment: the target's stored name first (made on first use), then the value, then the write.
  [[gnu::always_inline]] Status reassign(const CompiledStatement& s) {
    OptValue* const found = names_.entry(s.target);
    const NameId stored = found ? kNoName : names_.target(e_, body_, s.target);
    const CompiledNode& root = body_.nodes[s.value];
    if (root.pure) {
      const double d = inline_number(root);
      if (!std::isnan(d)) [[likely]] {
        if (found) {
          found->set_number(d);
          return {};
        }
        e_.store.variables.set_number(stored, d);
        names_.forget_entries();
        return {};
      }
    }
    return reassign_value(s, root);
  }

  // reassign() of a value that is not worked out as a number.
  [[gnu::noinline]] Status reassign_value(const CompiledStatement& s, const CompiledNode& root) {
    const NameId stored = names_.target(e_, body_, s.target);
    Result<Value> v = value(root);
    names_.forget_entries();
    if (!v) return std::move(v).error();
    DURU_TRY(ensure_not_void(*v));
    e_.store.variables.set(stored, std::move(*v));
    return {};
  }

  // A counted loop's end, as eval_number gives it for the end's expression.
  Result<double> end_number() {
    const CompiledNode& node = body_.nodes[body_.end];
    if (node.pure) {
      const double d = number(node);
      if (!std::isnan(d)) return d;
    }
    Result<Value> v = value(node);
    names_.forget_entries();
    if (!v) return std::move(v).error();
    return to_number(*v);
  }

  // A call statement: the call's value, dropped (array.set's, always na, is not made at all).
  Status call(const CompiledStatement& s) {
    CompiledCall& c = body_.calls[body_.nodes[s.value].left];
    if (c.form == CompiledCall::Form::ArraySet) {
      take_slot(c);
      if (element_write(c)) [[likely]]
        return {};
      return dropped(walked_call(c));
    }
    return dropped(call_value(c));
  }

  // Starts a pass: no arithmetic is worked out in it yet.
  void begin_pass() { memo_filled_ = 0; }

 private:
  static constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();

  static Status dropped(Result<Value> r) {
    if (!r) return std::move(r).error();
    return {};
  }

  // The value a Read finds: its stored name's entry, else the general lookup's; null reads as na.
  [[gnu::always_inline]] const Value* read_entry(const CompiledNode& node) {
    if (const Value* v = names_.found_read(node.name)) [[likely]]
      return v;
    return names_.lookup(e_, body_, node.name);
  }

  [[gnu::always_inline]] double read_number(const CompiledNode& node) {
    const Value* v = read_entry(node);
    return v && v->is_number() ? v->as_number() : kNotANumber;
  }

  // number() with the leaves (most operands) read in place and calls made straight away.
  [[gnu::always_inline]] double operand_number(const CompiledNode& node) {
    if (node.kind == CompiledNode::Kind::Constant) return node.constant;
    if (node.kind == CompiledNode::Kind::Read) return read_number(node);
    if (node.kind == CompiledNode::Kind::Call) return node.pure ? call_number(body_.calls[node.left]) : kNotANumber;
    return number(node);
  }

  static bool is_leaf(const CompiledNode& node) {
    return node.kind == CompiledNode::Kind::Constant || node.kind == CompiledNode::Kind::Read ||
           node.kind == CompiledNode::Kind::Call;
  }

  // number() with arithmetic on two leaves (`s + i`, `i % 100`, `s + array.get(a, i)`) worked out in place:
  // number() is recursive and stays out of line.
  [[gnu::always_inline]] double inline_number(const CompiledNode& node) {
    if (node.kind == CompiledNode::Kind::Arithmetic) {
      const CompiledNode& left = body_.nodes[node.left];
      const CompiledNode& right = body_.nodes[node.right];
      if (is_leaf(left) && is_leaf(right)) return arithmetic_number(node, left, right);
    }
    if (node.kind == CompiledNode::Kind::Shared) return shared_number(node);
    return operand_number(node);
  }

  // The number of an arithmetic node on its operands' numbers, NaN when either is NaN.
  [[gnu::always_inline]] double arithmetic_number(const CompiledNode& node, const CompiledNode& left,
                                                  const CompiledNode& right) {
    const double a = operand_number(left);
    if (std::isnan(a)) return a;
    const double b = operand_number(right);
    if (std::isnan(b)) return b;
    return arithmetic_result(node.op, a, b, is_integer_division(node));
  }

  // arithmetic_number() of a Shared node: taken from its memo slot when an earlier node of the same
  // arithmetic has filled it in this pass, else worked out and kept there.
  [[gnu::always_inline]] double shared_number(const CompiledNode& node) {
    const std::uint32_t bit = 1u << node.memo;
    if (node.memo_reuse && (memo_filled_ & bit)) return memo_[node.memo];
    const double d = arithmetic_number(node, body_.nodes[node.left], body_.nodes[node.right]);
    memo_[node.memo] = d;
    memo_filled_ |= bit;
    return d;
  }

  bool is_integer_division(const CompiledNode& node) const { return integer_division(e_, node); }

  // The slot the dispatcher takes for the call when it evaluates it, taken at the same point: before the
  // arguments, at the call's first evaluation (later ones find it).
  void take_slot(CompiledCall& c) {
    if (c.slot_known) [[likely]]
      return;
    c.slot_known = true;
    c.call.slot = slot_for_node(e_, c.source->id);
  }

  // The array.get element, when its array is a plain one and its index names an element from the start;
  // null leaves the call to the tree walk. The index only reads, so the array stays where it was found.
  [[gnu::always_inline]] const Value* element_read(const CompiledCall& c) {
    const Value* held = read_entry(body_.nodes[c.args[0]]);
    if (!held) return nullptr;
    const ArrayStorage* a = plain_array(*held);
    if (!a) return nullptr;
    std::size_t at;
    if (!element_position(inline_number(body_.nodes[c.args[1]]), a->items.size(), at)) return nullptr;
    return &a->items[at];
  }

  // array.get and array.size as numbers: NaN when the call is not read in place or its value is no number.
  // Out of line, which keeps number() small enough to be inlined where a statement starts it.
  [[gnu::noinline]] double call_number(CompiledCall& c) {
    take_slot(c);
    if (c.form == CompiledCall::Form::ArraySize) {
      const Value* held = read_entry(body_.nodes[c.args[0]]);
      if (!held || !held->is(ValueKind::Array)) return kNotANumber;
      return static_cast<double>(array_visible_range(held->array()).second);
    }
    const Value* element = element_read(c);
    return element && element->is_number() ? element->as_number() : kNotANumber;
  }

  // The call's value, as eval_expression gives it for the call node (which records nothing).
  Result<Value> call_value(CompiledCall& c) {
    take_slot(c);
    switch (c.form) {
      case CompiledCall::Form::Handler: {
        names_.forget_entries();
        Result<Value> r = c.handler ? c.handler(e_, c.call) : call_builtin_handler(e_, c.handler_id, c.call);
        if (r && r->is_string()) DURU_TRY(check_string_length(r->as_text(), e_.string_limit));
        return r;
      }
      case CompiledCall::Form::ArrayGet: {
        if (const Value* element = element_read(c)) {
          if (element->is_string()) DURU_TRY(check_string_length(element->as_text(), e_.string_limit));
          return *element;
        }
        break;
      }
      case CompiledCall::Form::ArraySize: {
        const double size = call_number(c);
        if (!std::isnan(size)) return Value::number(size);
        break;
      }
      case CompiledCall::Form::ArraySet:
        if (element_write(c)) return Value::na();
        break;
    }
    return walked_call(c);
  }

  // The call as the tree walk evaluates it, for the cases the array forms leave to the handler.
  [[gnu::noinline]] Result<Value> walked_call(const CompiledCall& c) {
    names_.forget_entries();
    return eval_expression(e_, *c.source);
  }

  // array.set on a plain array at an index naming an element from the start, in the handler's order (the
  // array, the index, the value); false, with nothing changed, leaves the call to the tree walk.
  bool element_write(const CompiledCall& c) {
    const Value* held = read_entry(body_.nodes[c.args[0]]);
    if (!held) return false;
    ArrayStorage* a = plain_array(*held);
    if (!a) return false;
    const double index = inline_number(body_.nodes[c.args[1]]);
    if (std::isnan(index)) return false;
    // A number is worked out by reads alone, which leave the array where it was found.
    const double d = inline_number(body_.nodes[c.args[2]]);
    if (std::isnan(d)) return element_write_value(c, *held, index);
    std::size_t at;
    if (!element_position(index, a->items.size(), at)) return false;
    a->items.mutate()[at] = Value::number(d);
    return true;
  }

  // element_write() of a value that is not worked out as a number; the array is held while it is.
  [[gnu::noinline]] bool element_write_value(const CompiledCall& c, const Value& held, double index) {
    const Value array = held;
    Result<Value> v = value(body_.nodes[c.args[2]]);
    if (!v || !ensure_not_void(*v)) return false;
    ArrayStorage& a = array.array();
    std::size_t at;
    if (!element_position(index, a.items.size(), at)) return false;
    a.items.mutate()[at] = std::move(*v);
    return true;
  }

  Engine& e_;
  CompiledLoopBody& body_;
  LoopNames& names_;
  std::array<double, CompiledLoopBody::kMaxMemos> memo_;
  std::uint32_t memo_filled_ = 0;  // bit k: memo_[k] holds this pass's number
};

// run_statement_list's ending of a pass on a failed statement: break and continue end it as outcomes.
Status ended_by(EngineError error, BodyOutcome& outcome) {
  const LoopControl control = error.loop();
  if (control == LoopControl::None) return error;
  outcome.end = control == LoopControl::Break ? BodyEnd::Break : BodyEnd::Continue;
  outcome.value = OptValue();
  return {};
}

Status run_compiled_body(Engine& e, CompiledLoopBody& body, LoopNames& names, bool value_form,
                         bool value_wanted, BodyOutcome& outcome) {
  outcome.end = BodyEnd::Finished;
  outcome.value = OptValue();
  const std::size_t count = body.statements.size();
  const std::size_t valued = value_form && value_wanted ? count - 1 : count;
  PassEvaluator pass(e, body, names);
  for (std::size_t i = 0; i < count; ++i) {
    const CompiledStatement& cs = body.statements[i];
    if (i == valued) {
      Result<OptValue> r = exec_block_value(e, *cs.source);
      if (!r) return ended_by(std::move(r).error(), outcome);
      outcome.value = std::move(*r);
      continue;
    }
    Status r;
    switch (cs.kind) {
      case CompiledStatement::Kind::Reassign:
        r = pass.reassign(cs);
        break;
      case CompiledStatement::Kind::Call:
        r = pass.call(cs);
        break;
      case CompiledStatement::Kind::Tree:
        r = value_form ? exec_block_statement(e, *cs.source) : exec_statement(e, *cs.source);
        break;
    }
    if (!r) [[unlikely]]
      return ended_by(std::move(r).error(), outcome);
  }
  return {};
}

// The rest of a pass of a whole body from the statement `from` on, the general way: the statements before it
// ran from the number steps.
[[gnu::noinline]] Status run_statements_from(PassEvaluator& pass, CompiledLoopBody& body, std::size_t from,
                                             BodyOutcome& outcome) {
  pass.begin_pass();
  for (std::size_t i = from; i < body.statements.size(); ++i) {
    const CompiledStatement& cs = body.statements[i];
    Status r = cs.kind == CompiledStatement::Kind::Reassign ? pass.reassign(cs) : pass.call(cs);
    if (!r) [[unlikely]]
      return ended_by(std::move(r).error(), outcome);
  }
  return {};
}

}  // namespace

LoopNames::LoopNames(const Engine& e, const CompiledLoopBody& body) : in_call_(!e.frames.empty()) {
  // At the top level a name is stored, and read first, under itself.
  for (std::size_t i = 0; i < body.names.size(); ++i) stored_[i] = in_call_ ? kNoName : body.names[i];
}

NameId LoopNames::find_local(const Engine& e, const CompiledLoopBody& body, std::uint16_t index) {
  const LocalNames& locals = e.frames.back().local_names();
  const std::size_t count = locals.entries().size() + 1;
  if (missing_at_[index] == count) return kNoName;
  const NameId scoped = locals.find(body.names[index]);
  if (scoped == kNoName)
    missing_at_[index] = count;
  else
    stored_[index] = scoped;
  return scoped;
}

const Value* LoopNames::lookup(const Engine& e, const CompiledLoopBody& body, std::uint16_t index) {
  const NameId stored = read(e, body, index);
  if (stored == kNoName) return find_nonlocal_identifier(e, body.names[index]);
  if (const Value* v = e.store.variables.find(stored)) [[likely]]
    return v;
  return find_plain_identifier(e, body.names[index]);
}

void LoopNames::find_entries(Engine& e, const CompiledLoopBody& body) {
  for (std::size_t i = 0; i < body.names.size(); ++i) {
    const auto index = static_cast<std::uint16_t>(i);
    const NameId stored = read(e, body, index);
    entries_[i] = stored == kNoName ? nullptr : e.store.variables.held_entry(stored);
    reads_[i] = entries_[i] ? entries_[i]->get() : lookup(e, body, index);
  }
  entries_found_ = true;
}

void LoopNames::clear_entries() {
  entries_.fill(nullptr);
  reads_.fill(nullptr);
  entries_found_ = false;
}

NameId LoopNames::target(Engine& e, const CompiledLoopBody& body, std::uint16_t index) {
  NameId& stored = stored_[index];
  if (stored == kNoName) {
    stored = scoped_local_name(e, body.names[index]);
    // Reads of the name found its value elsewhere until now.
    forget_entries();
  }
  return stored;
}

LoopBodyRun::LoopBodyRun(Engine& e, const std::vector<Statement>& body, const Expression* end)
    : bodies_(e.compiled_loop_bodies ? *e.compiled_loop_bodies
                                     : *(e.compiled_loop_bodies = std::make_shared<CompiledLoopBodies>())),
      body_(body) {
  auto& buffers = bodies_.by_depth;
  if (buffers.size() <= bodies_.depth) buffers.push_back(std::make_unique<CompiledLoopBody>());
  CompiledLoopBody& buffer = *buffers[bodies_.depth];
  ++bodies_.depth;
  if (compile_body(e, body, end, buffer)) {
    compiled_ = &buffer;
    names_.emplace(e, buffer);
  }
}

LoopBodyRun::~LoopBodyRun() { --bodies_.depth; }

Status LoopBodyRun::run(Engine& e, bool value_form, bool value_wanted, BodyOutcome& outcome) {
  if (compiled_) return run_compiled_body(e, *compiled_, *names_, value_form, value_wanted, outcome);
  DURU_TRY_ASSIGN(outcome, run_statement_list(e, body_, value_form, value_wanted));
  return {};
}

Result<OptValue> LoopBodyRun::run_counted(Engine& e, NameId name, std::int64_t from, std::int64_t to,
                                          std::int64_t step, bool value_wanted) {
  CompiledLoopBody& body = *compiled_;
  PassEvaluator pass(e, body, *names_);
  StepWriter(e, body).write();
  NumberSteps& steps = body.number_steps;
  const std::size_t count = body.statements.size();
  bool ran = false;
  LoopNames& names = *names_;
  // The counter's entry, found with the names' entries and written in place while they stand.
  OptValue* counter = nullptr;
  Result<OptValue> passes = counted_passes_writing<false>(
      [&](double d) {
        if (counter && names.entries_found()) [[likely]]
          counter->set_number(d);
        else
          e.store.variables.set_number(name, d);
      },
      from, to, step, body.has_end, [&] { return pass.end_number(); },
      [&](BodyOutcome& outcome) -> Status {
        if (!names.entries_found()) [[unlikely]] {
          names.find_entries(e, body);
          bind_number_steps(body, names);
          counter = e.store.variables.held_entry(name);
        }
        ran = true;
        const std::size_t done = steps.run();
        if (done == count) [[likely]]
          return {};
        return run_statements_from(pass, body, done, outcome);
      });
  if (!passes || !value_wanted || !ran) return passes;
  // Every pass finished (a whole body holds no break or continue), and after the last one nothing but the
  // counter and the end's reading ran: the target holds what the last pass's reassignment left.
  return OptValue(assigned_value(e, body.statements.back().source->as<Assign>()));
}

}  // namespace duru
