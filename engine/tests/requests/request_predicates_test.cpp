// The call and expression predicates of request planning and requested scalars.
#include "requests/request_predicates.hpp"

#include <gtest/gtest.h>

#include "analysis/test_scripts.hpp"

namespace duru {
namespace {

Expression parse(const std::string& text) {
  return testing::parse_test_expression(text);
}

TEST(RequestPredicatesTest, NameLists) {
  // These are bare method names. The comparison is exact, so "Push" and the qualified "array.push"
  // are refused below, and a caller has to strip the namespace first.
  for (const char* name : {"set", "pop", "push", "fill", "sort", "shift", "clear", "insert", "remove",
                           "concat", "unshift", "reverse"}) {
    EXPECT_TRUE(is_array_mutator_name(name)) << name;
  }
  for (const char* name : {"get", "size", "copy", "Push", "array.push", ""}) {
    EXPECT_FALSE(is_array_mutator_name(name)) << name;
  }

  struct Case {
    const char* name;
    bool pure;
  };
  // The answer rests on the name alone and "pure" is a wide term: table.cell, label.new,
  // alertcondition and array.push all count. A namespace needs its dot and an exact match, so "ta"
  // and "tax.sma" fail although "ta.sma" passes.
  const Case cases[] = {
      {"ta.sma", true},     {"input.int", true},
      {"table.cell", true}, {"label.new", true},
      {"tostring", true},   {"alertcondition", true},
      {"na", true},         {"security", true},
      {"input", true},      {"array.push", true},
      {"map.put", false},   {"matrix.new", false},
      {"ta", false},        {"math", false},
      {"log.info", false},  {"runtime.error", false},
      {"timestamp", false}, {"f", false},
      {"tax.sma", false},   {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_pure_builtin_call_name(c.name), c.pure) << c.name;
}

TEST(RequestPredicatesTest, NaOrRoundAndLiteralTimestampCalls) {
  struct Case {
    const char* text;
    bool na_or_round;
    bool literal_timestamp;
  };
  // Both predicates look at the shape of the arguments as well as the name. A second argument to
  // round passes by position but not as "precision = 2", and abs takes exactly one. A timestamp of
  // separate numbers needs a literal zone, first or named: without one, or with a variable such as
  // year or zone among the arguments, it is refused.
  const Case cases[] = {
      {"na(x)", true, false},
      {"nz(x)", true, false},
      {"nz(x, 0)", true, false},
      {"math.round(x, 2)", true, false},
      {"math.round_to_mintick(x)", true, false},
      {"math.abs(x)", true, false},
      {"log(x)", true, false},
      {"round(x, precision = 2)", false, false},
      {"abs(x, y)", false, false},
      {"math.round_to_mintick(x, 1)", false, false},
      {"round_to_mintick(x)", false, false},
      {"na()", false, false},
      {"math.round(x, 2, 3)", false, false},
      {"math.max(x, 2)", false, false},
      {"timestamp(\"2024-01-01\")", false, true},
      {"timestamp(\"UTC\", 2024, 1, 1, 0, 0)", false, true},
      {"timestamp(2024, 1, 1, 0, 0, timezone = \"UTC\")", false, true},
      {"timestamp(dateString = \"2024-01-01\")", false, true},
      {"timestamp(2024, 1, 1, 0, 0)", false, false},
      {"timestamp(year, 1, 1, 0, 0, timezone = \"UTC\")", false, false},
      {"timestamp(\"UTC\", year, 1, 1, 0, 0)", false, false},
      {"timestamp(2024, 1, 1, 0, 0, timezone = zone)", false, false},
      {"timestamp()", false, false},
      {"time(\"D\")", false, false},
  };
  for (const Case& c : cases) {
    const Expression e = parse(c.text);
    // as<Call>() below needs a call node, so a text that parses to something else has to stop the
    // test here.
    ASSERT_TRUE(e.is<Call>()) << c.text;
    EXPECT_EQ(is_na_or_round_call(e.as<Call>()), c.na_or_round) << c.text;
    EXPECT_EQ(is_literal_timestamp_call(e.as<Call>()), c.literal_timestamp) << c.text;
  }
}

TEST(RequestPredicatesTest, RequestedScalarExpressionsReadBranchesStrictly) {
  struct Case {
    const char* text;
    bool strict;
    bool expected;
  };
  // Strict mode refuses calls such as ta.sma but keeps na, nz, the rounding calls and literal
  // timestamps. Ternary branches and the right side of and/or are read strictly even when the
  // caller passes false, since they may not run on every bar; the condition and the left side keep
  // the caller's mode. So "ta.rsi(close, 14) > 50 and x > 0" passes and the swapped order does
  // not. A history index also keeps the caller's mode, as the two highestbars cases show.
  const Case cases[] = {
      {"ta.sma(close, 14) + 1", false, true},
      {"ta.sma(close, 14) + 1", true, false},
      {"cond ? a : ta.sma(close, 14)", false, false},
      {"cond ? nz(a) : math.round(b, 2)", false, true},
      {"ta.rsi(close, 14) > 50 ? a : b", false, true},
      {"x > 0 and ta.rsi(close, 14) > 50", false, false},
      {"ta.rsi(close, 14) > 50 and x > 0", false, true},
      {"x or f(y)", false, false},
      {"-close[1] * syminfo.mintick", true, true},
      {"close[ta.highestbars(5)]", false, true},
      {"close[ta.highestbars(5)]", true, false},
      {"nz(ta.sma(close, 3))", true, false},
      {"not na(x)", true, true},
      {"timestamp(\"2024-01-01\") < time", true, true},
      {"[a, b]", false, false},
      {"obj.x", true, true},    // a path
      {"f().x", false, false},  // a member
      {"g(f().x)", false, false},
      {"\"text\"", true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_requested_scalar_expression(parse(c.text), c.strict), c.expected)
        << c.text << " " << c.strict;
  }
}

TEST(RequestPredicatesTest, SimpleScalarBlocks) {
  struct Case {
    const char* body;
    bool strict;
    const char* excluded;  // one excluded name, or empty
    bool expected;
  };
  // A block may declare a name once, at its top level, and change it later, also inside an if. A
  // second declaration, one inside an if, or one that follows a := to the same name fails the
  // block. ta.sma may initialise a plain name but not a var, and may be assigned at the top level
  // but not under an if. In strict mode "level = close" is refused too, while an empty block
  // passes in both modes.
  const Case cases[] = {
      {"", false, "", true},
      {"", true, "", true},
      {"var float level = na\nif close > open\n    level := close\nlevel\n", false, "", true},
      {"var float level = na\nlevel := close\n", false, "", true},
      {"level = close\nlevel = open\n", false, "", false},
      {"if close > open\n    level = close\n", false, "", false},
      {"level := close\nlevel = 1\n", false, "", false},
      {"float[] levels = na\n", false, "", false},
      {"int n = 1\nstring s = \"a\"\ncolor c = color.red\nbool b = true\n", false, "", true},
      {"level = close\n", true, "", false},
      {"level = close\n", false, "level", false},
      {"varip x = 0\n", false, "", false},
      {"var x = ta.sma(close, 3)\n", false, "", false},
      {"x = ta.sma(close, 3)\n", false, "", true},
      {"x = 1\nx := ta.sma(close, 3)\n", false, "", true},
      {"x = 1\nif close > 0\n    x := ta.sma(close, 3)\n", false, "", false},
      {"x = 1\nvar x := 2\n", false, "", false},
      {"[a, b] = f()\n", false, "", false},
      {"for i = 0 to 3\n    x = i\n", false, "", false},
      {"obj.x := 1\n", false, "", false},
  };
  for (const Case& c : cases) {
    const Program program = testing::parse_test_script(5, c.body);
    // The predicate records declarations in this map, as the next test shows, so each case starts
    // with an empty one and no name carries over from an earlier body.
    NameMap<bool> declared;
    NameSet excluded;
    // An empty text means that nothing is excluded; its first character is then the terminator,
    // which tests false.
    if (*c.excluded) excluded.insert(c.excluded);
    EXPECT_EQ(is_simple_scalar_block(program.statements, c.strict, declared, excluded), c.expected)
        << c.body << " strict=" << c.strict;
  }
}

TEST(RequestPredicatesTest, SimpleScalarBlocksRecordDeclarationsWithTheirVarFlag) {
  const Program program = testing::parse_test_script(5, "var float level = na\nbasis = close\n");
  NameMap<bool> declared;
  // ASSERT rather than EXPECT, because the recorded names are only compared for a block that was
  // accepted.
  ASSERT_TRUE(is_simple_scalar_block(program.statements, false, declared, {}));
  // The mapped value is the var flag: level, declared with var, maps to true and basis to false.
  // The declared type float is not recorded.
  EXPECT_EQ(declared, (NameMap<bool>{{"basis", false}, {"level", true}}));
}

}  // namespace
}  // namespace duru
