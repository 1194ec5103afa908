// The properties document applied to a declaration: key order, value kinds and the first error.
#include "strategy_properties_json.hpp"

#include <gtest/gtest.h>

namespace duru::charter {
namespace {

std::string apply(StrategyDeclaration& d, std::string_view text) {
  Status s = apply_ui_properties(d, text);
  return s ? "ok" : s.error().to_string();
}

TEST(UiProperties, AppliesMembersInByteOrderOfTheirNames) {
  StrategyDeclaration d;
  EXPECT_EQ(apply(d, "{}"), "ok");
  EXPECT_EQ(d.initial_capital, StrategyDeclaration{}.initial_capital);
  EXPECT_EQ(apply(d, R"({"quantityValue": 10, "quantityType": "PercentOfEquity", "initialCapital": 5000,
                         "pyramiding": 2, "calcOnOrderFills": true})"),
            "ok");
  EXPECT_EQ(d.default_qty_type, QuantityType::PercentOfEquity);
  EXPECT_EQ(d.default_qty_value, 10.0);
  EXPECT_EQ(d.initial_capital, 5000.0);
  EXPECT_EQ(d.pyramiding, 2u);
  EXPECT_TRUE(d.calc_on_order_fills);
}

TEST(UiProperties, Refusals) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"[1]", "策略属性必须为对象"},
      {"\"x\"", "策略属性必须为对象"},
      {"null", "策略属性必须为对象"},
  };
  for (const auto& c : cases) {
    StrategyDeclaration d;
    EXPECT_EQ(apply(d, c.text), c.error) << c.text;
  }
  // The member whose name sorts first fails first; those before it stay applied.
  StrategyDeclaration d;
  const std::string first = apply(d, R"({"pyramiding": -1, "commissionType": "percent", "calcOnOrderFills": true})");
  StrategyDeclaration alone;
  EXPECT_EQ(first, apply(alone, R"({"commissionType": "percent"})"));
  EXPECT_NE(first, "ok");
  EXPECT_TRUE(d.calc_on_order_fills);
  // null is handed over as no value and refused by the property's own check.
  StrategyDeclaration e;
  EXPECT_NE(apply(e, R"({"calcOnOrderFills": null})"), "ok");
  // A syntax error is the reader's message.
  StrategyDeclaration f;
  EXPECT_NE(apply(f, "{"), "ok");
}

TEST(UiProperties, NestingIsBoundedAndKeysAreQuotedSafely) {
  StrategyDeclaration d;
  // (apply) keeps argument-dependent lookup from offering std::apply for the std::string arguments.
  // The same depth limit as the runtime options; a document of nothing but "[" stops at the limit.
  EXPECT_EQ((apply)(d, std::string(64, '[') + std::string(64, ']')), "策略属性必须为对象");
  EXPECT_EQ((apply)(d, std::string(65, '[') + std::string(65, ']')), "JSON nesting deeper than 64 levels");
  EXPECT_EQ((apply)(d, "{\"a\":" + std::string(100000, '[')), "JSON nesting deeper than 64 levels");
  // Control characters of a key are escaped, and a long key is cut with a mark.
  EXPECT_EQ(apply(d, R"({"a\u0000b\u001b[0m": 1})"), "不支持的策略属性：a\\u0000b\\u001b[0m");
  EXPECT_EQ((apply)(d, "{\"" + std::string(1000, 'k') + "\": 1}"),
            "不支持的策略属性：" + std::string(200, 'k') + "…");
  EXPECT_EQ(apply(d, R"({"a\u0000": true})"), "不支持的策略属性：a\\u0000");
}

}  // namespace
}  // namespace duru::charter
