// The static-expression test: literals, known names, constant namespaces and input, math and str calls.
#include "analysis/static_expression.hpp"

#include <array>
#include <string_view>

#include "syntax/chain_operands.hpp"

namespace duru {
namespace {

// Namespaces whose members hold the same value on every bar.
constexpr std::array<std::string_view, 17> kConstantNamespaces = {
    "plot",   "size",    "text",    "xloc",     "yloc",     "color",    "order",     "scale",     "shape",
    "format", "display", "syminfo", "barmerge", "currency", "location", "dayofweek", "timeframe",
};

// `substr` clamps the length, so a text shorter than the prefix simply compares unequal: "math"
// does not start with "math.".
bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool is_static_callee(const Expression& callee) {
  // The kind test comes before the dereference below, which needs a callee that has name text.
  if (!callee.is<Identifier>() && !callee.is<Path>()) return false;
  const std::string text = *expression_name_text(callee);
  // The bare name must match exactly and the others need their dot, so `input.int` and `math.max`
  // pass but `inputs` does not.
  return text == "input" || starts_with(text, "input.") || starts_with(text, "math.") ||
         starts_with(text, "str.");
}

}  // namespace

// Recursive and without side effects: one part that is not static makes the whole expression not
// static. An empty tuple, or an accepted call without arguments, is static because nothing in it
// fails.
bool is_static_expression(const Expression& expr, const NameSet& names) {
  switch (expr.kind()) {
    case ExprKind::NumberLiteral:
    case ExprKind::StringLiteral:
    case ExprKind::BoolLiteral:
    case ExprKind::NaLiteral:
      return true;
    case ExprKind::TupleLiteral:
      for (const Expression& element : expr.as<TupleLiteral>().elements) {
        if (!is_static_expression(element, names)) return false;
      }
      return true;
    case ExprKind::Identifier:
      // A built-in series such as `close` gets no special treatment; it is static only if the
      // caller put that name in `names`.
      return names.count(expr.as<Identifier>().name) != 0;
    case ExprKind::Path: {
      const auto& segments = expr.as<Path>().segments;
      if (segments.empty()) return false;
      for (std::string_view ns : kConstantNamespaces) {
        // Only the first segment is compared, so `color.red` passes whatever follows the
        // namespace.
        if (segments.front() == ns) return true;
      }
      return false;
    }
    case ExprKind::Call: {
      const Call& call = expr.as<Call>();
      if (!is_static_callee(*call.callee)) return false;
      for (const CallArg& arg : call.args) {
        if (!is_static_expression(*arg.value, names)) return false;
      }
      return true;
    }
    case ExprKind::Unary:
      return is_static_expression(*expr.as<Unary>().operand, names);
    case ExprKind::Conditional:
    case ExprKind::Binary:
      // The search looks for an operand that is not static, and the result is negated. With
      // `names` empty, `1 + 2 + close` finds `close`, so the answer is false.
      return !any_chain_operand(expr, [&](const Expression& operand) { return !is_static_expression(operand, names); });
    case ExprKind::Block:
    case ExprKind::Member:
    case ExprKind::Index:
      // These kinds are refused without looking inside, so even an index into a static name is not
      // static.
      return false;
  }
  return false;
}

}  // namespace duru
