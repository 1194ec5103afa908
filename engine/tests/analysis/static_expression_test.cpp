// The static-expression test and the source-input test, both asked of single expressions.
#include "analysis/static_expression.hpp"

#include <gtest/gtest.h>

#include "analysis/source_input_call.hpp"

#include "test_scripts.hpp"

namespace duru {
namespace {

// A text that does not parse is reported as a test failure by the helper and comes back as na,
// which itself counts as static, so a row expecting true can still pass its own comparison.
Expression parse(const std::string& text) { return testing::parse_test_expression(text); }

// An operator, conditional or tuple is static only when its parts are: [1, len] passes with len
// known, while [1, close] fails on its second element. An input call is judged by its arguments
// too, so input.int(close) fails, but an empty argument list, as in input.int(), is accepted.
TEST(StaticExpressionTest, LiteralsKnownNamesConstantNamespacesAndInputMathStrCalls) {
  struct Case {
    const char* text;
    bool with_len;  // whether "len" is among the known names
    bool expected;
  };
  const Case cases[] = {
      {"14", false, true},
      {"\"abc\" + \"d\"", false, true},
      {"na", false, true},
      {"input.int(14)", false, true},
      {"input(14, \"Length\")", false, true},
      {"math.max(2, 3)", false, true},
      {"str.tostring(1)", false, true},
      {"color.red", false, true},
      {"syminfo.tickerid", false, true},
      {"timeframe.period", false, true},
      {"input.int(len)", false, false},
      {"input.int(len)", true, true},
      {"len * 2 > 3 ? -len : 1", true, true},
      {"[1, len]", true, true},
      {"[1, close]", true, false},
      {"math.pi", false, false},  // math is not a constant namespace; only math calls are
      {"input.int()", false, true},
      {"close", false, false},
      {"ta.sma(close, 14)", false, false},
      {"a[1]", true, false},
      {"obj.x", false, false},
      {"array.new_float()", false, false},
      {"inputs.x(1)", false, false},
      {"input.int(close)", false, false},
      {"f(1)(2)", false, false},
  };
  for (const Case& c : cases) {
    // Built anew for each row, so "len" cannot leak from one case into the next; input.int(len) is
    // asked both ways and must change its answer.
    NameSet names;
    if (c.with_len) names.insert("len");
    EXPECT_EQ(is_static_expression(parse(c.text), names), c.expected) << c.text;
  }
}

// The version decides whether the type argument counts: input(close, type = input.integer) is
// refused in v4 but accepted in v5, where the default value alone decides. In v4 the type may also
// be the third positional argument, and it outweighs the default, so input(14, "t", input.source)
// is accepted.
TEST(SourceInputCallTest, CalleeTypeArgumentAndDefaultDecide) {
  struct Case {
    const char* text;
    unsigned version;
    bool expected;
  };
  const Case cases[] = {
      {"input(close)", 5, true},
      {"input(hl2, \"Source\")", 5, true},
      {"input(defval = ohlc4)", 5, true},
      {"input(title = \"x\", defval = hlcc4)", 1, true},
      {"input(14)", 5, false},
      {"input(closes)", 5, false},
      {"input()", 5, false},
      {"input(close, type = input.source)", 4, true},
      {"input(close, type = input.integer)", 4, false},
      {"input(14, \"t\", input.source)", 4, true},
      {"input(close, \"t\", input.integer)", 4, false},
      {"input(close, type = input.integer)", 5, true},
      {"input.source(myVar)", 5, true},
      {"input.source()", 5, true},
      {"input.int(close)", 5, false},
      {"ta.input(close)", 5, false},
      {"array.new<float>(close)", 5, false},
  };
  for (const Case& c : cases) {
    Expression e = parse(c.text);
    // Ends the test at a row that is not a call, so as<Call>() below is reached only with a Call
    // node.
    ASSERT_TRUE(e.is<Call>()) << c.text;
    EXPECT_EQ(is_source_input_call(e.as<Call>(), c.version), c.expected) << c.text << " v" << c.version;
  }
}

TEST(SourceInputCallTest, TypeArgumentsRuleItOut) {
  Expression e = parse("input.source(close)");
  // Added to the tree by hand. The table above accepts input.source calls without type arguments,
  // so this one entry is what turns the answer to false.
  e.as<Call>().type_args.push_back("float");
  EXPECT_FALSE(is_source_input_call(e.as<Call>(), 5));
}

}  // namespace
}  // namespace duru
