// Argument binding and the structural independence proof of library request calls.
#include "libraries/library_requests.hpp"

#include <array>
#include <cmath>
#include <optional>

#include "syntax/chain_operands.hpp"

namespace duru {
namespace {

// Binds the arguments of a library's request.security call to fixed slots, and proves from the
// shape of the requested expression alone that it uses no forbidden name. The proof is a recursion
// between two functions: prove_request_independence decides by node kind, and prove_operand strips
// history references and unary operators before handing the node beneath back to it. True means
// that the expression reads syminfo.cftc_code, false that it does not, and an error that
// independence is not proven. Nothing is evaluated, and no state is kept between calls.
constexpr std::array<const char*, 8> kSlotNames = {
    "symbol",   "timeframe",       "expression", "gaps", "lookahead", "ignore_invalid_symbol",
    "currency", "calc_bars_count",
};
// These indexes must follow the order of kSlotNames, where a name's place is also its positional
// argument number. Moving a name without them would bind the wrong argument.
constexpr std::size_t kExpressionSlot = 2;
constexpr std::size_t kCurrencySlot = 6;

EngineError unsupported_shape() {
  return EngineError("unsupported library request expression shape; independence not proven");
}

// A history offset must be a literal whole number written without a decimal point or exponent.
Status check_history_offset(const Expression& offset, const std::set<ExprId>& float_literal_ids) {
  const auto* n = offset.get_if<NumberLiteral>();
  // 1 and 1.0 hold the same value once parsed, so only the id set tells them apart: close[1]
  // passes, while close[1.0] is refused when its literal's id is in the set.
  if (n && std::isfinite(n->value) && std::trunc(n->value) == n->value && n->value >= 0 &&
      !float_literal_ids.count(offset.id)) {
    return {};
  }
  return EngineError("only fixed nonnegative integer-literal request history is proven");
}

// Walks down through history references and unary operators to the first node that the general rules prove.
Result<bool> prove_operand(const Expression& start, const std::set<std::string>& names,
                           const std::set<ExprId>& float_literal_ids) {
  const Expression* e = &start;
  // A loop instead of recursion, so a long run of such forms uses no extra stack. For -close[1][2]
  // it drops the minus, checks the offsets 2 and 1, and stops at close.
  for (;;) {
    if (const auto* index = e->get_if<Index>()) {
      DURU_TRY(check_history_offset(*index->offset, float_literal_ids));
      e = index->base.get();
      continue;
    }
    if (const auto* unary = e->get_if<Unary>()) {
      e = unary->operand.get();
      continue;
    }
    switch (e->kind()) {
      case ExprKind::NumberLiteral:
      case ExprKind::StringLiteral:
      case ExprKind::BoolLiteral:
      case ExprKind::NaLiteral:
      case ExprKind::Identifier:
      case ExprKind::Path:
      case ExprKind::Conditional:
      case ExprKind::Binary:
        // The root flag is false from here down, so a tuple under an operator or a history
        // reference cannot pass.
        return prove_request_independence(*e, names, float_literal_ids, false);
      default:
        return unsupported_shape();
    }
  }
}

}  // namespace

Result<LibraryRequestArguments> bind_library_request_arguments(const std::vector<CallArg>& args) {
  std::array<const Expression*, kSlotNames.size()> slots{};
  std::size_t positional = 0;
  bool named_seen = false;
  for (const auto& arg : args) {
    std::size_t slot;
    if (!arg.name) {
      // Positional arguments fill the slots from the left and must come before any named one; a
      // ninth is refused before it could index past the table.
      if (named_seen || positional >= kSlotNames.size()) {
        return EngineError("unsupported library request.security positional argument order/count");
      }
      slot = positional++;
    } else {
      named_seen = true;
      std::optional<std::size_t> found;
      for (std::size_t i = 0; i < kSlotNames.size(); ++i) {
        if (*arg.name == kSlotNames[i]) found = i;
      }
      if (!found) return EngineError("unknown library request.security argument " + *arg.name);
      slot = *found;
    }
    // A slot is filled once, by position or by name: a call with a first positional argument and
    // also symbol = "X" fails here.
    if (slots[slot])
      return EngineError(std::string("duplicate library request.security argument ") + kSlotNames[slot]);
    slots[slot] = arg.value.get();
  }
  if (!slots[0] || !slots[1] || !slots[kExpressionSlot]) {
    return EngineError("library request.security requires symbol, timeframe and expression");
  }
  // The result points into args and must not outlive them. For currency only its presence is kept,
  // so currency = na counts as given too.
  return LibraryRequestArguments{slots[kExpressionSlot], slots[kCurrencySlot] != nullptr};
}

Result<bool> prove_request_independence(const Expression& expr, const std::set<std::string>& names,
                                        const std::set<ExprId>& float_literal_ids, bool root) {
  switch (expr.kind()) {
    case ExprKind::NumberLiteral:
      if (!std::isfinite(expr.as<NumberLiteral>().value)) return unsupported_shape();
      return false;
    case ExprKind::StringLiteral:
    case ExprKind::BoolLiteral:
    case ExprKind::NaLiteral:
      return false;
    case ExprKind::TupleLiteral: {
      if (!root) return unsupported_shape();
      bool metadata = false;
      for (const auto& el : expr.as<TupleLiteral>().elements) {
        // Elements are proved with root false, so [close, [open, high]] is refused. One element
        // that reads metadata marks the whole tuple.
        DURU_TRY_ASSIGN(bool uses, prove_request_independence(el, names, float_literal_ids, false));
        metadata = metadata || uses;
      }
      return metadata;
    }
    case ExprKind::Identifier: {
      const std::string& name = expr.as<Identifier>().name;
      // This test must come before the price names: a library with its own binding called close
      // would otherwise be taken to mean the chart's series.
      if (names.count(name)) {
        return EngineError("request expression references lexical binding " + name +
                           "; independence not proven");
      }
      if (name == "open" || name == "high" || name == "low" || name == "close" || name == "volume")
        return false;
      return unsupported_shape();
    }
    case ExprKind::Path: {
      const auto& segments = expr.as<Path>().segments;
      if (segments.size() != 2 || segments[0] != "syminfo" || segments[1] != "cftc_code")
        return unsupported_shape();
      if (names.count("syminfo")) return EngineError("request expression syminfo is shadowed");
      return true;
    }
    case ExprKind::Index: {
      const auto& index = expr.as<Index>();
      DURU_TRY(check_history_offset(*index.offset, float_literal_ids));
      return prove_operand(*index.base, names, float_literal_ids);
    }
    case ExprKind::Unary:
      return prove_operand(*expr.as<Unary>().operand, names, float_literal_ids);
    case ExprKind::Conditional:
    case ExprKind::Binary: {
      // Every operand of the chain, in order, the first failure ending the proof.
      bool uses = false;
      // The callback can only answer whether to stop, so a failure leaves the walk through this
      // variable.
      Status status;
      any_chain_operand(expr, [&](const Expression& operand) {
        Result<bool> proved = prove_request_independence(operand, names, float_literal_ids, false);
        if (!proved) {
          status = std::move(proved).error();
          return true;
        }
        uses = uses || *proved;
        return false;
      });
      if (!status) return std::move(status).error();
      return uses;
    }
    case ExprKind::Block:
    case ExprKind::Call:
    case ExprKind::Member:
      // Calls are refused whatever they name, so even ta.sma(close, 5) is not proven.
      return unsupported_shape();
  }
  return unsupported_shape();
}

}  // namespace duru
