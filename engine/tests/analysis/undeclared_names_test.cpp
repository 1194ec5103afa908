// The declared-name check: a misspelt plain name is refused with its line before any bar runs, while every way
// of declaring a name, and every built-in variable, still runs.
#include "analysis/undeclared_names.hpp"
#include "setup/builtin_plain_names.hpp"

#include <gtest/gtest.h>

#include "setup/compile_entry.hpp"
#include "setup/offline_run.hpp"
#include "support/sha256.hpp"

namespace duru {
namespace {

std::string strategy_script(const std::string& body) { return "//@version=5\nstrategy(\"s\")\n" + body; }

std::vector<Candle> bars(std::size_t n) {
  std::vector<Candle> out;
  for (std::size_t i = 0; i < n; ++i) {
    const double p = 100 + static_cast<double>(i % 3);
    out.push_back(Candle{1704067200000 + static_cast<std::int64_t>(i) * 3600000, p, p + 1, p - 1, p + 0.5, 10});
  }
  return out;
}

TEST(UndeclaredNames, AMisspeltPlainNameIsRefusedWithItsLine) {
  const struct {
    std::string source;
    std::string name;
    unsigned line;
  } cases[] = {
      // In a condition, an argument, a quantity and a plot.
      {strategy_script("stopLevel = low - 1\nstrategy.entry(\"L\", strategy.long)\nif close < stopLvel\n"
                       "    strategy.close(\"L\")\n"),
       "stopLvel", 5},
      {strategy_script("fastLength = 10\nfast = ta.sma(clsoe, fastLength)\n"), "clsoe", 4},
      {strategy_script("size = 2\nstrategy.entry(\"L\", strategy.long, qty = szie)\n"), "szie", 4},
      {"//@version=5\nindicator(\"i\")\nplot(cloes)\n", "cloes", 3},
      {"//@version=5\nstrategy(\"s\", default_qty_value = qtyy)\n", "qtyy", 2},
      {strategy_script("x = clsoe[1]\n"), "clsoe", 3},
      // An if condition is read after its body, and still gets the if's line; the earliest line wins.
      {strategy_script("if slwo > 1\n    a = 1\n    b = fsat\n"), "slwo", 3},
      {strategy_script("f() => slwo + 1\nx = f()\n"), "slwo", 3},
      {strategy_script("for i = 0 to lenght\n    x = i\n"), "lenght", 3},
      {strategy_script("x = 1\ns = switch\n    close > opne => 1\n    => 0\n"), "opne", 5},
      {strategy_script("x = close +\n     hgih\n"), "hgih", 3},
      // A field name, a named argument's name and a variable of another script are no declarations.
      {strategy_script("type P\n    float px = 0\np = P.new()\nx = px\n"), "px", 6},
      {strategy_script("x = ta.sma(source = close, length = 10)\ny = length\n"), "length", 4},
      // Built-in names are compared with their case.
      {strategy_script("x = Close\n"), "Close", 3},
  };
  for (const auto& c : cases) {
    auto program = compile_script(c.source, {});
    ASSERT_FALSE(program) << c.source;
    EXPECT_EQ(program.error().to_string(),
              "Duru name error: undeclared identifier '" + c.name + "' at line " + std::to_string(c.line))
        << c.source;
  }
  // The refusal comes before any bar: a run gives the same single error.
  auto run = run_offline(strategy_script("x = clsoe\n"), bars(3), ChartBinding{}, StrategyDeclaration{});
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().to_string(), "Duru name error: undeclared identifier 'clsoe' at line 3");
}

TEST(UndeclaredNames, EveryDeclaredFormAndBuiltinStillRuns) {
  const char* const bodies[] = {
      // Variables, reassignment, var and varip, and a global a function reads before its declaration line.
      "a = close\nvar b = 0.0\nvarip c = 0\nb := a + c\nf() => later * 2\nlater = close\ny = f()\n",
      // Parameters, a default from a built-in, locals of a body and of a nested block.
      "g(p, q = high) =>\n    r = p + q\n    if r > 0\n        r := r * 2\n    r\ny = g(close)\n",
      // Loop variables: counted, over an array's items, with index and item.
      "xs = array.from(1.0, 2.0)\ns = 0.0\nfor i = 0 to 1\n    s := s + i\nfor v in xs\n    s := s + v\n"
      "for [k, v] in xs\n    s := s + k * v\n",
      // Tuple names, names of an if value's and a switch's blocks.
      "[m, sig, hist] = ta.macd(close, 12, 26, 9)\nv = if close > open\n    inner = 1\n    inner\nelse\n    0\n"
      "w = switch\n    close > open =>\n        z = 2\n        z\n    => 0\n",
      // A type and its method, an enum, a function used before its declaration line.
      "type Point\n    float px = 0\nmethod shifted(Point self, float d) => self.px + d\np = Point.new(close)\n"
      "z = p.shifted(1)\nenum Side\n    buy\n    sell\nside = Side.buy\nu = twice(2)\ntwice(x) => x * 2\n",
      // Built-in variables, some of them with no value in this engine, and dotted names nothing declares.
      "t = timenow + last_bar_time + time_close + hour + minute + second + weekofyear + dayofmonth\n"
      "h = hl2 + hlc3 + ohlc4 + hlcc4 + tr + bar_index + last_bar_index + year + month + dayofweek + volume\n"
      "k = syminfo.nosuchfield\nn = strategy.nosuchfield\n",
      // The qualifier names a declared name; strategy calls use the names a script declares.
      "simple int len = 3\nif close > ta.sma(close, len)\n    strategy.entry(\"L\", strategy.long, qty = len)\n",
  };
  for (const char* body : bodies) {
    const std::string source = strategy_script(body);
    auto run = run_offline(source, bars(4), ChartBinding{}, StrategyDeclaration{});
    EXPECT_TRUE(run) << source << "\n" << (run ? "" : run.error().to_string());
  }
  // An import alias declares its name; the old ticker name is known to a script of no version.
  const std::string library = "//@version=5\nlibrary(\"kit\")\nexport double(float x) => x * 2\n";
  CompileOptions options;
  options.libraries["a/kit/1"] = LibrarySource{library, sha256_hex(library)};
  EXPECT_TRUE(compile_offline_program(strategy_script("import a/kit/1 as k\ny = k.double(close)\n"), options));
  EXPECT_TRUE(compile_script("study(\"old\")\nt = tickerid\n", {}));
  // Functions, namespaces and constant families are the language's names too, under any version.
  for (const char* name : {"nz", "TEMA", "ta", "strategy", "shape", "barmerge", "last_bar_time"}) {
    EXPECT_TRUE(is_builtin_plain_name(name)) << name;
  }
  for (const char* name : {"slwo", "Close", "ta.sma", ""}) EXPECT_FALSE(is_builtin_plain_name(name)) << name;
}

}  // namespace
}  // namespace duru
