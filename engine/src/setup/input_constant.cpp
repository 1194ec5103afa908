// The side-effect-free evaluator of input constants.
#include "setup/input_constant.hpp"

#include <cmath>
#include <string>
#include <vector>

namespace duru {
namespace {

// Works out the kind, and often the value, of an expression by recursion over the syntax tree.
// eval_input_constant branches on the expression kind and hands paths, calls, operator chains and
// conditionals to helpers, which call it again for their operands. Three results are kept apart:
// an empty optional means nothing was proved, a constant without a value means only the kind is
// known, and a full constant carries both. Operators read the value directly, so their callers
// must rule out the first two cases beforehand.
InputConstant known(InputKindTag tag, InputValue value) {
  return InputConstant{InputKind{tag, {}}, std::move(value)};
}

// For calls whose result kind is certain but whose value is not computed. Such a constant passes a
// check of its kind, while operators refuse it because they need a value.
InputConstant unknown_value(InputKindTag tag) {
  return InputConstant{InputKind{tag, {}}, std::nullopt};
}

// Tries a named colour first, so a two-part path that names one is a colour even if an enum called
// color is in scope. Otherwise the last segment is the enum member and the rest is the type name.
std::optional<InputConstant> eval_path(const Path& path, const InputConstantScope& scope) {
  const auto& segments = path.segments;
  if (segments.size() == 2 && segments[0] == "color" && is_named_color(segments[1])) {
    return known(InputKindTag::Color, InputValue::of_text(InputValueKind::Color, "color." + segments[1]));
  }
  if (segments.size() < 2) return std::nullopt;
  std::string type_name = segments[0];
  // Stops before the last segment: a, b, c gives the type name a.b, which is then searched for the
  // member c.
  for (std::size_t i = 1; i + 1 < segments.size(); ++i) type_name += "." + segments[i];
  auto it = scope.enums.find(type_name);
  if (it == scope.enums.end() || it->second.count(segments.back()) == 0) return std::nullopt;
  return InputConstant{InputKind{InputKindTag::Enum, type_name},
                       InputValue::of_text(InputValueKind::Enum, type_name + "." + segments.back())};
}

// Evaluates the arguments before it looks at the callee, so one unproved argument or price source
// makes the call unprovable whichever function it names. A function not listed, or a wrong count
// or kind of arguments, falls through to the empty result.
std::optional<InputConstant> eval_call(const Call& call, const InputConstantScope& scope) {
  const std::optional<std::string> callee = expression_name_text(*call.callee);
  if (!callee) return std::nullopt;
  std::vector<InputConstant> args;
  args.reserve(call.args.size());
  for (const CallArg& arg : call.args) {
    auto c = eval_input_constant(*arg.value, scope);
    if (!c || c->kind.tag == InputKindTag::Source) return std::nullopt;
    args.push_back(std::move(*c));
  }
  if (*callee == "timestamp") {
    // The string is not parsed into a time; only its kind is checked.
    if (args.size() == 1 && args[0].kind.tag == InputKindTag::String) return unknown_value(InputKindTag::Int);
  } else if (*callee == "int") {
    if (args.size() == 1 && args[0].has_number()) {
      // Truncation is toward zero, so int(2.9) gives 2 and int(-2.9) gives -2.
      return known(InputKindTag::Int, InputValue::of_number(std::trunc(args[0].value->number)));
    }
  } else if (*callee == "float") {
    if (args.size() == 1 && args[0].has_number()) {
      // The number stays as it is and only the kind changes, which matters to a later division:
      // float(7) / 2 is 3.5 in each version.
      return known(InputKindTag::Float, InputValue::of_number(args[0].value->number));
    }
  } else if (*callee == "color.new") {
    if (args.size() == 2 && args[0].kind.tag == InputKindTag::Color && args[1].has_number()) {
      return unknown_value(InputKindTag::Color);
    }
  } else if (*callee == "color.rgb") {
    if (args.size() == 3 || args.size() == 4) {
      for (const InputConstant& a : args) {
        if (!a.has_number()) return std::nullopt;
      }
      return unknown_value(InputKindTag::Color);
    }
  }
  return std::nullopt;
}

// Reads both values without a check, so both operands must carry one; eval_binary sees to that. An
// arithmetic result is normally an integer only when both operands are.
std::optional<InputConstant> eval_numbers(BinaryOp op, const InputConstant& l, const InputConstant& r,
                                          unsigned version) {
  const double a = l.value->number, b = r.value->number;
  const bool both_int = l.kind.tag == InputKindTag::Int && r.kind.tag == InputKindTag::Int;
  const InputKindTag tag = both_int ? InputKindTag::Int : InputKindTag::Float;
  double result = 0;
  switch (op) {
    case BinaryOp::Add:
      result = a + b;
      break;
    case BinaryOp::Sub:
      result = a - b;
      break;
    case BinaryOp::Mul:
      result = a * b;
      break;
    case BinaryOp::Div:
      // Refused for integers and floats alike, before an infinity or NaN can arise.
      if (b == 0) return std::nullopt;
      result = a / b;
      // From version 6 on, 7 / 2 is the float 3.5; before that it is the integer 3, and -7 / 2 is
      // -3. The newer case returns on its own because tag still says Int.
      if (both_int) {
        if (version >= 6) {
          if (!std::isfinite(result)) return std::nullopt;
          return known(InputKindTag::Float, InputValue::of_number(result));
        }
        result = std::trunc(result);
      }
      break;
    case BinaryOp::Mod:
      if (b == 0) return std::nullopt;
      // fmod keeps the sign of the dividend, so -7 and 3 give -1, not 2.
      result = std::fmod(a, b);
      break;
    case BinaryOp::Eq:
      return known(InputKindTag::Bool, InputValue::of_bool(a == b));
    case BinaryOp::Ne:
      return known(InputKindTag::Bool, InputValue::of_bool(a != b));
    case BinaryOp::Gt:
      return known(InputKindTag::Bool, InputValue::of_bool(a > b));
    case BinaryOp::Ge:
      return known(InputKindTag::Bool, InputValue::of_bool(a >= b));
    case BinaryOp::Lt:
      return known(InputKindTag::Bool, InputValue::of_bool(a < b));
    case BinaryOp::Le:
      return known(InputKindTag::Bool, InputValue::of_bool(a <= b));
    case BinaryOp::And:
    case BinaryOp::Or:
      return std::nullopt;
  }
  // Catches results beyond the range of a double, such as 1e308 * 10.
  if (!std::isfinite(result)) return std::nullopt;
  return known(tag, InputValue::of_number(result));
}

// One operator on its two known operands.
std::optional<InputConstant> combine_binary(const Binary& binary, const std::optional<InputConstant>& l,
                                            const std::optional<InputConstant>& r, const InputConstantScope& scope) {
  // Int and Float mix freely, but other pairs must share their kind. Strings can only be joined,
  // so a comparison of two strings stays unproved.
  if (l->kind.is_numeric() && r->kind.is_numeric()) return eval_numbers(binary.op, *l, *r, scope.version);
  const InputKindTag lt = l->kind.tag, rt = r->kind.tag;
  if (lt == InputKindTag::Bool && rt == InputKindTag::Bool) {
    const bool a = l->value->boolean, b = r->value->boolean;
    switch (binary.op) {
      case BinaryOp::Eq:
        return known(InputKindTag::Bool, InputValue::of_bool(a == b));
      case BinaryOp::Ne:
        return known(InputKindTag::Bool, InputValue::of_bool(a != b));
      case BinaryOp::And:
        return known(InputKindTag::Bool, InputValue::of_bool(a && b));
      case BinaryOp::Or:
        return known(InputKindTag::Bool, InputValue::of_bool(a || b));
      default:
        return std::nullopt;
    }
  }
  if (lt == InputKindTag::String && rt == InputKindTag::String && binary.op == BinaryOp::Add) {
    return known(InputKindTag::String, InputValue::of_text(InputValueKind::String, l->value->text + r->value->text));
  }
  return std::nullopt;
}

// An operator chain, folded in a loop from its first operand up.
std::optional<InputConstant> eval_binary(const Expression& top, const InputConstantScope& scope) {
  // A chain leans left: a + b - c is (a + b) - c, so links holds the minus and then the plus. The
  // loop avoids one level of recursion per operator. The caller passes a Binary, so links has at
  // least one entry.
  std::vector<const Binary*> links;  // outermost first
  for (const Expression* x = &top; x->is<Binary>(); x = x->as<Binary>().left.get()) links.push_back(&x->as<Binary>());
  std::optional<InputConstant> value = eval_input_constant(*links.back()->left, scope);
  for (std::size_t i = links.size(); i-- > 0;) {
    // Both sides need a value even for And and Or. There is no short circuit, so a false left side
    // does not make up for an unproved right side.
    if (!value || !value->value) return std::nullopt;
    auto r = eval_input_constant(*links[i]->right, scope);
    if (!r || !r->value) return std::nullopt;
    value = combine_binary(*links[i], value, r, scope);
  }
  return value;
}

// One conditional once its condition and both values are known.
std::optional<InputConstant> choose_value(const Conditional& c, const InputConstantScope& scope,
                                          std::optional<InputConstant> then_value,
                                          std::optional<InputConstant> else_value) {
  auto condition = eval_input_constant(*c.condition, scope);
  if (!condition || condition->kind.tag != InputKindTag::Bool || !condition->value) return std::nullopt;
  // The branch not taken must be proved too, because it can change the kind of the result. Either
  // branch may lack a value as long as its kind is known.
  if (!then_value) return std::nullopt;
  if (!else_value) return std::nullopt;
  InputConstant chosen = condition->value->boolean ? std::move(*then_value) : std::move(*else_value);
  // Refers to the branch that was not moved from, so the condition must pick the opposite side of
  // the line above.
  const InputConstant& other = condition->value->boolean ? *else_value : *then_value;
  // An integer beside a float widens: true ? 1 : 2.5 gives the value 1 with the kind Float.
  if (chosen.kind.is_numeric() && other.kind.is_numeric() && other.kind.tag == InputKindTag::Float) {
    chosen.kind.tag = InputKindTag::Float;
  }
  return chosen;
}

// The cases of a switch, folded in a loop from the last else value up; nothing here has effects, so the order
// of the evaluations does not matter.
std::optional<InputConstant> eval_conditional(const Expression& top, const InputConstantScope& scope) {
  std::vector<const Conditional*> cases;  // outermost first
  const Expression* x = &top;
  // For a ? 1 : b ? 2 : 3 the loop collects the conditionals of a and b and leaves x on the 3. The
  // one of b is settled first, and its result becomes the else value of a.
  for (; x->is<Conditional>(); x = x->as<Conditional>().else_value.get()) cases.push_back(&x->as<Conditional>());
  std::optional<InputConstant> value = eval_input_constant(*x, scope);
  for (std::size_t i = cases.size(); i-- > 0;) {
    if (!value) return std::nullopt;
    value = choose_value(*cases[i], scope, eval_input_constant(*cases[i]->then_value, scope), std::move(value));
  }
  return value;
}

}  // namespace

std::optional<InputConstant> eval_input_constant(const Expression& expr, const InputConstantScope& scope) {
  switch (expr.kind()) {
    case ExprKind::NumberLiteral: {
      const bool is_float = scope.float_literal_ids.count(expr.id) != 0;
      return known(is_float ? InputKindTag::Float : InputKindTag::Int,
                   InputValue::of_number(expr.as<NumberLiteral>().value));
    }
    case ExprKind::StringLiteral: {
      const std::string& text = expr.as<StringLiteral>().value;
      if (scope.color_literal_ids.count(expr.id) != 0) {
        return known(InputKindTag::Color, InputValue::of_text(InputValueKind::Color, text));
      }
      return known(InputKindTag::String, InputValue::of_text(InputValueKind::String, text));
    }
    case ExprKind::BoolLiteral:
      return known(InputKindTag::Bool, InputValue::of_bool(expr.as<BoolLiteral>().value));
    case ExprKind::Identifier: {
      const std::string& name = expr.as<Identifier>().name;
      // A learned constant goes before a price source, so a global that reuses such a name yields
      // its own value.
      if (auto it = scope.constants.find(name); it != scope.constants.end()) return it->second;
      if (is_price_source_name(name)) return known(InputKindTag::Source, InputValue::of_text(InputValueKind::Source, name));
      return std::nullopt;
    }
    case ExprKind::Path:
      return eval_path(expr.as<Path>(), scope);
    case ExprKind::Call:
      return eval_call(expr.as<Call>(), scope);
    case ExprKind::Unary: {
      const Unary& u = expr.as<Unary>();
      auto operand = eval_input_constant(*u.operand, scope);
      if (!operand || !operand->value) return std::nullopt;
      // Negates a local copy, so the kind is kept and the constant stored in the scope does not
      // change.
      if (u.op == UnaryOp::Neg && operand->value->is_number()) {
        operand->value->number = -operand->value->number;
        return operand;
      }
      if (u.op == UnaryOp::Not && operand->value->kind == InputValueKind::Bool) {
        return known(InputKindTag::Bool, InputValue::of_bool(!operand->value->boolean));
      }
      return std::nullopt;
    }
    case ExprKind::Conditional:
      return eval_conditional(expr, scope);
    case ExprKind::Binary:
      return eval_binary(expr, scope);
    case ExprKind::NaLiteral:
    case ExprKind::TupleLiteral:
    case ExprKind::Block:
    case ExprKind::Member:
    case ExprKind::Index:
      break;
  }
  return std::nullopt;
}

}  // namespace duru
