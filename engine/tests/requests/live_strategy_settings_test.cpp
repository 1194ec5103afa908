// The live strategy-settings check, over declarations read from scripts and over overridden settings.
#include "requests/live_strategy_settings.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "../analysis/test_scripts.hpp"
#include "setup/strategy_declaration_reader.hpp"
#include "strategy/strategy_properties.hpp"

namespace duru {
namespace {

using testing::parse_test_script;

// Checks which strategy settings are accepted for live use, by comparing the check's verdict, "ok"
// or one error text, with the expected one. Settings reach the check in three ways: read from a
// script's declaration, set directly on a struct for values such as NaN, and read from a script
// and then changed by a properties document. The check reports a single error, so the order of its
// rules is part of what is tested.
std::string outcome(const StrategyDeclaration& settings) {
  Status status = check_live_strategy_settings(settings);
  return status ? "ok" : status.error().to_string();
}

constexpr const char* kPyramiding = "live unsupported pyramiding > 0; specify pyramiding=0";
constexpr const char* kCapital = "live initial capital must be finite and positive";
constexpr const char* kQuantity = "live default quantity must be finite and positive";

TEST(LiveStrategySettingsTest, DeclaredSettings) {
  struct Case {
    const char* declaration;
    const char* expected;
  };
  // The rows with two or more faults fix the order: pyramiding first, then calc_on_order_fills,
  // then capital, then quantity. With initial_capital = 0 and default_qty_value = 0 together, only
  // the capital message appears.
  const Case cases[] = {
      {"strategy(\"s\", pyramiding = 0)", "ok"},
      {"strategy(\"s\", pyramiding = 0, initial_capital = 1000000, default_qty_value = 1)", "ok"},
      {"strategy(\"s\")", kPyramiding},  // a declaration without pyramiding allows one more entry
      {"strategy(\"s\", pyramiding = 1, calc_on_order_fills = true)", kPyramiding},  // the first rule wins
      {"strategy(\"s\", pyramiding = 0, calc_on_order_fills = true)", "live unsupported calc_on_order_fills"},
      {"strategy(\"s\", pyramiding = 0, calc_on_order_fills = true, initial_capital = 0)",
       "live unsupported calc_on_order_fills"},
      {"strategy(\"s\", pyramiding = 0, initial_capital = 0)", kCapital},
      {"strategy(\"s\", pyramiding = 0, initial_capital = 0, default_qty_value = 0)", kCapital},
      {"strategy(\"s\", pyramiding = 0, default_qty_value = 0)", kQuantity},
  };
  for (const Case& c : cases) {
    Result<StrategyDeclaration> declared = read_strategy_declaration(parse_test_script(5, c.declaration));
    ASSERT_TRUE(declared) << c.declaration << ": " << declared.error().to_string();
    EXPECT_EQ(outcome(*declared), c.expected) << c.declaration;
  }
}

TEST(LiveStrategySettingsTest, ValuesThatAreNotFiniteAndPositive) {
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  const double tiny = std::numeric_limits<double>::denorm_min();
  struct Case {
    double capital;
    double quantity;
    const char* expected;
  };
  // Negative zero is not greater than zero, so it is refused like 0. The smallest positive double
  // is accepted for both settings: the rule has no minimum beyond being positive.
  const Case cases[] = {
      {nan, 1, kCapital}, {inf, 1, kCapital},  {-0.0, 1, kCapital},   {1, nan, kQuantity},
      {1, -inf, kQuantity}, {1, 0.0, kQuantity}, {tiny, tiny, "ok"},
  };
  for (const Case& c : cases) {
    StrategyDeclaration settings;
    // Pyramiding is checked before the amounts, so it is set to 0 to let the capital and quantity
    // rules decide.
    settings.pyramiding = 0;
    settings.initial_capital = c.capital;
    settings.default_qty_value = c.quantity;
    EXPECT_EQ(outcome(settings), c.expected) << c.capital << " " << c.quantity;
  }
}

// What the check reads is the declaration with the deployment's properties applied.
TEST(LiveStrategySettingsTest, OverriddenSettingsAreChecked) {
  Result<StrategyDeclaration> declared = read_strategy_declaration(parse_test_script(5, "strategy(\"s\", pyramiding = 0)"));
  ASSERT_TRUE(declared);
  StrategyPropertiesDocument document;
  document.members["quantityValue"] = StrategyPropertyValue::of_number(0);
  // A copy, so that the declared settings stay unchanged and can be checked beside the overridden
  // ones.
  StrategyDeclaration overridden = *declared;
  Status applied = apply_strategy_properties(overridden, document, PropertiesReader::Trader);
  ASSERT_TRUE(applied) << applied.error().to_string();
  EXPECT_EQ(outcome(*declared), "ok");
  // The document's quantityValue of 0 replaced the default quantity, so a script that passes as
  // declared is refused once overridden.
  EXPECT_EQ(outcome(overridden), kQuantity);
}

}  // namespace
}  // namespace duru
