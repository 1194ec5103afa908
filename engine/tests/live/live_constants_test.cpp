// The live declaration table's name rules and the constant evaluator.
#include "live/live_constants.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/number_text.hpp"
#include "syntax/script_parser.hpp"

namespace duru {
namespace {

// "provable" or "unprovable" for a name of the table, "absent" when it is not in it.
std::string state_of(const LiveDeclarationTable& table, const std::string& name) {
  // The lookup uses find because the table is const and because a missing name must stay distinct
  // from one stored as false.
  auto it = table.names.find(name);
  if (it == table.names.end()) return "absent";
  return it->second ? "provable" : "unprovable";
}

TEST(LiveDeclarations, NameRules) {
  // The script declares names in each kind of place the expectations below cover: top level,
  // tuple, loops, function parameters and bodies, branches, and a block used as a value.
  auto program = parse_script(
      "//@version=5\n"
      "strategy(\"S\")\n"
      "once = 1\n"
      "twice = 1\n"
      "twice = 2\n"
      "moved = 1\n"
      "moved := 2\n"
      "[t1, _] = [1, 2]\n"
      "for i = 0 to 3\n"
      "    inloop = 4\n"
      "for [k, v] in array.from(1, 2)\n"
      "    nothing = 0\n"
      "f(p, shared) =>\n"
      "    local = 3\n"
      "    local\n"
      "shared = 5\n"
      "if close > open\n"
      "    nested = 6\n"
      "else\n"
      "    nested2 = 7\n"
      "while false\n"
      "    inwhile = 8\n"
      "x = if close > open\n"
      "    inblock = 9\n"
      "    inblock\n"
      "else\n"
      "    once = 2\n"
      "    0\n"
      "var persistent = 10\n");
  ASSERT_TRUE(program) << program.error().to_string();
  // The table has one entry per name whatever its scope. That is why shared, a parameter of f and
  // also a top-level variable, cannot be proven, although each scope declares it once.
  const LiveDeclarationTable table = collect_live_declarations(*program);
  // A name is provable when it has a single plain declaration and no reassignment. Tuple members,
  // loop variables and parameters are not, since their values do not come from such a declaration.
  // The flag says nothing about the value: x is provable here although it is set from an if block.
  const std::pair<const char*, const char*> expected[] = {
      {"twice", "unprovable"},  {"moved", "unprovable"},      {"t1", "unprovable"},   {"i", "unprovable"},
      {"inloop", "provable"},   {"k", "unprovable"},          {"v", "unprovable"},    {"nothing", "provable"},
      {"p", "unprovable"},      {"shared", "unprovable"},     {"local", "provable"},  {"nested", "provable"},
      {"nested2", "provable"},  {"inwhile", "provable"},      {"inblock", "provable"}, {"x", "provable"},
      {"once", "unprovable"},  // declared again inside a block expression
      {"persistent", "provable"}, {"undeclared", "absent"},
  };
  for (const auto& [name, state] : expected) EXPECT_EQ(state_of(table, name), state) << name;
  // The version is kept with the names because evaluation depends on it: 7 / 2 is 3 in version 5
  // and 3.5 in version 6.
  EXPECT_EQ(table.version, 5u);
}

// The value of `expression` written in a script of `version`, with its int/float type, or "unknown".
std::string eval(const std::string& expression, unsigned version = 5, const std::string& before = "") {
  // Text in before goes ahead of the probe, so the probe stays the last statement, which is where
  // its value is fetched from below.
  auto program = parse_script("//@version=" + std::to_string(version) + "\nstrategy(\"S\")\n" + before +
                              "probe = " + expression + "\n");
  if (!program) return "parse: " + program.error().to_string();
  const LiveDeclarationTable table = collect_live_declarations(*program);
  const Expression& value = program->statements.back().as<Assign>().value;
  const std::optional<LiveConstant> c = eval_live_constant(table, value);
  if (!c) return "unknown";
  // The shortest text drops a zero fraction, so 14 and 14.0 both print as "14" and only the suffix
  // tells them apart.
  return shortest_decimal_text(c->value) + (c->is_int ? " int" : " float");
}

// A result must be a finite number whose inputs are all constant; anything else is "unknown"
// rather than an error.
TEST(LiveConstants, Evaluation) {
  struct Case {
    const char* expression;
    unsigned version;
    // Version 5 integer division truncates toward zero, so -7 / 2 is -3 and not -4, and the
    // remainder keeps the sign of the dividend: -7 - (-3 * 2) = -1. The product 1e300 * 1e300
    // overflows a double and is unknown, as is division by zero. A comparison has no numeric
    // value, but a true or false literal can select a branch. Inputs evaluate to their default
    // value, given by position or as defval.
    const char* expected;
  } cases[] = {
      {"14", 5, "14 int"},
      {"14.0", 5, "14 float"},
      {"2.5", 5, "2.5 float"},
      {"-14", 5, "-14 int"},
      {"7 / 2", 5, "3 int"},
      {"7 / 2", 6, "3.5 float"},
      {"7.0 / 2", 5, "3.5 float"},
      {"-7 / 2", 5, "-3 int"},
      {"-7 % 2", 5, "-1 int"},
      {"7 / 0", 5, "unknown"},
      {"7 % 0", 5, "unknown"},
      {"2 + 3 * 4", 5, "14 int"},
      {"2 + 0.5", 5, "2.5 float"},
      {"1e300 * 1e300", 5, "unknown"},
      {"2 > 1", 5, "unknown"},
      {"true ? 1 : 2.5", 5, "1 int"},
      {"false ? 1 : 2.5", 5, "2.5 float"},
      {"close > open ? 1 : 2", 5, "unknown"},
      {"int(2.7)", 5, "2 int"},
      {"int(-2.7)", 5, "-2 int"},
      {"float(3)", 5, "3 float"},
      {"math.abs(-3)", 5, "3 int"},
      {"abs(-3.5)", 5, "3.5 float"},
      {"math.ceil(2.1)", 5, "3 int"},
      {"floor(2.9)", 5, "2 int"},
      {"math.sqrt(16)", 5, "4 float"},
      {"math.sqrt(-1)", 5, "unknown"},
      {"math.min(4, 2.0, 3)", 5, "2 float"},
      {"math.max(4, 2, 3)", 5, "4 int"},
      {"math.max()", 5, "unknown"},
      {"math.max(4, close)", 5, "unknown"},
      {"input(5)", 5, "5 int"},
      {"input.int(defval = 9, title = \"L\")", 5, "9 int"},
      {"input.float(2)", 5, "2 float"},
      {"input.int(title = \"L\")", 5, "unknown"},
      {"ta.sma(close, 3)", 5, "unknown"},
      {"na", 5, "unknown"},
      {"\"text\"", 5, "unknown"},
      {"not true", 5, "unknown"},
      {"close", 5, "unknown"},
      {"close[1]", 5, "unknown"},
  };
  for (const Case& c : cases) EXPECT_EQ(eval(c.expression, c.version), c.expected) << c.expression;
  // A provable name is replaced by its declared value: 7 * 2 gives 14.
  EXPECT_EQ(eval("len * 2", 5, "len = 7\n"), "14 int");
  // Both assigned values are constants, but the reassignment makes the name unprovable, so neither
  // is used.
  EXPECT_EQ(eval("len", 5, "len = 7\nlen := 8\n"), "unknown");
}

TEST(LiveConstants, Proofs) {
  // The indexes passed to prove below follow these assignments from a = 0 at index 0, so inserting
  // a line here shifts them.
  auto program = parse_script("//@version=5\nstrategy(\"S\")\na = 0\nb = 14.0\nc = 2.5\nd = 5001\n");
  ASSERT_TRUE(program);
  const LiveDeclarationTable table = collect_live_declarations(*program);
  auto prove = [&](std::size_t statement, bool zero_allowed) {
    // The label "L" is what the message names after "live warmup".
    auto n = prove_live_constant(table, program->statements[statement].as<Assign>().value, "L", zero_allowed);
    return n ? std::to_string(*n) : n.error().to_string();
  };
  EXPECT_EQ(prove(0, true), "0");
  // Refusing zero moves the lower bound to 1, both in the check and in the range the message
  // prints.
  EXPECT_EQ(prove(0, false), "live warmup L must be a finite integer 1..=5000");
  // A float literal is accepted when its value is whole, so 14.0 proves as 14, while 2.5 in the
  // next case does not.
  EXPECT_EQ(prove(1, false), "14");
  EXPECT_EQ(prove(2, true), "live warmup L must be a finite integer 0..=5000");
  // 5001 is the first whole number above the limit, so this pins the upper bound at 5000.
  EXPECT_EQ(prove(3, true), "live warmup L must be a finite integer 0..=5000");
}

}  // namespace
}  // namespace duru
