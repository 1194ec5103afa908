// What a requested expression reads of syminfo.type (and, through the rewritten copy, of syminfo.timezone).
#include "analysis/chart_instrument_type.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "analysis/syminfo_timezone_rewrite.hpp"
#include "test_scripts.hpp"

namespace duru {
namespace {

using testing::parse_test_expression;
using testing::parse_test_script;

struct DependencyCase {
  const char* body;   // the script after its declaration line
  const char* query;  // the requested expression
  bool depends;
};

TEST(ChartInstrumentType, DependencyTable) {
  const DependencyCase cases[] = {
      // Nothing reads the type: only the marker is marked.
      {"x = close\n", "x", false},
      {"x = close\n", "close + x", false},
      {"x = close\n", "syminfo.type", true},
      // Through names and conditionals.
      {"t = syminfo.type\nx = t == \"crypto\" ? 1 : 0\n", "x", true},
      {"t = syminfo.type\nx = t == \"crypto\" ? 1 : 0\n", "close", false},
      // Control dependence: an if condition, a while condition, a for bound.
      {"y = 0\nif syminfo.type == \"stock\"\n    y := 1\n", "y", true},
      {"z = 0\nwhile syminfo.type == \"x\"\n    z := 1\n    break\n", "z", true},
      {"n = syminfo.type == \"crypto\" ? 3 : 1\ns = 0\nfor i = 0 to n\n    s += i\n", "s", true},
      {"s = 0\nfor i = 0 to 3\n    s += i\n", "s", false},
      // A call of a function whose body reads the type.
      {"f() => syminfo.type == \"forex\"\n", "f()", true},
      {"f() => syminfo.type == \"forex\"\ng() => close\n", "g()", false},
      // An array changed with a type-dependent value, read through an alias.
      {"a = array.new_float()\narray.push(a, syminfo.type == \"crypto\" ? 1 : 0)\nb = a\n", "array.get(b, 0)", true},
      {"a = array.new_float()\na.push(syminfo.type == \"crypto\" ? 1 : 0)\nb = a\n", "b.get(0)", true},
      // An owner written through its alias is changed too.
      {"a = array.new_float()\nb = a\narray.push(b, syminfo.type == \"crypto\" ? 1 : 0)\n", "array.get(a, 0)", true},
      // A plain value copy flows one way only.
      {"x = close\ny = x\ny := syminfo.type == \"crypto\" ? 1 : 0\n", "x", false},
      {"x = close\ny = x\ny := syminfo.type == \"crypto\" ? 1 : 0\n", "y", true},
      // An array argument of a function parameter declared as an array takes what the call reads.
      {"f(array<float> a, float v) =>\n    array.push(a, v)\nxs = array.new_float()\n"
       "f(xs, syminfo.type == \"crypto\" ? 1 : 0)\n",
       "array.get(xs, 0)", true},
      {"f(float a, float v) => a + v\nxs = 1.0\nf(xs, syminfo.type == \"crypto\" ? 1 : 0)\n", "xs", false},
      // Names are not scoped: a local and a global of one name share one node.
      {"f() =>\n    x = syminfo.type == \"crypto\" ? 1 : 0\n    x\nx = close\n", "x", true},
      // Only the two-segment path is the type; the timezone never is.
      {"x = close\n", "syminfo.type.x", false},
      {"x = close\n", "syminfo.timezone", false},
  };
  for (const DependencyCase& c : cases) {
    const Program program = parse_test_script(5, c.body);
    DependencyAnalysis analysis = analyze_chart_instrument_type(program);
    EXPECT_TRUE(analysis.marked_names.count(std::string(kInstrumentTypeMarker)));
    const Expression query = parse_test_expression(c.query);
    EXPECT_EQ(depends_on_marked_dependency(analysis, query), c.depends) << c.body << "query: " << c.query;
  }
}

TEST(ChartInstrumentType, AnswersAreRememberedByExpressionId) {
  const Program program = parse_test_script(5, "x = close\n");
  DependencyAnalysis analysis = analyze_chart_instrument_type(program);
  Expression reads_type = parse_test_expression("syminfo.type");
  reads_type.id = 7;
  EXPECT_TRUE(depends_on_marked_dependency(analysis, reads_type));
  Expression other = parse_test_expression("close");
  other.id = 7;
  EXPECT_TRUE(depends_on_marked_dependency(analysis, other));  // the stored answer, not a new walk
  EXPECT_EQ(analysis.node_cache.size(), 1u);
}

// Ownership spreads along a long alias chain whose owner sorts last, each link once: a pass over all pairs
// per link would take minutes for this script. The plain copies beside the chain stay one-way.
TEST(ChartInstrumentType, LongAliasChainJoinsEveryLink) {
  constexpr int kLinks = 20000;
  auto name = [](int k) {
    char text[16];
    std::snprintf(text, sizeof text, "v%06d", k);
    return std::string(text);
  };
  std::string body = name(kLinks) + " = array.new_float()\n";
  for (int k = kLinks - 1; k >= 0; --k) body += name(k) + " = " + name(k + 1) + "\n";
  body += "c = close\nd = c\nd := syminfo.type == \"a\" ? 1 : 0\n";
  body += "array.push(" + name(kLinks) + ", syminfo.type == \"a\" ? 1 : 0)\n";
  DependencyAnalysis analysis = analyze_chart_instrument_type(parse_test_script(5, body));
  EXPECT_EQ(analysis.marked_names.count(name(0)), 1u);
  EXPECT_EQ(analysis.marked_names.count(name(kLinks / 2)), 1u);
  EXPECT_EQ(analysis.marked_names.count("d"), 1u);
  EXPECT_EQ(analysis.marked_names.count("c"), 0u);
}

TEST(ChartTimezone, DependencyTable) {
  const DependencyCase cases[] = {
      {"x = close\n", "syminfo.timezone", true},
      {"x = close\n", "syminfo.type", false},
      {"tz = syminfo.timezone\nh = hour(time, tz)\n", "h", true},
      {"t = syminfo.type\n", "t", false},
      {"y = 0\nif syminfo.timezone == \"Etc/UTC\"\n    y := 1\n", "y", true},
      // A builtin that uses the chart timezone without naming it is not an explicit read.
      {"h = hour(time)\n", "h", false},
      {"f() => syminfo.timezone + syminfo.type\n", "f()", true},
      {"f() => syminfo.type\n", "f()", false},
  };
  for (const DependencyCase& c : cases) {
    const Program program = parse_test_script(5, c.body);
    std::optional<DependencyAnalysis> analysis = analyze_chart_timezone(program);
    const Expression query = parse_test_expression(c.query);
    EXPECT_EQ(depends_on_chart_timezone(analysis, query), c.depends) << c.body << "query: " << c.query;
    // Asked again, the remembered answer.
    EXPECT_EQ(depends_on_chart_timezone(analysis, query), c.depends);
  }
  std::optional<DependencyAnalysis> none;
  EXPECT_FALSE(depends_on_chart_timezone(none, parse_test_expression("syminfo.timezone")));
}

TEST(ChartTimezone, RewriteReachesEveryNode) {
  Program program = parse_test_script(5,
                                      "f(x = syminfo.timezone) =>\n    if syminfo.type == \"a\"\n"
                                      "        [syminfo.timezone]\n"
                                      "    else\n        [na]\n");
  rewrite_syminfo_timezone_tree(program.statements);
  const FunctionDecl& f = program.statements.back().as<FunctionDecl>();
  EXPECT_EQ(expression_name_text(*f.parameters[0].default_value).value_or("?"), "syminfo.type");
  const If& branch = f.body[0].as<If>();
  EXPECT_EQ(expression_name_text(*branch.condition.as<Binary>().left).value_or("?"), "syminfo.__not_timezone");
}

}  // namespace
}  // namespace duru
