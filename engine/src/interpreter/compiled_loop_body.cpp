// Compiling loop bodies and running their passes.
#include "interpreter/compiled_loop_body.hpp"

#include <cmath>
#include <optional>
#include <utility>

#include "interpreter/builtin_names.hpp"
#include "interpreter/declarations.hpp"
#include "interpreter/evaluator.hpp"
#include "interpreter/operators.hpp"
#include "interpreter/statement_executor.hpp"
#include "values/coercions.hpp"
#include "values/text_length.hpp"

namespace duru {

namespace {

// Deeper expressions keep their lower part in the tree walk, which has its own bound.
constexpr int kMaxCompiledDepth = 64;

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
        cs.reassignment = true;
        cs.target = *target;
        cs.value = compile_expression(a->value, 0);
        if (failed_) return false;
      }
    }
    out_.statements.push_back(cs);
    return true;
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

  std::uint32_t tree(const Expression& x) {
    CompiledNode node;
    node.source = &x;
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
        return add(node);
      }
      default:
        return tree(x);
    }
  }

  const Engine& e_;
  CompiledLoopBody& out_;
  bool failed_ = false;
};

// Compiles the body into `out` (emptied first, its storage kept); false when no statement is worth it.
bool compile_body(const Engine& e, const std::vector<Statement>& body, CompiledLoopBody& out) {
  out.names.clear();
  out.nodes.clear();
  out.statements.clear();
  BodyCompiler compiler(e, out);
  bool any = false;
  for (const Statement& s : body) {
    if (!compiler.compile_statement(s)) return false;
    any |= out.statements.back().reassignment;
  }
  return any;
}

// One compiled reassignment's evaluation within a pass.
class PassEvaluator {
 public:
  PassEvaluator(Engine& e, const CompiledLoopBody& body, LoopNames& names) : e_(e), body_(body), names_(names) {}

  // The number a pure node evaluates to, when it and every operand of its arithmetic are numbers other than
  // NaN, as the tree walk's operators compute it; false when the node must be evaluated as a value.
  bool number(const CompiledNode& node, double& out) {
    switch (node.kind) {
      case CompiledNode::Kind::Constant:
        out = node.constant;
        return true;
      case CompiledNode::Kind::Read:
        return read_number(node, out);
      case CompiledNode::Kind::Arithmetic: {
        double a, b;
        if (!operand_number(body_.nodes[node.left], a) || !operand_number(body_.nodes[node.right], b) ||
            std::isnan(a) || std::isnan(b))
          return false;
        out = arithmetic_result(node.op, a, b, is_integer_division(node));
        return true;
      }
      case CompiledNode::Kind::Negate: {
        double a;
        if (!operand_number(body_.nodes[node.left], a)) return false;
        out = -a;
        return true;
      }
      case CompiledNode::Kind::Tree:
        return false;
    }
    return false;
  }

  // The node's value, as eval_expression gives it for the node's expression.
  Result<Value> value(const CompiledNode& node) {
    if (node.pure) {
      double d;
      if (number(node, d)) return Value::number(d);
    }
    switch (node.kind) {
      case CompiledNode::Kind::Constant:
        return Value::number(node.constant);
      case CompiledNode::Kind::Read: {
        const NameId stored = names_.read(e_, body_, node.name);
        if (const Value* v = stored == kNoName ? nullptr : e_.store.variables.find(stored)) return *v;
        return eval_identifier(e_, body_.names[node.name]);
      }
      case CompiledNode::Kind::Arithmetic: {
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
      case CompiledNode::Kind::Tree:
        return eval_expression(e_, *node.source);
    }
    return Value::na();
  }

  // A reassignment: the target's stored name first (made on first use), then the value, then the write.
  Status reassign(const CompiledStatement& s) {
    const NameId stored = names_.target(e_, body_, s.target);
    const CompiledNode& root = body_.nodes[s.value];
    double d;
    if (root.pure && number(root, d)) {
      e_.store.variables.set_number(stored, d);
      return {};
    }
    DURU_TRY_ASSIGN(Value v, value(root));
    DURU_TRY(ensure_not_void(v));
    e_.store.variables.set(stored, std::move(v));
    return {};
  }

 private:
  [[gnu::always_inline]] bool read_number(const CompiledNode& node, double& out) {
    const NameId stored = names_.read(e_, body_, node.name);
    const Value* v = stored == kNoName ? nullptr : e_.store.variables.find(stored);
    if (!v || !v->is_number()) return false;
    out = v->as_number();
    return true;
  }

  // number() with the leaves (most operands) read in place.
  [[gnu::always_inline]] bool operand_number(const CompiledNode& node, double& out) {
    if (node.kind == CompiledNode::Kind::Constant) {
      out = node.constant;
      return true;
    }
    if (node.kind == CompiledNode::Kind::Read) return read_number(node, out);
    return number(node, out);
  }

  bool is_integer_division(const CompiledNode& node) const {
    return node.op == BinaryOp::Div && e_.integer_divisions.contains(e_.current_unit, node.source->id);
  }

  Engine& e_;
  const CompiledLoopBody& body_;
  LoopNames& names_;
};

// run_statement_list's ending of a pass on a failed statement: break and continue end it as outcomes.
Status ended_by(EngineError error, BodyOutcome& outcome) {
  const LoopControl control = error.loop();
  if (control == LoopControl::None) return error;
  outcome.end = control == LoopControl::Break ? BodyEnd::Break : BodyEnd::Continue;
  outcome.value = OptValue();
  return {};
}

Status run_compiled_body(Engine& e, const CompiledLoopBody& body, LoopNames& names, bool value_form,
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
    Status r = cs.reassignment ? pass.reassign(cs)
               : value_form    ? exec_block_statement(e, *cs.source)
                               : exec_statement(e, *cs.source);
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

NameId LoopNames::target(Engine& e, const CompiledLoopBody& body, std::uint16_t index) {
  NameId& stored = stored_[index];
  if (stored == kNoName) stored = scoped_local_name(e, body.names[index]);
  return stored;
}

LoopBodyRun::LoopBodyRun(Engine& e, const std::vector<Statement>& body)
    : bodies_(e.compiled_loop_bodies ? *e.compiled_loop_bodies
                                     : *(e.compiled_loop_bodies = std::make_shared<CompiledLoopBodies>())),
      body_(body) {
  auto& buffers = bodies_.by_depth;
  if (buffers.size() <= bodies_.depth) buffers.push_back(std::make_unique<CompiledLoopBody>());
  CompiledLoopBody& buffer = *buffers[bodies_.depth];
  ++bodies_.depth;
  if (compile_body(e, body, buffer)) {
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

}  // namespace duru
