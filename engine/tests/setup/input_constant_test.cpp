// The input-constant evaluator over expressions of small scripts, and its name checks.
#include "setup/input_constant.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "analysis/test_scripts.hpp"
#include "support/number_text.hpp"

namespace duru {
namespace {

// "kind value", "kind ?" for an unknown value, or "none" when not constant.
std::string describe(const std::optional<InputConstant>& c) {
  // An empty optional means the expression is not constant, and it must be handled first because
  // the lines below read through c.
  if (!c) return "none";
  std::string out = input_type_name(c->kind) + " ";
  // A kind can be known without its value: color.new(color.red, 50) is certainly a color, yet
  // yields only "color ?".
  if (!c->value) return out + "?";
  switch (c->value->kind) {
    case InputValueKind::Number:
      // format_number keeps a ".0" on whole numbers, so the integer 14 reads "int 14.0" and only
      // the kind word tells it from a float.
      return out + format_number(c->value->number);
    case InputValueKind::Bool:
      return out + (c->value->boolean ? "true" : "false");
    default:
      // The remaining kinds carry their value as text, shown as stored: "color color.red", "source
      // close", "enum:Mode Mode.fast".
      return out + c->value->text;
  }
}

// Evaluates the value of `v = <expr>` in a script that declares the enum Mode (fast, slow); `constants` are
// the known globals.
std::string eval_text(unsigned version, const std::string& expr, const NameMap<InputConstant>& constants = {}) {
  Program program = testing::parse_test_script(version, "v = " + expr + "\n");
  // Calling back() on an empty vector is undefined, so a script without statements ends here with
  // a text that no table row expects.
  if (program.statements.empty()) return "parse failed";
  const NameMap<NameSet> enums = {{"Mode", {"fast", "slow"}}};
  // The literal id sets must come from the same parse as the expression. They separate what the
  // value alone does not show, such as 14.0 from 14, or #ff0000 from the quoted "#ff0000".
  InputConstantScope scope{constants, enums, program.color_literal_ids, program.float_literal_ids, version};
  return describe(eval_input_constant(program.statements.back().as<Assign>().value, scope));
}

// The version matters for division: 7 / 2 truncates to int 3 in version 5 but gives float 3.5 in
// version 6. A conditional takes a kind that fits both branches, so true ? 1 : 2.5 is float 1.0.
TEST(InputConstant, EvaluatesExpressionsByKind) {
  struct Case {
    unsigned version;
    const char* expr;
    const char* expected;
  } cases[] = {
      {5, "14", "int 14.0"},
      {5, "14.0", "float 14.0"},
      {5, "-14", "int -14.0"},
      {5, "7 / 2", "int 3.0"},
      {6, "7 / 2", "float 3.5"},
      {5, "7 / 0", "none"},
      {5, "7 % 0", "none"},
      {5, "-7 % 2", "int -1.0"},
      {5, "1 + 2.5", "float 3.5"},
      {5, "1 < 2", "bool true"},
      {5, "1e300 * 1e300", "none"},
      {5, "1 and 2", "none"},
      {5, "\"a\" + \"b\"", "string ab"},
      {5, "\"a\" + 1", "none"},
      {5, "true ? 1 : 2.5", "float 1.0"},
      {5, "close > 1 ? 1 : 2", "none"},
      {5, "not true", "bool false"},
      {5, "true and false", "bool false"},
      {5, "true < false", "none"},
      {5, "int(2.7)", "int 2.0"},
      {5, "int(-2.7)", "int -2.0"},
      {5, "float(3)", "float 3.0"},
      {5, "color.new(color.red, 50)", "color ?"},
      {5, "color.rgb(1, 2, 3)", "color ?"},
      {5, "color.rgb(1, 2)", "none"},
      {5, "timestamp(\"2020-01-01\")", "int ?"},
      {5, "timestamp(2020, 1, 1)", "none"},
      {5, "ta.sma(close, 14)", "none"},
      {5, "float(close)", "none"},
      {5, "close", "source close"},
      {5, "volume", "none"},
      {5, "color.red", "color color.red"},
      {5, "color.pink", "none"},
      {5, "#ff0000", "color #ff0000"},
      {5, "\"#ff0000\"", "string #ff0000"},
      {5, "Mode.fast", "enum:Mode Mode.fast"},
      {5, "Mode.turbo", "none"},
      {5, "na", "none"},
      {5, "[1, 2]", "none"},
      {5, "unknown_name", "none"},
  };
  for (const Case& c : cases) {
    // The version is part of the message because 7 / 2 appears under two versions.
    EXPECT_EQ(eval_text(c.version, c.expr), c.expected) << "version " << c.version << ": " << c.expr;
  }
}

TEST(InputConstant, KnownConstantsAndEnumsWinOverBuiltInNames) {
  NameMap<InputConstant> constants;
  // Without this entry close evaluates to "source close"; with it, both kind and value come from
  // the map.
  constants.emplace("close", InputConstant{InputKind{InputKindTag::Int, {}}, InputValue::of_number(3)});
  constants.emplace("len", InputConstant{InputKind{InputKindTag::Float, {}}, InputValue::of_number(2)});
  EXPECT_EQ(eval_text(5, "close", constants), "int 3.0");
  // The known kind carries through arithmetic: float 2 times int 2 stays float, giving 4.0.
  EXPECT_EQ(eval_text(5, "len * 2", constants), "float 4.0");
  // An enum named color with a member pink makes color.pink an enum member.
  Program program = testing::parse_test_script(5, "v = color.pink\n");
  const NameMap<NameSet> enums = {{"color", {"pink"}}};
  // The scope is built by hand because eval_text fixes its enums to Mode.
  InputConstantScope scope{constants, enums, program.color_literal_ids, program.float_literal_ids, 5};
  EXPECT_EQ(describe(eval_input_constant(program.statements.back().as<Assign>().value, scope)),
            "enum:color color.pink");
}

TEST(InputConstant, NameChecksAndValueEquality) {
  EXPECT_TRUE(is_price_source_name("hlcc4"));
  EXPECT_FALSE(is_price_source_name("volume"));
  EXPECT_TRUE(is_named_color("fuchsia"));
  EXPECT_FALSE(is_named_color("pink"));
  for (const char* good : {"#a0B1c2", "#a0B1c2d3"}) EXPECT_TRUE(is_hex_color_text(good)) << good;
  // After the # exactly six or eight hex digits are accepted. These have five digits, seven
  // digits, no #, a non-hex g, and nothing at all.
  for (const char* bad : {"#a0B1c", "#a0B1c2d", "a0B1c2d", "#a0B1g2", ""}) EXPECT_FALSE(is_hex_color_text(bad)) << bad;
  EXPECT_EQ(InputValue::of_number(2), InputValue::of_number(2.0));
  // Numbers compare as doubles, so NaN is unequal even to itself.
  EXPECT_FALSE(InputValue::of_number(std::nan("")) == InputValue::of_number(std::nan("")));
  // The kind takes part in equality, so the same text as a string and as a source differs.
  EXPECT_FALSE(InputValue::of_text(InputValueKind::String, "close") ==
               InputValue::of_text(InputValueKind::Source, "close"));
  EXPECT_EQ(input_type_name(InputKind{InputKindTag::Enum, "Mode"}), "enum:Mode");
  EXPECT_EQ(input_type_name(InputKind{InputKindTag::Source, {}}), "source");
}

}  // namespace
}  // namespace duru
