// The division analysis over whole scripts: which divisions truncate, in which unit, and which call runs
// which unit.
#include "analysis/division/division_analysis.hpp"

#include <gtest/gtest.h>


#include "test_scripts.hpp"

namespace duru {
namespace {

using testing::NodeLabels;
using testing::parse_test_script;

// "U0[a/2] U1[a/b] | U0:f#1>U1": the integer divisions of each unit, then the unit of each followed call.
std::string describe(const Program& program, const DivisionAnalysis& analysis) {
  // The labels turn expression ids into script text, so a row can expect "a/2" for a division and
  // "f#1" for the first call of f instead of raw ids.
  NodeLabels labels(program);
  std::string out;
  for (std::size_t unit = 0; unit < analysis.units.size(); ++unit) {
    if (unit) out += ' ';
    out += "U" + std::to_string(unit) + "[";
    // The labels are sorted as text so that the expected string doesn't depend on the order of the
    // ids: nz()/str.length() comes earlier in its script than math.max()/math.ceil(), yet is
    // expected after it.
    std::vector<std::string> divisions;
    for (ExprId id : analysis.units[unit]) divisions.push_back(labels[id]);
    std::sort(divisions.begin(), divisions.end());
    for (std::size_t i = 0; i < divisions.size(); ++i) out += (i ? " " : "") + divisions[i];
    out += "]";
  }
  // The bar appears when at least one call was followed, so "U0[]" alone also asserts that no call
  // got a unit. An analysis with no units at all gives the empty string.
  if (!analysis.call_units.empty()) out += " |";
  // The key pairs the calling unit with the call's expression id. One call in a function body can
  // therefore be listed several times, as g#1 is under both U1 and U3 when f is called twice.
  for (const auto& [key, unit] : analysis.call_units) {
    out += " U" + std::to_string(key.first) + ":" + labels[key.second] + ">U" + std::to_string(unit);
  }
  return out;
}

struct Case {
  unsigned version;  // 0: no version annotation
  const char* body;
  const char* expected;
};

// The parsed program stays in a local because describe needs it again after the analysis, to label
// the ids. A failure prints the version and the script, since the rows of a table share this one
// check.
void expect_units(const Case& c) {
  const Program program = parse_test_script(c.version, c.body);
  EXPECT_EQ(describe(program, analyze_division(program)), c.expected) << "v" << c.version << "\n" << c.body;
}

// Outside versions 3 to 5 the expected text is "", not "U0[]": the analysis then has no units, not
// even one for the global code.
TEST(DivisionAnalysisTest, OnlyVersionsThreeToFiveHaveIntegerDivisions) {
  const Case cases[] = {
      {5, "x = 7 / 2", "U0[7/2]"}, {4, "x = 7 / 2", "U0[7/2]"}, {3, "x = 7 / 2", "U0[7/2]"},
      {6, "x = 7 / 2", ""},        {2, "x = 7 / 2", ""},        {0, "x = 7 / 2", ""},
  };
  for (const Case& c : cases) expect_units(c);
}

// One write of 2.5 to the global a takes away its constant integer value, even from a body that
// never runs. A parameter, a local declaration or a loop variable named a shadows the global, so a
// := 2.5 then leaves a / 2 truncating.
TEST(DivisionAnalysisTest, GlobalReassignedInAnyFunctionBodyIsNoConstant) {
  const Case cases[] = {
      // Bodies the analysis never follows: a method, and a function nobody calls.
      {5, "a = 7\nmethod m(float x) =>\n    a := 2.5\n    x\nb = a / 2", "U0[]"},
      {5, "a = 7\nf() =>\n    if close > 0\n        a := 2.5\n    1\nb = a / 2", "U0[]"},
      // The function's own names are not the global.
      {5, "a = 7\nf(a) =>\n    a := 2.5\n    a\nb = a / 2", "U0[a/2]"},
      {5, "a = 7\nf() =>\n    a = 1\n    a := 2.5\n    a\nb = a / 2", "U0[a/2]"},
      {5, "a = 7\nf() =>\n    for a = 0 to 3\n        a := 2.5\n    1\nb = a / 2", "U0[a/2]"},
  };
  for (const Case& c : cases) expect_units(c);
}

// Both operands must be known constant integers. A plain reassignment to another integer keeps the
// name usable (7, then 9), while a += 1 or a later 2.5 drops it for the whole script. A declared
// type overrides the literal: int n = 7.5 counts as an integer and float n = 7 doesn't. Builtins
// are matched by the script version's own names, so max(7, 1) / 2 truncates in version 4 but max
// is not recognised in version 5.
TEST(DivisionAnalysisTest, ConstantIntegerOperandsInTheScript) {
  const Case cases[] = {
      {5, "x = 7.0 / 2\ny = 7 / 2.0\nz = 7 / 2e0", "U0[]"},
      {5, "x = -7 / 2", "U0[-7/2]"},
      {5, "a = 7\nb = a / 2", "U0[a/2]"},
      {5, "a = 7\nb = a / 2\na := 2.5", "U0[]"},
      {5, "a = 7\na := 2.5\nb = a / 2", "U0[]"},
      {5, "a = 7\na := 9\nb = a / 2", "U0[a/2]"},
      {5, "a = 7\na += 1\nb = a / 2", "U0[]"},
      {5, "a = close > 0 ? 7 : 9\nb = a / 2", "U0[]"},
      {5, "a = true ? 7 : 9\nb = a / 2", "U0[a/2]"},
      {5, "int n = na\nb = n / 2", "U0[]"},
      {5, "int n = 7.5\nb = n / 2", "U0[n/2]"},
      {5, "float n = 7\nb = n / 2", "U0[]"},
      {5, "var a = 7\nb = a / 2", "U0[a/2]"},
      {5, "a = 7\nb = a[1] / 2\nc = 7 / (2 + close)\nd = 7 / 2 + 0.5", "U0[7/2]"},
      {5, "x = int(7.9) / 2\ny = int(close) / 2", "U0[int()/2]"},
      {5, "x = math.round(7.4) / 2\ny = math.round(7.4, 1) / 2\nz = fixnan(7) / 2", "U0[math.round()/2]"},
      {5, "x = nz(7) / str.length(\"abc\")\ny = float(7) / 2\nz = math.max(7, 1) / math.ceil(2.5)",
       "U0[math.max()/math.ceil() nz()/str.length()]"},
      {4, "x = max(7, 1) / 2\ny = round(7.5) / 2\nz = floor(7.5) / 2", "U0[floor()/2 max()/2 round()/2]"},
      {5, "x = max(7, 1) / 2\ny = round(7.5) / 2\nz = floor(7.5) / 2", "U0[]"},
      {5, "x = (7 > 2) / 2\ny = -(7) / 2\nz = (not true) / 2", "U0[-7/2]"},
      {5, "b = 7 / close\nc = bar_index / 2", "U0[]"},
      {5, "b = a / 2\na = 7", "U0[]"},
      {5, "[a, b] = [7, 2]\nx = a / b", "U0[]"},
  };
  for (const Case& c : cases) expect_units(c);
}

// An assignment under a condition counts only when that condition is constantly true. With close >
// 0 around a := 8, a is no longer constant afterwards, though b = 8 inside the same kind of block
// is still usable within it. Writes in loops drop the name even under while false, and an if
// expression without an else gives no constant.
TEST(DivisionAnalysisTest, ConditionsLoopsAndBlocks) {
  const Case cases[] = {
      {5, "for i = 0 to 9\n    x = i / 2", "U0[]"},
      {5, "a = 7\nif close > 0\n    a := 8\nb = a / 2", "U0[]"},
      {5, "a = 7\nif true\n    a := 8\nb = a / 2", "U0[a/2]"},
      {5, "a = 7\nif true\n    if close > 1\n        a := 8\nb = a / 2", "U0[]"},
      {5, "a = 7\nwhile false\n    a := 2\nb = a / 2", "U0[]"},
      {5, "a = 7\nfor i = 0 to 3\n    a := 1\nb = a / 2", "U0[]"},
      {5, "a = 7\nif close > 0\n    b = 8\n    c = b / 2", "U0[b/2]"},
      {5, "x = if true\n    7\nelse\n    9\ny = x / 2", "U0[x/2]"},
      {5, "x = if close > 0\n    7\nelse\n    9\ny = x / 2", "U0[]"},
      {5, "x = if true\n    7\ny = x / 2", "U0[]"},
      {5, "indicator(\"t\", precision = 7 / 2)", "U0[7/2]"},
  };
  for (const Case& c : cases) expect_units(c);
}

// Units are numbered as calls are entered, depth first: f(8) opens U1 and its inner g(a) opens U2,
// then f(close) opens U3 and its g(a) opens U4. Only U2 lists a / 2, because the constant 8
// reaches it through both parameters. A division in a parameter default is listed under U0, not
// under the call's unit. Overloaded functions and methods are not followed, so those rows show no
// call part.
TEST(DivisionAnalysisTest, UserFunctionsGetAUnitPerFollowedCall) {
  const Case cases[] = {
      {5, "f(a, b) => a / b\nx = f(7, 2)\ny = f(7, close)", "U0[] U1[a/b] U2[] | U0:f#1>U1 U0:f#2>U2"},
      {5, "f(int a, int b) => a / b\nx = f(7, 2)", "U0[] U1[] | U0:f#1>U1"},
      {3, "f(a, b) => a / b\nx = f(7, 2)", "U0[] U1[] | U0:f#1>U1"},
      {5, "f(a, b = 2) => a / b\nx = f(7)\ny = f(b = 3, a = 9)",
       "U0[] U1[a/b] U2[a/b] | U0:f#1>U1 U0:f#2>U2"},
      {5, "f(a, b = 6 / 3) => a\nx = f(1)", "U0[6/3] U1[] | U0:f#1>U1"},
      {5, "f(a) => a / 2\nx = f(7) / 2", "U0[f()/2] U1[a/2] | U0:f#1>U1"},
      {5, "f(a) => a / 2\nx = f(close) / 2", "U0[] U1[] | U0:f#1>U1"},
      {5, "k = 4\nf(a) => a / k\nx = f(8)", "U0[] U1[a/k] | U0:f#1>U1"},
      {5, "f(a) => a / k\nk = 4\nx = f(8)", "U0[] U1[] | U0:f#1>U1"},
      {5, "k = 4\nf(a) => a / k\nx = f(8)\nk := 2.5", "U0[] U1[] | U0:f#1>U1"},
      {5, "f(a) =>\n    k = 2\n    a / k\nk = 2.5\nx = f(8)", "U0[] U1[a/k] | U0:f#1>U1"},
      {5, "f(a) =>\n    b = a * 2\n    b / 3\nx = f(8)", "U0[] U1[b/3] | U0:f#1>U1"},
      {5, "g(a) => a / 2\nf(a) => g(a)\nx = f(8)\ny = f(close)",
       "U0[] U1[] U2[a/2] U3[] U4[] | U0:f#1>U1 U0:f#2>U3 U1:g#1>U2 U3:g#1>U4"},
      {5, "f(a) => a / 2\nf(a, b) => a / b\nx = f(8)", "U0[]"},
      {5, "method m(int this) => this / 2\nx = m(8)", "U0[]"},
      {5, "f(x) => x\nk = f(7) / 2", "U0[f()/2] U1[] | U0:f#1>U1"},
      {5, "f(x) =>\n    if close > 0\n        x\n    else\n        2\nk = f(7) / 2", "U0[] U1[] | U0:f#1>U1"},
  };
  for (const Case& c : cases) expect_units(c);
}

// Writes the deepest function first, so each body calls one already declared. For 2 functions the
// script is "f2(a, b) => a / b", then "f1(a, b) => f2(a, b)", then "x = f1(7, 2)".
std::string call_chain(unsigned functions) {
  std::string script;
  for (unsigned i = functions; i >= 1; --i) {
    script += "f" + std::to_string(i) + "(a, b) => ";
    script += i == functions ? "a / b\n" : "f" + std::to_string(i + 1) + "(a, b)\n";
  }
  return script + "x = f1(7, 2)\n";
}

// The constants 7 and 2 have to survive the whole chain for the innermost a / b to be listed, so
// this checks argument passing as well as depth.
TEST(DivisionAnalysisTest, CallsAreFollowedTwentyFourDeep) {
  const Program followed = parse_test_script(5, call_chain(24));
  const DivisionAnalysis a = analyze_division(followed);
  // One unit for the global code and one for each of the 24 functions, which puts the innermost
  // body in units[24].
  ASSERT_EQ(a.units.size(), 25u);
  EXPECT_EQ(a.units[24].size(), 1u);

  const Program too_deep = parse_test_script(5, call_chain(25));
  const DivisionAnalysis b = analyze_division(too_deep);
  // The count stays at 25 because the call of f25 gets no unit. Its body holds the only division,
  // hence no unit lists anything.
  ASSERT_EQ(b.units.size(), 25u);
  for (const auto& unit : b.units) EXPECT_TRUE(unit.empty());
}

// The bounds are loose on purpose: they show that following goes well past a trivial limit and
// still ends, without fixing the exact budget.
TEST(DivisionAnalysisTest, CallsThatBranchOutStopBeingFollowedWithinABudget) {
  // Followed to depth 24, this would analyse the body 2^25 times.
  const Program program = parse_test_script(5, "f(a) => f(a) + f(a) + a / 2\nx = f(4)\n");
  const DivisionAnalysis a = analyze_division(program);
  EXPECT_GT(a.units.size(), 1000u);
  EXPECT_LT(a.units.size(), 1000000u);
  // Every followed call up to the budget still gets its own unit with its own facts.
  EXPECT_EQ(a.units[1].size(), 1u);
}

// A call is looked up by calling unit and call id together, and a division by unit and division
// id. Unknown units and an empty analysis must give the absent value or false.
TEST(DivisionAnalysisTest, LookupsAnswerForUnitsAndCalls) {
  const Program program = parse_test_script(5, "f(a, b) => a / b\nx = f(7, 2)\n");
  const DivisionAnalysis a = analyze_division(program);
  ASSERT_EQ(a.call_units.size(), 1u);
  // The only entry is the call f(7, 2) made from the global unit 0, so key.second is that call's
  // id and unit is the one opened for the body of f.
  const auto [key, unit] = *a.call_units.begin();
  EXPECT_EQ(division_unit_for_call(a, 0, key.second), unit);
  // The same call id asked from unit 1 finds nothing, since the body of f doesn't contain the
  // call.
  EXPECT_EQ(division_unit_for_call(a, 1, key.second), kAbsentDivisionUnit);
  EXPECT_EQ(division_unit_for_call(DivisionAnalysis{}, 0, key.second), kAbsentDivisionUnit);
  // Dereferencing begin() relies on the unit holding a / b, which it does because both arguments
  // are constant integers.
  const ExprId division = *a.units[unit].begin();
  EXPECT_TRUE(is_integer_division(a, unit, division));
  // The answer belongs to the unit, not to the expression alone: the same division id is unknown
  // in unit 0.
  EXPECT_FALSE(is_integer_division(a, 0, division));
  EXPECT_FALSE(is_integer_division(a, kAbsentDivisionUnit, division));
  EXPECT_FALSE(is_integer_division(DivisionAnalysis{}, 0, division));
}

}  // namespace
}  // namespace duru
