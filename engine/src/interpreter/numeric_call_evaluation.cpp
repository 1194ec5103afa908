// Small script function bodies worked out on numbers.
#include "interpreter/numeric_call_evaluation.hpp"

#include <cmath>
#include <limits>

#include "interpreter/engine_state.hpp"
#include "interpreter/operators.hpp"

namespace duru {

namespace {

// Longer bodies keep the tree walk: the evaluation holds one number per node on the stack.
constexpr std::size_t kMaxNodes = 32;

class NumericBodyCompiler {
 public:
  NumericBodyCompiler(const Engine& e, const std::vector<NameId>& params, NumericCallBody& out)
      : e_(e), params_(params), out_(out) {}

  // The node of `x` at `depth` below the body's expression, false when `x` has another form. A body deeper
  // than the node limit cannot fit it, so the walk stops there (long chains nest on their left).
  bool compile(const Expression& x, std::size_t depth = 0) {
    if (depth >= kMaxNodes || out_.nodes.size() >= kMaxNodes || recorded(x.id)) return false;
    NumericCallBody::Node node;
    switch (x.kind()) {
      case ExprKind::NumberLiteral:
        node.kind = NumericCallBody::Node::Kind::Constant;
        node.constant = x.as<NumberLiteral>().value;
        break;
      case ExprKind::Identifier: {
        // Known names are read by the general lookup (some specially); a parameter is read from the
        // callee's scope, where the call puts it.
        const NameId n = e_.nodes.name_of(x.id);
        if (n == kNoName || n < kKnownNameCount) return false;
        std::size_t index = 0;
        while (index < params_.size() && params_[index] != n) ++index;
        if (index == params_.size()) return false;
        node.kind = NumericCallBody::Node::Kind::Parameter;
        node.left = static_cast<std::uint32_t>(index);
        break;
      }
      case ExprKind::Unary: {
        const auto& u = x.as<Unary>();
        if (u.op != UnaryOp::Neg || !compile(*u.operand, depth + 1)) return false;
        node.kind = NumericCallBody::Node::Kind::Negate;
        node.left = last();
        break;
      }
      case ExprKind::Binary: {
        const auto& b = x.as<Binary>();
        if (b.op > BinaryOp::Mod || !compile(*b.left, depth + 1)) return false;
        const std::uint32_t left = last();
        if (!compile(*b.right, depth + 1)) return false;
        node.kind = NumericCallBody::Node::Kind::Arithmetic;
        node.op = b.op;
        node.left = left;
        node.right = last();
        node.id = x.id;
        out_.divides = out_.divides || b.op == BinaryOp::Div;
        break;
      }
      default:
        return false;
    }
    if (out_.nodes.size() >= kMaxNodes) return false;
    out_.nodes.push_back(node);
    return true;
  }

 private:
  bool recorded(ExprId id) const { return id >= e_.node_flags.size() || e_.node_flags[id]; }
  std::uint32_t last() const { return static_cast<std::uint32_t>(out_.nodes.size() - 1); }

  const Engine& e_;
  const std::vector<NameId>& params_;
  NumericCallBody& out_;
};

// Whether two parameters share a name (the later one would hide the earlier).
bool repeats_a_name(const std::vector<NameId>& params) {
  for (std::size_t i = 0; i < params.size(); ++i)
    for (std::size_t j = i + 1; j < params.size(); ++j)
      if (params[i] == params[j]) return true;
  return false;
}

}  // namespace

void compile_numeric_call_body(const Engine& e, const FunctionDecl& decl, const std::vector<NameId>& params,
                               NumericCallBody& out) {
  out.nodes.clear();
  out.usable = false;
  out.divides = false;
  if (decl.body.size() != 1 || params.size() != decl.parameters.size() || repeats_a_name(params)) return;
  const auto* statement = decl.body[0].get_if<ExprStmt>();
  if (!statement) return;
  NumericBodyCompiler compiler(e, params, out);
  out.usable = compiler.compile(statement->expression);
  if (!out.usable) out.nodes.clear();
}

double numeric_call_value(const Engine& e, const NumericCallBody& body, const OptValue* values,
                          std::size_t unit) {
  constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();
  double results[kMaxNodes];
  const std::size_t count = body.nodes.size();
  for (std::size_t i = 0; i < count; ++i) {
    const NumericCallBody::Node& node = body.nodes[i];
    double r = kNotANumber;
    switch (node.kind) {
      case NumericCallBody::Node::Kind::Constant:
        r = node.constant;
        break;
      case NumericCallBody::Node::Kind::Parameter: {
        const Value& v = *values[node.left];
        if (!v.is_number()) return kNotANumber;
        r = v.as_number();
        break;
      }
      case NumericCallBody::Node::Kind::Arithmetic:
        r = arithmetic_result(node.op, results[node.left], results[node.right],
                              node.op == BinaryOp::Div && e.integer_divisions.contains(unit, node.id));
        break;
      case NumericCallBody::Node::Kind::Negate:
        r = -results[node.left];
        break;
    }
    // A NaN operand takes the general rules (na and its version rules) in the tree walk.
    if (std::isnan(r)) return kNotANumber;
    results[i] = r;
  }
  return count ? results[count - 1] : kNotANumber;
}

}  // namespace duru
