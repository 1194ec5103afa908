// The static-call tests of request planning and the reassigned-name collection.
#include "requests/planning_predicates.hpp"

#include <gtest/gtest.h>

#include "analysis/test_scripts.hpp"

namespace duru {
namespace {

// The verdict covers the whole program, so one call outside the accepted set decides it wherever
// it stands: "g(x) => h(x)" is false because of h inside a body, although nothing calls g.
TEST(PlanningPredicatesTest, ProgramsThatOnlyCallWhatThePlannerFollows) {
  struct Case {
    const char* body;
    bool expected;
  };
  // Close pairs mark the border. Reading an array made by array.from passes, while array.new_float
  // with array.push does not. A type with a field or a method declaration is refused without any
  // call in the script, yet an enum passes.
  const Case cases[] = {
      {"f(x) => ta.sma(x, 3) + math.abs(x)\n"
       "d = request.security(\"X:Y\", \"60\", f(close))\nplot(d)\nplotshape(true)\n",
       true},
      {"a = array.from(1, 2)\nn = array.size(a) + array.get(a, 0)\nb = array.copy(a)\n", true},
      {"x = na(close) ? nz(open) : input.int(3)\nif x > 1\n    y = int(x)\nfor i = 0 to 3\n    break\n",
       true},
      {"f(x) =>\n    y = x\n    y\nz = f(1)\n", true},
      {"a = array.new_float()\narray.push(a, 1)\n", false},
      {"m = map.new<string, float>()\n", false},
      {"l = label.new(bar_index, close)\n", false},
      {"s = tostring(close)\n", false},
      {"method twice(float x) => x * 2\n", false},
      {"type P\n    float x = 1\n", false},
      {"t = timestamp(2024, 1, 1, 0, 0)\n", false},
      {"g(x) => h(x)\n", false},
      {"x = close\nx.y := 1\n", false},
      {"[a, b] = request.security(\"X:Y\", \"D\", [open, close])\n", true},
      {"while close > 0\n    log.info(\"x\")\n", false},
      {"enum E\n    a = \"A\"\n", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(program_uses_static_calls(testing::parse_test_script(5, c.body)), c.expected) << c.body;
  }
  // The declaration arguments are read too.
  EXPECT_FALSE(program_uses_static_calls(
      testing::parse_test_script(5, "indicator(str.tostring(array.new_float()))\n")));
  // Only the inner argument differs from the check above, so the refusal there comes from the
  // nested array.new_float(), not from str.tostring.
  EXPECT_TRUE(program_uses_static_calls(testing::parse_test_script(5, "indicator(str.tostring(1))\n")));
}

TEST(PlanningPredicatesTest, StaticCallExpressionsAndStatements) {
  // Only f is given as a script function. That is why "f(1) + g(2)" fails on g alone, while f(1)
  // passes next to builtins.
  NameSet functions{"f"};
  struct Case {
    const char* text;
    bool expected;
  };
  // A refused call counts in whichever operand, branch or tuple element it sits: "cond ?
  // tostring(1) : 2" is false, while str.tostring in a branch is true.
  const Case cases[] = {
      {"f(1) + g(2)", false},
      {"f(1) + ta.ema(close, 3)", true},
      {"obj.method()", false},
      {"(a + b)[1]", true},
      {"x.y.z", true},
      {"[f(1), color.new(0, 0, 0, 50)]", true},
      {"cond ? f(1) : str.tostring(2)", true},
      {"cond ? tostring(1) : 2", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_static_call_expression(testing::parse_test_expression(c.text), functions), c.expected)
        << c.text;
  }
}

TEST(PlanningPredicatesTest, ReassignedNamesAtEveryDepth) {
  const Program program = testing::parse_test_script(5,
                                                     "a = 0\n"
                                                     "a := 1\n"
                                                     "if close > 0\n"
                                                     "    b := 2\n"
                                                     "else\n"
                                                     "    for i = 0 to 1\n"
                                                     "        c := i\n"
                                                     "f(x) =>\n"
                                                     "    d := x\n"
                                                     "    x\n"
                                                     "e = if true\n"
                                                     "    g := 3\n"
                                                     "    g\n"
                                                     "[h, k] = f(1)\n"
                                                     "obj.field := 4\n"
                                                     "var w = 0\n");
  // Only names written with := belong here, at whatever depth: b from the if, c from the loop
  // inside the else, d from the function body and g from the if used as a value. The names e, w, h
  // and k are merely declared, i is a loop variable, and obj.field writes a member, so none of
  // them may appear.
  EXPECT_EQ(collect_reassigned_names(program), (NameSet{"a", "b", "c", "d", "g"}));
}

}  // namespace
}  // namespace duru
