// The script-globals dependency walk in its strict and non-strict modes.
#include "requests/script_global_dependency.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "request_run.hpp"
#include "setup/chart_binders.hpp"

namespace duru::testing {
namespace {

struct Case {
  const char* expression;
  bool strict;
  bool non_strict;
};

TEST(ScriptGlobalDependency, StrictAndNonStrict) {
  const std::string header =
      "//@version=5\nindicator(\"t\")\n"
      "var vg = 0.0\n"
      "vg := 1.0\n"
      "var kept = 2.0\n"
      "g = close\n"
      "g2 = g * 2\n"
      "twice = close\n"
      "twice := open\n"
      "lv = ta.pivot_point_levels(\"DM\", true)\n"
      "via = lv\n"
      "double(x) => x * 2\n"
      "reads_var() => vg + 1\n"
      "levels(a) => ta.pivot_point_levels(\"DM\", a)\n"
      "local_only(x) =>\n"
      "    y = x + 1\n"
      "    y * 2\n"
      "counting(x) =>\n"
      "    var n = 0\n"
      "    n += 1\n"
      "    x + n\n";
  const Case cases[] = {
      {"close + hl2", false, false},
      {"math.max(close, 1)", false, false},
      {"syminfo.tickerid + timeframe.period", false, false},
      {"g", false, false},
      {"g2 * 2", false, false},
      {"vg", true, false},
      // A var declared once to a constant and never written again is a constant.
      {"kept * close", false, false},
      {"twice", true, false},
      {"lv", true, true},
      {"via", true, true},
      {"double(close)", false, false},
      {"local_only(close)", false, false},
      {"reads_var()", true, false},
      {"counting(close)", true, false},
      {"levels(close > open)", true, true},
      {"ta.pivot_point_levels(\"DM\", true)", true, true},
      {"close > open ? lv : na", true, true},
  };
  std::string script = header;
  for (std::size_t k = 0; k < std::size(cases); ++k)
    script += "case_" + std::to_string(k) + " = " + cases[k].expression + "\n";
  RequestRun run = run_request_script(script, {}, new_chart_binding("EX:AAA"), "60", {});
  ASSERT_EQ(run.error, "");
  const std::vector<Statement>& statements = run.engine->program.statements;
  const std::size_t first = statements.size() - std::size(cases);
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const Expression& e = statements[first + k].as<Assign>().value;
    EXPECT_EQ(expr_references_script_globals(*run.engine, e, {}, true), cases[k].strict) << cases[k].expression;
    EXPECT_EQ(expr_references_script_globals(*run.engine, e, {}, false), cases[k].non_strict) << cases[k].expression;
  }
  // A name bound by the caller is a local, whatever the script declares under it.
  EXPECT_FALSE(expr_references_script_globals(*run.engine, statements[first + 5].as<Assign>().value, {"vg"}, true));
}

TEST(ScriptGlobalDependency, ArrayGlobalsOfAMutatingProgramAreDependencies) {
  const std::string header = "//@version=5\nindicator(\"t\")\narr = array.new_float(2, close)\ng = close\n";
  for (const bool mutating : {false, true}) {
    const std::string script = header + (mutating ? "array.push(arr, 1)\n" : "") + "a = arr\nb = g\n";
    RequestRun run = run_request_script(script, {}, new_chart_binding("EX:AAA"), "60", {});
    ASSERT_EQ(run.error, "");
    const std::vector<Statement>& statements = run.engine->program.statements;
    const Expression& a = statements[statements.size() - 2].as<Assign>().value;
    const Expression& b = statements.back().as<Assign>().value;
    EXPECT_EQ(expr_references_script_globals(*run.engine, a, {}, true), mutating);
    EXPECT_FALSE(expr_references_script_globals(*run.engine, a, {}, false));
    EXPECT_FALSE(expr_references_script_globals(*run.engine, b, {}, true));
  }
}

TEST(ScriptGlobalDependency, LongChainsEndAtTheDepthLimit) {
  std::string script = "//@version=5\nindicator(\"t\")\nx0 = close\n";
  for (int k = 1; k <= 40; ++k) script += "x" + std::to_string(k) + " = x" + std::to_string(k - 1) + "\n";
  RequestRun run = run_request_script(script, {}, new_chart_binding("EX:AAA"), "60", {});
  ASSERT_EQ(run.error, "");
  const std::vector<Statement>& statements = run.engine->program.statements;
  // Each link is one step deeper; x40's chain reaches depth 32 before it reaches close.
  const Expression& x10 = statements[statements.size() - 31].as<Assign>().value;
  const Expression& x40 = statements.back().as<Assign>().value;
  EXPECT_FALSE(expr_references_script_globals(*run.engine, x10, {}, true));
  EXPECT_TRUE(expr_references_script_globals(*run.engine, x40, {}, true));
  EXPECT_TRUE(expr_references_script_globals(*run.engine, x40, {}, false));
}

TEST(ScriptGlobalDependency, WorkIsBoundedForAnyScript) {
  // Each function calls the one before ten times: following every call from f9 would take 10^9 steps, well
  // within the depth limit. Past its step budget the walk answers yes, which refuses the request instead of
  // hanging. (The calls stand in function bodies that nothing calls, where no other pass follows them.)
  std::string script = "//@version=5\nindicator(\"t\")\nf0(x) => x\n";
  for (int k = 1; k <= 9; ++k) {
    const std::string inner = "f" + std::to_string(k - 1) + "(x)";
    script += "f" + std::to_string(k) + "(x) => math.max(" + inner;
    for (int i = 1; i < 10; ++i) script += ", " + inner;
    script += ")\n";
  }
  script += "deep() => f9(close)\nshallow() => f3(close)\n";
  RequestRun run = run_request_script(script, {}, new_chart_binding("EX:AAA"), "60", {});
  ASSERT_EQ(run.error, "");
  const std::vector<Statement>& statements = run.engine->program.statements;
  auto body_of = [&](std::size_t from_end) -> const Expression& {
    return statements[statements.size() - from_end].as<FunctionDecl>().body.back().as<ExprStmt>().expression;
  };
  EXPECT_TRUE(expr_references_script_globals(*run.engine, body_of(2), {}, true));
  EXPECT_TRUE(expr_references_script_globals(*run.engine, body_of(2), {}, false));
  EXPECT_FALSE(expr_references_script_globals(*run.engine, body_of(1), {}, true));
}

}  // namespace
}  // namespace duru::testing
