// The name lists and the requested-scalar shape tests.
#include "requests/request_predicates.hpp"

#include <array>
#include <optional>
#include <string>

#include "syntax/text_queries.hpp"

namespace duru {
namespace {

// Matches callee names against fixed tables and walks expressions and statement lists, accepting
// only listed shapes. The scalar tests hand a strict flag downwards; it is raised on entering code
// that may not run on every bar and is never lowered inside that part. The block test also shares
// one map of declared names between an outer block and its branches, so statements have to be read
// in source order. The first shape that does not fit ends the walk with false, leaving in the map
// what was declared up to there.
template <std::size_t N>
bool is_one_of(std::string_view name, const std::array<std::string_view, N>& names) {
  for (std::string_view candidate : names) {
    if (name == candidate) return true;
  }
  return false;
}

template <std::size_t N>
bool starts_with_one_of(std::string_view name, const std::array<std::string_view, N>& prefixes) {
  for (std::string_view prefix : prefixes) {
    if (name.size() >= prefix.size() && name.substr(0, prefix.size()) == prefix) return true;
  }
  return false;
}

// Bare method names, compared whole: "push" matches and "array.push" does not, so a caller cuts
// off everything up to the last dot first.
constexpr auto kArrayMutators = std::to_array<std::string_view>({
    "set",
    "pop",
    "push",
    "fill",
    "sort",
    "shift",
    "clear",
    "insert",
    "remove",
    "concat",
    "unshift",
    "reverse",
});

constexpr auto kPureBuiltinPrefixes = std::to_array<std::string_view>({
    "input.",
    "ta.",
    "math.",
    "str.",
    "array.",
    "request.",
    "strategy.",
    "color.",
    "box.",
    "line.",
    "label.",
    "table.",
});

constexpr auto kPureBuiltinNames = std::to_array<std::string_view>({
    "na",       "nz",       "int",       "bool",      "plot",       "fill",           "input",    "float",
    "hline",    "alert",    "string",    "fixnan",    "plotbar",    "bgcolor",        "tostring", "security",
    "plotchar", "barcolor", "plotshape", "plotarrow", "plotcandle", "alertcondition",
});

constexpr auto kOneArgumentRounding = std::to_array<std::string_view>({
    "na",
    "nz",
    "abs",
    "log",
    "round",
    "math.abs",
    "math.log",
    "math.round",
    "math.round_to_mintick",
});

// nz, round and math.round stand in both tables because their second argument, a replacement or a
// precision, is optional.
constexpr auto kTwoArgumentRounding = std::to_array<std::string_view>({"nz", "round", "math.round"});

constexpr auto kScalarDeclaredTypes =
    std::to_array<std::string_view>({"int", "bool", "float", "color", "string"});

bool is_number_or_string_literal(const Expression& expr) {
  return expr.is<NumberLiteral>() || expr.is<StringLiteral>();
}

// One statement of a simple scalar block; see is_simple_scalar_block.
bool is_simple_scalar_statement(const Statement& stmt, bool strict, NameMap<bool>& declared,
                                const NameSet& excluded) {
  if (const auto* e = stmt.get_if<ExprStmt>()) return is_requested_scalar_expression(e->expression, strict);
  if (const auto* i = stmt.get_if<If>()) {
    // Branches are read strictly whatever the surrounding block allows. They share the declared
    // map, so a branch may reassign a name declared above the if but cannot declare one. An empty
    // else body passes.
    return is_requested_scalar_expression(i->condition, strict) &&
           is_simple_scalar_block(i->then_body, true, declared, excluded) &&
           is_simple_scalar_block(i->else_body, true, declared, excluded);
  }
  // Any statement kind not handled above, such as a loop or a function declaration, ends here as a
  // null pointer and fails.
  const auto* a = stmt.get_if<Assign>();
  if (a == nullptr || a->target.is_field_path() || a->is_varip) return false;
  const std::string& name = a->target.segments.front();
  if (excluded.count(name) != 0) return false;
  // A var initialiser runs once rather than on each bar, so its value is held to the strict shapes
  // even outside branches.
  if (!is_requested_scalar_expression(a->value, strict || a->is_var)) return false;
  // A declaration without a written type passes; a written one has to be in the list.
  if (a->declared_type && !is_one_of(*a->declared_type, kScalarDeclaredTypes)) return false;
  // Returning here leaves the map untouched, so the name keeps the var flag of its declaration.
  if (a->reassign) return !a->is_var && declared.count(name) != 0;
  if (strict || declared.count(name) != 0) return false;
  declared.emplace(name, a->is_var);
  return true;
}

}  // namespace

bool is_array_mutator_name(std::string_view name) {
  return is_one_of(name, kArrayMutators);
}

bool is_pure_builtin_call_name(std::string_view name) {
  return starts_with_one_of(name, kPureBuiltinPrefixes) || is_one_of(name, kPureBuiltinNames);
}

bool is_na_or_round_call(const Call& call) {
  if (!call.type_args.empty()) return false;
  for (const CallArg& arg : call.args) {
    if (arg.is_named()) return false;
  }
  const std::optional<std::string> name = callee_name_text(*call.callee);
  if (!name) return false;
  // The argument count picks the table: abs(x) and nz(x, 0) pass, abs(x, y) does not, and a call
  // with no arguments or three fails.
  if (call.args.size() == 1) return is_one_of(*name, kOneArgumentRounding);
  if (call.args.size() == 2) return is_one_of(*name, kTwoArgumentRounding);
  return false;
}

bool is_literal_timestamp_call(const Call& call) {
  // A callee without a name compares unequal to the text, so it is refused here too.
  if (!call.type_args.empty() || callee_name_text(*call.callee) != "timestamp") return false;
  for (const CallArg& arg : call.args) {
    if (!is_number_or_string_literal(*arg.value)) return false;
  }
  // timestamp("GMT+0", 2024, 1, 1) passes by its leading string. With numbers alone, as in
  // timestamp(2024, 1, 1), the moment would depend on a time zone the call does not state.
  const bool leading_date_or_zone =
      !call.args.empty() && !call.args.front().is_named() && call.args.front().value->is<StringLiteral>();
  return leading_date_or_zone || find_literal_time_argument(call.args);
}

bool is_requested_scalar_expression(const Expression& expr, bool strict) {
  switch (expr.kind()) {
    case ExprKind::NumberLiteral:
    case ExprKind::StringLiteral:
    case ExprKind::BoolLiteral:
    case ExprKind::NaLiteral:
    case ExprKind::Identifier:
    case ExprKind::Path:
      return true;
    case ExprKind::Call: {
      const Call& call = expr.as<Call>();
      // Without strict the callee is not looked at and only the arguments decide. Under strict the
      // form is checked first, and the arguments still have to be walked because the na/round test
      // does not examine them.
      if (strict && !is_na_or_round_call(call) && !is_literal_timestamp_call(call)) return false;
      for (const CallArg& arg : call.args) {
        if (!is_requested_scalar_expression(*arg.value, strict)) return false;
      }
      return true;
    }
    case ExprKind::Index: {
      const Index& index = expr.as<Index>();
      return is_requested_scalar_expression(*index.base, strict) &&
             is_requested_scalar_expression(*index.offset, strict);
    }
    case ExprKind::Unary:
      return is_requested_scalar_expression(*expr.as<Unary>().operand, strict);
    case ExprKind::Conditional:
    case ExprKind::Binary: {
      // Along the chain in a loop: the values of a conditional and what follows them are evaluated only on some
      // bars, and so is the right side of and/or.
      const Expression* x = &expr;
      bool strict_here = strict;
      // With strict clear, `ta.rsi(close, 14) > 50 and a` passes, since the left side keeps the
      // caller's flag. Swapped to `a and ta.rsi(close, 14) > 50` it fails, because the call now
      // stands on the right of `and` and is read strictly.
      while (true) {
        if (const auto* c = x->get_if<Conditional>()) {
          if (!is_requested_scalar_expression(*c->condition, strict_here) ||
              !is_requested_scalar_expression(*c->then_value, true))
            return false;
          // Following the else value here, and the left operand below, keeps long else-if chains
          // and long sums from deepening the recursion.
          x = c->else_value.get();
          strict_here = true;
        } else if (const auto* b = x->get_if<Binary>()) {
          const bool short_circuit = b->op == BinaryOp::And || b->op == BinaryOp::Or;
          if (!is_requested_scalar_expression(*b->right, strict_here || short_circuit)) return false;
          x = b->left.get();
        } else {
          return is_requested_scalar_expression(*x, strict_here);
        }
      }
    }
    case ExprKind::TupleLiteral:
    case ExprKind::Block:
    case ExprKind::Member:
      return false;
  }
  return false;
}

bool is_simple_scalar_block(const std::vector<Statement>& statements, bool strict, NameMap<bool>& declared,
                            const NameSet& excluded) {
  for (const Statement& stmt : statements) {
    if (!is_simple_scalar_statement(stmt, strict, declared, excluded)) return false;
  }
  return true;
}

}  // namespace duru
