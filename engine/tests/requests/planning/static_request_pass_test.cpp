// The static request pass: which request calls it resolves from values known without running the script.
#include <gtest/gtest.h>

#include <string>

#include "analysis/division/division_analysis.hpp"
#include "plan_text.hpp"
#include "requests/planning/static_request_pass.hpp"
#include "syntax/script_parser.hpp"

namespace duru::testing {
namespace {

std::string static_plan(const std::string& body, const std::string& version = "5",
                        std::uint64_t work_budget = kStaticWorkBudget) {
  auto program = parse_script("//@version=" + version + "\nindicator(\"t\")\n" + body);
  if (!program) return "parse error: " + program.error().to_string();
  const DivisionAnalysis division = analyze_division(*program);
  const StaticPassResult result = run_static_request_pass(*program, "EX:AAA", "60", division, work_budget);
  std::string out = planned_text(result.found);
  if (result.unresolved) out += out.empty() ? "unresolved" : " unresolved";
  return out;
}

// Functions nested `depth` calls deep, the innermost requesting with calc_bars_count 7.
std::string call_chain(int depth) {
  std::string text = "f1() => request.security(\"B\", \"D\", close, calc_bars_count = 7)\n";
  for (int k = 2; k <= depth; ++k) text += "f" + std::to_string(k) + "() => f" + std::to_string(k - 1) + "()\n";
  return text + "x = f" + std::to_string(depth) + "()\n";
}

// A for-in over `n` symbols, each requested with its index plus one as the count.
std::string unrolled_loop(int n) {
  std::string list;
  for (int k = 0; k < n; ++k) list += (k ? ", " : "") + std::string("\"B\"");
  return "for [i, s] in array.from(" + list + ")\n    x = request.security(s, \"D\", close, calc_bars_count = i + 1)\n";
}

TEST(StaticRequestPass, ResolvesWhatIsKnownWithoutRunning) {
  struct Case {
    std::string body;
    std::string plan;
  };
  const Case cases[] = {
      {"x = close\n", ""},
      {"x = request.security(syminfo.tickerid, \"1D\", close)\n", "EX:AAA/D=100000 EX:AAA/D{100000}"},
      {"x = request.security(\"\", \"\", close, calc_bars_count = 500)\n", "EX:AAA/60=500! EX:AAA/60{500}"},
      {"s = input.symbol(\"EX:BBB\", \"Symbol\")\nt = timeframe.period\n"
       "x = request.security(s, t, close, calc_bars_count = 300)\n",
       "EX:BBB/60=300! EX:BBB/60{300}"},
      {"x = request.security(close > open ? \"A\" : \"B\", \"D\", close)\n", "unresolved"},
      {"x = request.security(ticker.heikinashi(syminfo.tickerid), \"D\", close, calc_bars_count = 5)\n",
       "heikinashi:EX:AAA/D=5! heikinashi:EX:AAA/D{5}"},
      {"x = request.security(ticker.heikinashi(), \"D\", close, calc_bars_count = 5)\n",
       "heikinashi:EX:AAA/D=5! heikinashi:EX:AAA/D{5}"},
      {"x = request.security(ticker.heikinashi(close > open ? \"A\" : \"B\"), \"D\", close)\n", "unresolved"},
      {"s = input.source(close, \"S\")\nx = request.security(s, \"D\", close)\n", "unresolved"},
      {"x = request.security(\"B\", \"D\", close, calc_bars_count = 0)\n", "unresolved"},
      {"x = request.security(\"B\", \"D\", close, calc_bars_count = 2.5)\n", "unresolved"},
      {"x = request.security(\"B\", \"D\", close, calc_bars_count = na)\n", "unresolved"},
      {"x = request.security(\"B\", \"D\", close, calc_bars_count = bar_index)\n", "unresolved"},
      {"x = request.security(\"B\", \"D\")\n", ""},
      {"x = request.security(\"B\", \"D\", close)[1]\n", ""},
      {"a = request.security(\"B\", \"D\", close, calc_bars_count = 50)\n"
       "b = request.security(\"B\", \"D\", open, calc_bars_count = 200)\n",
       "B/D=200! B/D{50} B/D{200}"},
      {"x = request.security(\"B\", \"D\", close, barmerge.gaps_off, barmerge.lookahead_off, false, na, 9)\n"
       "y = request.security_lower_tf(\"B\", \"1\", close, false, na, false, 8)\n",
       "B/1=8! B/D=9! B/D{9} B/1{8}"},
      // Branches: a known condition visits one branch; an unknown one both.
      {"if syminfo.tickerid == \"EX:AAA\"\n    a = request.security(\"A\", \"D\", close)\n"
       "else\n    b = request.security(\"B\", \"D\", close)\n",
       "A/D=100000 A/D{100000}"},
      {"if close > open\n    a = request.security(\"A\", \"D\", close)\n"
       "else\n    b = request.security(\"B\", \"D\", close)\n",
       "A/D=100000 B/D=100000 A/D{100000} B/D{100000}"},
      // A := in a branch forgets the name after the if, whatever the condition.
      {"s = \"A\"\nif true\n    s := \"B\"\nx = request.security(s, \"D\", close)\n", "unresolved"},
      {"s = \"A\"\nif true\n    t = \"B\"\nx = request.security(s, \"D\", close)\n", "A/D=100000 A/D{100000}"},
      // Loops run once with unknown variables; a for-in over known scalars is unrolled.
      {"for i = 1 to 3\n    x = request.security(\"B\", \"D\", close, calc_bars_count = i)\n", "unresolved"},
      {"for s in array.from(\"A\", \"B\")\n    x = request.security(s, \"D\", close, calc_bars_count = 5)\n",
       "A/D=5! B/D=5! A/D{5} B/D{5}"},
      {"syms = array.from(\"A\", \"B\")\nfor s in syms\n    x = request.security(s, \"D\", close)\n",
       "A/D=100000 B/D=100000 A/D{100000} B/D{100000}"},
      {"for s in array.from(\"A\", close)\n"
       "    x = request.security(s, \"D\", close)\n", "unresolved"},
      // User functions: one declaration is inlined; overloads, recursion and deep chains are not.
      {"sym() => \"C\"\nx = request.security(sym(), \"D\", close)\n", "C/D=100000 C/D{100000}"},
      {"cnt(n = 4) => n * 10\nx = request.security(\"C\", \"D\", close, calc_bars_count = cnt())\n",
       "C/D=40! C/D{40}"},
      {"sym() => \"C\"\nsym(x) => \"D\"\nx = request.security(sym(), \"D\", close)\n", "unresolved"},
      {"sym(n) => n > 0 ? sym(n - 1) : \"C\"\nx = request.security(sym(1), \"D\", close)\n", "unresolved"},
      {"x = request.security(sym(), \"D\", close)\nsym() => \"C\"\n", "unresolved"},
      {call_chain(24), "B/D=7! B/D{7}"},
      {call_chain(25), ""},
      // The builtins the pass computes.
      {"x = request.security(\"B\", \"D\", close, calc_bars_count = math.max(1, na))\n", "B/D=1! B/D{1}"},
      {"x = request.security(\"B\", \"D\", close, calc_bars_count = math.max(1, \"z\"))\n", "unresolved"},
      {"x = request.security(\"B\", \"D\", close, calc_bars_count = int(\"12.7\"))\n", "B/D=12! B/D{12}"},
      {"x = request.security(\"B\", \"D\", close, calc_bars_count = math.abs(-3) + math.ceil(1.2))\n",
       "B/D=5! B/D{5}"},
      {"a = array.from(\"A\", \"B\")\nx = request.security(array.get(a, 1), \"D\", close)\n",
       "B/D=100000 B/D{100000}"},
      {"a = array.from(\"A\", \"B\")\nx = request.security(array.get(a, 2), \"D\", close)\n", "unresolved"},
      // An array the script reassigns is not trusted.
      {"a = array.from(\"A\", \"B\")\na := array.from(\"C\")\nx = request.security(array.get(a, 0), \"D\", close)\n",
       "unresolved"},
  };
  for (const Case& c : cases) EXPECT_EQ(static_plan(c.body), c.plan) << c.body;
}

TEST(StaticRequestPass, UnrollBudgetAndIntegerDivision) {
  EXPECT_EQ(static_plan(unrolled_loop(4096)).find("unresolved"), std::string::npos);
  const std::string over = static_plan(unrolled_loop(4097));
  EXPECT_NE(over.find("B/D=4096!"), std::string::npos);
  EXPECT_NE(over.find("unresolved"), std::string::npos);
  // A "/" of two integers truncates where the division analysis says so.
  EXPECT_EQ(static_plan("x = request.security(\"B\", \"D\", close, calc_bars_count = 7 / 2)\n", "4"),
            "B/D=3! B/D{3}");
  EXPECT_EQ(static_plan("x = request.security(\"B\", \"D\", close, calc_bars_count = 7 / 2)\n", "6"), "unresolved");
}

// Inlined calls that fan out stop at the work budget instead of taking exponential time: 24 functions each
// calling the one below twice would inline 2^23 bodies. (The real budget is reached in well under a second in
// a release build; the test spends a smaller one.)
TEST(StaticRequestPass, WorkBudgetStopsFanOut) {
  std::string fan_out = "f0() => request.security(\"B\", \"D\", close, calc_bars_count = 7)\n";
  for (int k = 1; k < 24; ++k)
    fan_out += "f" + std::to_string(k) + "() => f" + std::to_string(k - 1) + "() + f" + std::to_string(k - 1) + "()\n";
  fan_out += "x = f23()\n";
  EXPECT_EQ(static_plan(fan_out, "5", 200000), "B/D=7! B/D{7} unresolved");

  const std::string chain = call_chain(3);
  const std::string resolved = static_plan(chain);
  EXPECT_EQ(resolved.find("unresolved"), std::string::npos) << resolved;
  EXPECT_EQ(static_plan(chain, "5", 5), "unresolved");
  // Scope copies count too: a branch with an unknown condition copies the scope twice.
  std::string many = "c = close > open\n";
  for (int k = 0; k < 50; ++k) many += "v" + std::to_string(k) + " = " + std::to_string(k) + "\n";
  many += "y = c ? request.security(\"B\", \"D\", close, calc_bars_count = 7) : 0\n";
  EXPECT_EQ(static_plan(many, "5", 400), "B/D=7! B/D{7}");
  EXPECT_EQ(static_plan(many, "5", 150), "unresolved");
}

}  // namespace
}  // namespace duru::testing
