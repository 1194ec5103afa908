// Checks and effects of the strategy-properties keys.
#include "strategy/strategy_properties.hpp"

#include <cmath>
#include <string>


#include "support/echoed_text.hpp"
namespace duru {

namespace {

using Kind = StrategyPropertyValue::Kind;

// Turns the members of a parsed properties document into field changes on a StrategyDeclaration.
// apply_strategy_properties refuses a non-object, then passes each member to
// apply_strategy_property, which finds the field by exact key match, runs the value through one of
// the checks in the unnamed namespace and stores the result. A failed check returns early through
// DURU_TRY_ASSIGN, so its error reaches the caller. No check looks at another key, so the order of
// the members only decides which error is reported first.
constexpr double kMaxSafeInteger = 9007199254740991.0;

// `key` is the document's, quoted as input; `what` is ours.
EngineError key_error(std::string_view key, std::string_view what) {
  std::string message = echoed_text(key);
  message += what;
  return EngineError(std::move(message));
}

// The checks build on each other: a number, then not negative and finite, then whole and safe.
Result<double> number_value(std::string_view key, const StrategyPropertyValue& v) {
  if (v.kind != Kind::Number) return key_error(key, " 必须为数值");
  return v.number;
}

Result<double> non_negative_finite(std::string_view key, const StrategyPropertyValue& v) {
  DURU_TRY_ASSIGN(double d, number_value(key, v));
  // Written as !(d >= 0) so that NaN, which fails every comparison, is refused together with the
  // negatives. Negative zero passes, since it compares equal to 0.
  if (!(d >= 0) || !std::isfinite(d)) return key_error(key, " 必须为非负有限数值");
  return d;
}

Result<std::uint64_t> safe_integer(std::string_view key, const StrategyPropertyValue& v) {
  DURU_TRY_ASSIGN(double d, non_negative_finite(key, v));
  // The bound is 2^53 - 1; above it neighbouring integers can share one double. It also keeps the
  // cast below within std::uint64_t. So 3.0 becomes 3, 2.5 fails because trunc gives 2, and
  // 9007199254740992 fails the bound.
  if (std::trunc(d) != d || d > kMaxSafeInteger) return key_error(key, " 必须为非负安全整数");
  return static_cast<std::uint64_t>(d);
}

Result<bool> bool_value(std::string_view key, const StrategyPropertyValue& v) {
  if (v.kind != Kind::Bool) return key_error(key, " 必须为布尔值");
  return v.flag;
}

// The position of the value's text among the accepted words, or a failure with the fixed message.
Result<std::uint8_t> word_code(const StrategyPropertyValue& v, std::initializer_list<std::string_view> words,
                               const char* message) {
  if (v.kind == Kind::Text) {
    std::uint8_t code = 0;
    for (std::string_view w : words) {
      // The match is exact, including case, and the code is the word's place counted from 0.
      if (v.text == w) return code;
      ++code;
    }
  }
  return EngineError(message);
}

}  // namespace

Status apply_strategy_property(StrategyDeclaration& d, std::string_view key, const StrategyPropertyValue& v) {
  if (key == "pyramiding") {
    DURU_TRY_ASSIGN(d.pyramiding, safe_integer(key, v));
  } else if (key == "marginLong") {
    DURU_TRY_ASSIGN(d.margin_long, non_negative_finite(key, v));
    // Raised only after the check has passed, so a refused margin leaves the flag as it was.
    d.margin_long_set = true;
  } else if (key == "marginShort") {
    DURU_TRY_ASSIGN(d.margin_short, non_negative_finite(key, v));
    d.margin_short_set = true;
  } else if (key == "quantityType") {
    // The code is cast straight to the enum, so the words must stay in the order of QuantityType's
    // values: "Cash" is second and gives 1. The same holds for the commission types and the
    // closing rules below.
    DURU_TRY_ASSIGN(std::uint8_t code, word_code(v, {"Fixed", "Cash", "PercentOfEquity"}, "订单大小类型无效"));
    d.default_qty_type = static_cast<QuantityType>(code);
  } else if (key == "quantityValue") {
    DURU_TRY_ASSIGN(d.default_qty_value, non_negative_finite(key, v));
  } else if (key == "slippageTicks") {
    DURU_TRY_ASSIGN(d.slippage, safe_integer(key, v));
  } else if (key == "initialCapital") {
    DURU_TRY_ASSIGN(d.initial_capital, non_negative_finite(key, v));
  } else if (key == "commissionType") {
    DURU_TRY_ASSIGN(std::uint8_t code,
                    word_code(v, {"Percent", "CashPerContract", "CashPerOrder"}, "手续费类型无效"));
    d.commission_type = static_cast<CommissionType>(code);
  } else if (key == "commissionValue") {
    DURU_TRY_ASSIGN(d.commission_value, non_negative_finite(key, v));
  } else if (key == "calcOnOrderFills") {
    DURU_TRY_ASSIGN(d.calc_on_order_fills, bool_value(key, v));
  } else if (key == "closeEntriesRule") {
    DURU_TRY_ASSIGN(std::uint8_t code, word_code(v, {"Fifo", "Any"}, "平仓规则无效"));
    d.close_entries_rule = static_cast<CloseEntriesRule>(code);
  } else if (key == "processOrdersOnClose") {
    DURU_TRY_ASSIGN(d.process_orders_on_close, bool_value(key, v));
  } else if (key == "backtestFillLimitsAssumption") {
    DURU_TRY_ASSIGN(d.backtest_fill_limits_assumption, safe_integer(key, v));
  } else {
    // A misspelt key ends here as an error instead of being ignored.
    return EngineError("不支持的策略属性：" + echoed_text(key));
  }
  return {};
}

Status apply_strategy_properties(StrategyDeclaration& declaration, const StrategyPropertiesDocument& document,
                                 PropertiesReader reader) {
  // The reader changes only the wording of this refusal; the members are treated alike for both.
  if (!document.is_object)
    return EngineError(reader == PropertiesReader::Charter ? "策略属性必须为对象"
                                                           : "strategy properties must be an object");
  for (const auto& [key, value] : document.members) {
    Status applied = apply_strategy_property(declaration, key, value);
    if (!applied) return applied;
  }
  return {};
}

}  // namespace duru
