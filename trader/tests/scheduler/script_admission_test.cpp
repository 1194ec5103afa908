// Script admission: parameters as input overrides, libraries, the live strategy settings and the engine's
// live check, with their exact texts.
#include "scheduler/script_admission.hpp"

#include <string>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "instance_fixture.hpp"
#include "scheduler/compile_options.hpp"
#include "scheduler/live_properties.hpp"
#include "setup/compile_entry.hpp"

namespace duru::trader::testing {
namespace {

// Builds instance configurations around small scripts and checks whether they are admitted for
// live running and with which settings. The tables go through admit(), which turns the outcome
// into one text, either the error or "warmup N", so accepted and refused cases can share a column.
// Where single fields matter, the tests call build_compile_options, read_strategy_properties or
// read_live_script_features themselves. The script below serves the parameter tests: two of its
// inputs share the title "Len", which makes that title ambiguous, while "Length", "Ratio" and
// "Tint" are unique.
const std::string kInputs = script_with("\"S\", pyramiding = 0",
                                        "a = input.int(14, \"Len\")\nb = input.int(3, \"Len\")\n"
                                        "c = input.color(color.red, \"Tint\")\nd = input.int(5, \"Length\")\n"
                                        "e = input.float(1.5, \"Ratio\")\n");

// The call id of the input titled `title`.
std::string call_id_of(const std::string& source, const std::string& title) {
  auto sites = list_input_sites(source);
  EXPECT_TRUE(sites);
  for (const InputSite& site : *sites)
    if (site.title == title) return std::to_string(site.call_id);
  ADD_FAILURE() << "no input titled " << title;
  return "";
}

// The number after "warmup" is the count of bars the admitted script needs before it can run, so
// "warmup 0" means accepted with no history needed.
std::string admit(const nlohmann::json& configuration) {
  auto requirements = admit_live_source(configuration);
  if (!requirements) return requirements.error().to_string();
  return "warmup " + std::to_string(requirements->warmup_bars);
}

// Changes nothing but the parameters of the base configuration, so a refusal in the table comes
// from them.
nlohmann::json with_parameters(const std::string& source, nlohmann::json parameters) {
  nlohmann::json configuration = base_configuration(source);
  configuration["parameters"] = std::move(parameters);
  return configuration;
}

TEST(ScriptAdmission, ParametersAndTheirTexts) {
  const std::string length_id = call_id_of(kInputs, "Length");
  const std::string ratio_id = call_id_of(kInputs, "Ratio");
  const struct {
    // A key is either a unique title or a call id. A plain value works with both; an object with a
    // type and a value works with a call id alone and may hold no third key.
    nlohmann::json parameters;
    // The large numbers lie around 2^53 = 9007199254740992, up to which a double holds every
    // integer. A typed 2^53 + 1 is refused, as is its negative, while a typed 2^53 passes. The
    // same 2^53 + 1 given as a plain value is accepted and rounded. A missing type and an empty
    // type give different texts.
    std::string expected;
  } cases[] = {
      {{{"Len", 20}}, "parameter must identify one input call ID or unique title: Len"},
      {{{"Nothing", 20}}, "parameter must identify one input call ID or unique title: Nothing"},
      {{{"Length", 20}}, "warmup 0"},
      {{{length_id, 20}}, "warmup 0"},
      {{{"Length", {{"type", "number"}, {"value", 20}}}}, "typed inputs must identify an exact source call ID"},
      {{{length_id, {{"type", "number"}, {"value", 20}}}}, "warmup 0"},
      {{{ratio_id, {{"type", "number"}, {"value", 9007199254740993ull}}}}, "input loses integer precision"},
      {{{ratio_id, {{"type", "number"}, {"value", -9007199254740993ll}}}}, "input loses integer precision"},
      {{{ratio_id, {{"type", "number"}, {"value", 9007199254740992ull}}}}, "warmup 0"},
      {{{ratio_id, 9007199254740993ull}}, "warmup 0"},
      {{{length_id, {{"type", "number"}, {"value", "20"}}}}, "number input must be finite"},
      {{{length_id, {{"type", "int"}, {"value", 3}}}}, "unsupported typed input"},
      {{{length_id, {{"type", "number"}, {"value", 3}, {"note", "x"}}}}, "typed input requires only type and value"},
      {{{length_id, {{"value", 3}}}}, "typed input requires only type and value"},
      {{{length_id, {{"type", ""}, {"value", 3}}}}, "type is required"},
      {{{length_id, {{"type", "bool"}, {"value", 3}}}}, "bool input must be boolean"},
      {{{length_id, {{"type", "string"}, {"value", 3}}}}, "typed input value must be a string"},
      {{{"Length", nullptr}}, "input values must be boolean, number or string"},
      {{{"Length", nlohmann::json::array()}}, "input values must be boolean, number or string"},
  };
  // Prints the parameters with a mismatch, since several cases expect the same text.
  for (const auto& c : cases) EXPECT_EQ(admit(with_parameters(kInputs, c.parameters)), c.expected) << c.parameters;
}

TEST(ScriptAdmission, OverrideKindsFollowTheInput) {
  const std::string tint_id = call_id_of(kInputs, "Tint");
  // A plain text takes its kind from the input it is given to, so "#00FF00" becomes a color here.
  // The typed form below states its own kind and stays a string although the input is the same.
  auto plain = build_compile_options(with_parameters(kInputs, {{"Tint", "#00FF00"}}));
  ASSERT_TRUE(plain) << plain.error().to_string();
  // Stops the test before the element is read if there is no override.
  ASSERT_EQ(plain->overrides.size(), 1u);
  EXPECT_EQ(plain->overrides[0].value.kind, InputValueKind::Color);
  // Shows that the title was resolved to the call id of that input.
  EXPECT_EQ(std::to_string(plain->overrides[0].call_id), tint_id);

  auto typed = build_compile_options(with_parameters(kInputs, {{tint_id, {{"type", "string"}, {"value", "#00FF00"}}}}));
  ASSERT_TRUE(typed);
  EXPECT_EQ(typed->overrides[0].value.kind, InputValueKind::String);

  // Plain numbers are rounded to the nearest float without the precision check.
  auto rounded = build_compile_options(with_parameters(kInputs, {{"Ratio", 9007199254740993ull}}));
  ASSERT_TRUE(rounded);
  // 2^53 + 1 lies halfway between the doubles 2^53 and 2^53 + 2, and the tie goes to the even one,
  // 2^53.
  EXPECT_EQ(rounded->overrides[0].value.number, 9007199254740992.0);
}

TEST(ScriptAdmission, Libraries) {
  nlohmann::json configuration = base_configuration();
  // An empty array is accepted as no libraries, although libraries are otherwise given as an
  // object keyed by path.
  configuration["libraries"] = nlohmann::json::array();
  EXPECT_EQ(admit(configuration), "warmup 0");
  // An entry needs both its source and its sha256. The two cases leave out one at a time, and the
  // error names the one left out.
  configuration["libraries"] = {{"me/lib/1", {{"sha256", "ab"}}}};
  EXPECT_EQ(admit(configuration), "source is required");
  configuration["libraries"] = {{"me/lib/1", {{"source", "x"}}}};
  EXPECT_EQ(admit(configuration), "sha256 is required");
}

TEST(ScriptAdmission, StrategySettings) {
  // Says nothing about pyramiding, which is refused just like a value above 0. The script or the
  // strategy properties must state 0, and a property of 0 is enough to admit this script.
  const std::string undeclared_pyramiding = script_with("\"S\"", "x = 1\n");
  const struct {
    std::string source;
    nlohmann::json properties;  // absent when null is not meant
    // Tells a property set that is absent from one that is present but null: the first is allowed,
    // the second is refused as not being an object.
    bool give;
    std::string expected;
  } cases[] = {
      {kLimitEntryScript, nullptr, true, "strategy properties must be an object"},
      {kLimitEntryScript, nlohmann::json::array(), true, "strategy properties must be an object"},
      {undeclared_pyramiding, nullptr, false, "live unsupported pyramiding > 0; specify pyramiding=0"},
      {undeclared_pyramiding, {{"pyramiding", 0}}, true, "warmup 0"},
      {undeclared_pyramiding, {{"pyramiding", 2}}, true, "live unsupported pyramiding > 0; specify pyramiding=0"},
      {kLimitEntryScript, {{"nonsense", 1}}, true, "不支持的策略属性：nonsense"},
      {script_with("\"S\", pyramiding = 0, currency = \"EUR\"", "x = 1\n"), nullptr, false,
       "live unsupported account currency conversion; only USDT quote accounting is supported"},
      {script_with("\"S\", pyramiding = 0, currency = \"USDT\"", "x = 1\n"), nullptr, false, "warmup 0"},
      {kLimitEntryScript, {{"commissionValue", 5}}, true, "warmup 0"},
  };
  for (const auto& c : cases) {
    nlohmann::json configuration = base_configuration(c.source);
    if (c.give) configuration["strategy_properties"] = c.properties;
    EXPECT_EQ(admit(configuration), c.expected) << c.source << " " << c.properties;
  }
}

// Live running takes its capital from the budget and sets the simulated costs to zero, whatever
// the configuration asks for. Settings that are not costs or capital, here marginLong and
// processOrdersOnClose, are carried over.
TEST(ScriptAdmission, LivePropertiesFixCapitalAndCosts) {
  nlohmann::json configuration = base_configuration();
  configuration["budget"] = "2500.5";
  configuration["strategy_properties"] = {{"initialCapital", 5},        {"commissionValue", 5},
                                          {"commissionType", "CashPerOrder"}, {"slippageTicks", 3},
                                          {"backtestFillLimitsAssumption", 2}, {"marginLong", 50},
                                          {"processOrdersOnClose", true}};
  auto options = build_compile_options(configuration);
  ASSERT_TRUE(options);
  auto properties = read_strategy_properties(configuration, *options);
  ASSERT_TRUE(properties) << properties.error().to_string();
  // The budget "2500.5" wins over the initialCapital of 5.
  EXPECT_EQ(properties->initial_capital, 2500.5);
  // The commission of 5 per order, the slippage of 3 ticks and the fill assumption of 2 are
  // accepted in the configuration but replaced here, so no invented cost enters the live figures.
  EXPECT_EQ(properties->commission_value, 0.0);
  EXPECT_EQ(properties->commission_type, CommissionType::Percent);
  EXPECT_EQ(properties->slippage, 0u);
  EXPECT_EQ(properties->backtest_fill_limits_assumption, 0u);
  EXPECT_EQ(properties->margin_long, 50.0);
  EXPECT_TRUE(properties->process_orders_on_close);

  // A JSON number is refused even when it is whole; the budget has to be text. The options built
  // earlier are reused, so the error comes from reading the properties.
  configuration["budget"] = 5;
  EXPECT_EQ(read_strategy_properties(configuration, *options).error().to_string(), "budget must be a decimal string");
}

TEST(ScriptAdmission, Features) {
  const std::string script = script_with("\"S\", pyramiding = 0",
                                         "h = request.security(syminfo.tickerid, \"240\", close)\n"
                                         "strategy.entry(\"L\", strategy.long)\nstrategy.exit(\"X\", \"L\", stop = 1)\n");
  auto features = read_live_script_features(base_configuration(script));
  ASSERT_TRUE(features) << features.error().to_string();
  EXPECT_TRUE(features->has_exit);
  // The timeframe is the one passed to request.security in the script, kept as its text.
  EXPECT_EQ(features->requested_timeframes, std::vector<std::string>{"240"});
  auto requirements = admit_live_source(base_configuration(script));
  ASSERT_TRUE(requirements);
  // Set for an entry that gives no limit price, as strategy.entry does here.
  EXPECT_TRUE(requirements->has_unproven_entry_limit);
}

// The bundled live strategy is admitted as it ships and with its lengths changed; its market entry and its
// bracket are what the live rules expect.
TEST(ScriptAdmission, BundledLiveStrategy) {
  const std::string source = bundled_example("live_trend.duru");
  // Ends the test with the example's path when no source was read, so that a missing example is
  // not mistaken for a refused one.
  ASSERT_FALSE(source.empty()) << "examples/live_trend.duru";
  const nlohmann::json configuration = base_configuration(source);
  auto requirements = admit_live_source(configuration);
  ASSERT_TRUE(requirements) << requirements.error().to_string();
  EXPECT_TRUE(requirements->has_exit);
  EXPECT_TRUE(requirements->has_unproven_entry_limit);
  EXPECT_TRUE(requirements->requested_timeframes.empty());
  EXPECT_EQ(requirements->warmup_bars, 40u);
  // The warmup follows the overridden input and not the default in the source: setting this length
  // to 50 raises it from 40 bars to 64.
  EXPECT_EQ(admit(with_parameters(source, {{"Slow EMA length", 50}})), "warmup 64");
}

}  // namespace
}  // namespace duru::trader::testing
