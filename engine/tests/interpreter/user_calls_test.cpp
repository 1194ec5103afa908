// Script functions and methods: frames and scoped locals, defaults, receiver write-back, per-call-site state,
// shadowing of builtins, the call-depth limit, the state after a failed call and the closed-trades memo.
#include "interpreter/user_calls.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "call_harness.hpp"
#include "interpreter/closed_trade_loop_cache.hpp"
#include "interpreter/interpreter_handlers.hpp"
#include "support/sha256.hpp"

namespace duru::testing {
namespace {

struct BarsCase {
  std::string script;
  int bars;
  std::vector<std::string> names;
  std::string expected;
};

TEST(UserCalls, ScriptsBarByBar) {
  const BarsCase cases[] = {
      // Locals live in the call's own frame and are gone afterwards.
      {"f(a) =>\n    b = a * 2\n    b + 1\nx = f(3)\ny = b", 1, {"x", "y"}, "x=7.0 y=na"},
      // A default naming another parameter reads the caller's variable of that name.
      {"a = 100\ng(a, b = a) => b\nx = g(1)", 1, {"x"}, "x=100.0"},
      {"g(a, b) => a - b\nx = g(b = 1, a = 5)", 1, {"x"}, "x=4.0"},
      // A scalar receiver gets the method's assignments to its first parameter; an array receiver is shared.
      {"method bump(float self) =>\n    self := self + 1\n    self * 10\nv = 1.0\nr = v.bump()",
       2,
       {"v", "r"},
       "v=2.0 r=20.0 | v=2.0 r=20.0"},
      {"method grow(self) =>\n    self := 0\n    1\nr = arr.grow()\nn = arr",
       1,
       {"r", "n"},
       "r=1.0 n=[1.0, 2.0, 3.0]"},
      // Two call sites keep their own var locals, each from bar to bar.
      {"counter(step) =>\n    var c = 0\n    c := c + step\n    c\na1 = counter(1)\na2 = counter(10)",
       3,
       {"a1", "a2"},
       "a1=1.0 a2=10.0 | a1=2.0 a2=20.0 | a1=3.0 a2=30.0"},
      // A script function shadows a fast-path builtin of its name; na(x) stays the builtin.
      {"max(a, b) => 42\nx = max(1, 2)", 1, {"x"}, "x=42.0"},
      {"sqrt(v) => v + 1\nx = sqrt(4)\ny = math.sqrt(4)",
       1,
       {"x", "y"},
       "x=5.0 y=\"builtin_math_unary 000 math.sqrt args=1\""},
      // Nested calls, each in its own frame; the body's value is its last statement's.
      {"inner(v) =>\n    w = v + 1\n    w\nouter(v) =>\n    w = inner(v) * 2\n    w\nx = outer(1)",
       1,
       {"x"},
       "x=4.0"},
      {"f(n) => n <= 0 ? 0 : f(n - 1) + 1\nx = f(20)", 1, {"x"}, "x=20.0"},
      // A loop's variable is a local of the call: a reassignment in the body holds for the rest of that pass,
      // the next pass starts from the loop's own count, and the first call reads it as every later one does.
      {"f() =>\n    u = 0.0\n    for i = 0 to 5\n        u := u + i\n        i := i + 1\n    u\nv = f()",
       3,
       {"v"},
       "v=15.0 | v=15.0 | v=15.0"},
      {"f() =>\n    u = 0.0\n    for i = 0 to 5\n        i := i + 1\n        u := u + i\n    u\nv = f()",
       3,
       {"v"},
       "v=21.0 | v=21.0 | v=21.0"},
      {"f() =>\n    u = 0.0\n    for i = 0 to 5\n        u := u + i\n        i := 7\n    u\nv = f()",
       2,
       {"v"},
       "v=15.0 | v=15.0"},
      {"f() =>\n    u = 0.0\n    for [k, x] in arr\n        u := u + x\n        x := 100\n    u\nv = f()",
       2,
       {"v"},
       "v=6.0 | v=6.0"},
      // A call site whose arguments type the same on every bar keeps its binding: named arguments out of
      // order with a default between them, and overloads chosen by the arguments' types, on every bar.
      {"g(a, b = 2, c = 3) => a * 100 + b * 10 + c\nx = g(c = 1, a = close)",
       2,
       {"x"},
       "x=1021.0 | x=1121.0"},
      {"f(int a) => 1\nf(float a) => 2\nf(string a) => 3\nx = f(bar_index) * 100 + f(close) * 10 + f(\"s\")",
       2,
       {"x"},
       "x=123.0 | x=123.0"},
      // Arguments that call functions, named and out of order, each call binding its own parameters.
      {"h(a, b) => a * 10 + b\nk(v) => v + 1\nx = h(b = k(1), a = k(h(1, close)))",
       2,
       {"x"},
       "x=212.0 | x=222.0"},
      // The overload of a call inside a function follows the type its caller passes, bar by bar, and a
      // variable that is na on one bar and a number on the next keeps its declared type.
      {"f(float a) => 1\nf(string a) => 2\ng(v) => f(v)\nx = close % 2 == 0 ? g(1.5) : g(\"s\")",
       3,
       {"x"},
       "x=1.0 | x=2.0 | x=1.0"},
      {"method kind(float self) => 1\nmethod kind(string self) => 2\ng(v) => v.kind() * 10 + v.kind()\n"
       "x = close % 2 == 0 ? g(1.5) : g(\"s\")",
       3,
       {"x"},
       "x=11.0 | x=22.0 | x=11.0"},
      {"f(float a) => 1\nf(string a) => 2\nv = close > 10 ? 1.5 : na\nx = f(v) * 10 + f(str.tostring(v))",
       2,
       {"x"},
       "x=12.0 | x=12.0"},
  };
  for (const BarsCase& c : cases) {
    CallHarness h(c.script);
    EXPECT_EQ(h.run_bars(c.bars, c.names), c.expected) << c.script;
  }
}

// What a call site keeps from call to call (its frame's names, its parameters' types, its binding, the
// scopes of finished calls) must give every call what a call made afresh would get.
TEST(UserCalls, CallSitesKeepWhatEachCallWouldWorkOut) {
  const BarsCase cases[] = {
      // One site called three times a bar: its var local is found again on each call, its parameter is set
      // anew, and its plain local never reaches the caller.
      {"counter(step) =>\n    var c = 0\n    b = step\n    c := c + b\n    c\ns = 0.0\nfor i = 1 to 3\n"
       "    s := s + counter(2)\nleft = b",
       3,
       {"s", "left"},
       "s=12.0 left=na | s=30.0 left=na | s=48.0 left=na"},
      // A var local two calls deep outlives both frames, per outer call site; the middle frame's local does
      // not.
      {"inner(v) =>\n    var t = 0.0\n    t := t + v\n    t\nmid(v) =>\n    m = inner(v) + 1\n    m\n"
       "outer(v) => mid(v) * 2\nx = outer(1)\ny = outer(10)\nz = m",
       2,
       {"x", "y", "z"},
       "x=4.0 y=22.0 z=na | x=6.0 y=42.0 z=na"},
      // Each site of g records its own parameter type, which chooses the overload inside on every bar.
      {"h(int a) => 1\nh(float a) => 2\nh(string a) => 3\ng(v) => h(v)\n"
       "x = g(1) * 100 + g(1.5) * 10 + g(\"s\")",
       2,
       {"x"},
       "x=123.0 | x=123.0"},
      // The same function with its parameters bound in order, by name and by default from three sites.
      {"f(a, b = 2) => a * 10 + b\nx = f(1, 3) * 10000 + f(b = 4, a = 5) * 100 + f(6)", 2, {"x"},
       "x=135462.0 | x=135462.0"},
      // A method bound in order writes its receiver back from each site.
      {"method add(float self, float k) =>\n    self := self + k\n    self\nv = 1.0\nw = 10.0\n"
       "r = v.add(1) + w.add(2)",
       2,
       {"v", "w", "r"},
       "v=2.0 w=12.0 r=14.0 | v=2.0 w=12.0 r=14.0"},
      // The same under the current version.
      {"//@version=6\ncounter(step) =>\n    var c = 0\n    c := c + step\n    c\ns = 0.0\nfor i = 1 to 3\n"
       "    s := s + counter(2)",
       2,
       {"s"},
       "s=12.0 | s=30.0"},
      // A body of arithmetic on its parameters gives what its frame gives: a quotient integer or not per
      // site and version, negation and remainders of negatives, a parameter as the whole body, na and text
      // arguments, a name that is no parameter, a parameter under a known name, one whose history is kept.
      {"//@version=5\nf(a, b) => a / b\nx = f(7, 2)\ny = f(7.0, 2)\nz = f(-7, 2)\nw = f(1, 0)", 3,
       {"x", "y", "z", "w"}, "x=3.0 y=3.5 z=-3.0 w=inf | x=3.0 y=3.5 z=-3.0 w=inf | x=3.0 y=3.5 z=-3.0 w=inf"},
      {"//@version=6\nf(a, b) => a / b\nx = f(7, 2)\ny = f(7.0, 2)\nz = f(-7, 2)", 3, {"x", "y", "z"},
       "x=3.5 y=3.5 z=-3.5 | x=3.5 y=3.5 z=-3.5 | x=3.5 y=3.5 z=-3.5"},
      {"f(a, b) => a / b\nx = f(7, 2)\nw = f(1, 0)", 3, {"x", "w"}, "x=3.5 w=inf | x=3.5 w=inf | x=3.5 w=inf"},
      {"f(a, b) => -a % b + a * 2 - 1\nx = f(-2, 3) * 100 + f(-1, 3) * 10 + f(0, 3)\ny = f(1, 3) * 10 + f(2, 3)",
       3, {"x", "y"}, "x=-321.0 y=1.0 | x=-321.0 y=1.0 | x=-321.0 y=1.0"},
      {"f(a) => a * 2 + 1\nx = f(close % 2 == 0 ? close : na)\ny = f(close % 2 == 0 ? 1.5 : 2.5)", 4,
       {"x", "y"}, "x=21.0 y=4.0 | x=na y=6.0 | x=25.0 y=4.0 | x=na y=6.0"},
      {"f(a) => a + a\nx = f(close % 2 == 0 ? \"s\" : \"t\")\ny = f(close)", 3, {"x", "y"},
       "x=\"ss\" y=20.0 | x=\"tt\" y=22.0 | x=\"ss\" y=24.0"},
      {"var g = 5.0\nf(a) => a + g\nx = f(1)\ng := g + 2", 3, {"x"}, "x=6.0 | x=8.0 | x=10.0"},
      {"f(close) => close * 2\nx = f(3)", 3, {"x"}, "x=6.0 | x=6.0 | x=6.0"},
      {"a = close\nb = a[1]\nf(a) => a * 2\nx = f(close)\ny = f(b)", 3, {"x", "y"},
       "x=20.0 y=na | x=22.0 y=na | x=24.0 y=na"},
      // A method called as a function, and as a method.
      {"method twice(float self) => self * 2\nv = 3.0\nx = v.twice() + twice(v)", 3, {"x"},
       "x=12.0 | x=12.0 | x=12.0"},
  };
  for (const BarsCase& c : cases) {
    CallHarness h(c.script);
    EXPECT_EQ(h.run_bars(c.bars, c.names), c.expected) << c.script;
  }
}

TEST(UserCalls, Refusals) {
  const BarsCase cases[] = {
      {"f(a) => a\nx = f(1, 2)", 1, {"x"}, "error: no matching overload of f"},
      {"f(float a) => a\nx = f(\"s\")", 1, {"x"}, "error: no matching overload of f"},
      {"f(float a) => a\nf(int a) => a\nx = f(na)",
       1,
       {"x"},
       "error: ambiguous overload of f: argument types are not uniquely resolved"},
      {"method m(float self) => self\nx = (1 + 2).n()", 1, {"x"}, "error: unsupported receiver method: n"},
      {"f(n) => n <= 0 ? 0 : f(n - 1) + 1\nx = f(30)",
       1,
       {"x"},
       "error: script function calls nested more than 24 deep: f"},
  };
  for (const BarsCase& c : cases) {
    CallHarness h(c.script);
    EXPECT_EQ(h.run_bars(c.bars, c.names), c.expected) << c.script;
  }
}

// A failing body or argument leaves no frame behind: the caller's scope, the frame stack, the bound
// argument values and the division unit are those from before the call, so a run that goes on after the error (one evaluation error is dropped) is intact.
TEST(UserCalls, FailedBodiesRestoreTheCaller) {
  for (const char* script :
       {"keep = 5\nf(a) =>\n    b = a\n    nosuch(b)\nx = f(1)",
        "keep = 5\nf(n) => n <= 0 ? nosuch() : f(n - 1)\nx = f(3)", "keep = 5\nf(n) => f(n + 1)\nx = f(0)",
        "keep = 5\nf(a, b) => a + b\nx = f(f(1, 2), nosuch())", "keep = 5\nf(a, b = nosuch()) => a\nx = f(f(1, 2))"}) {
    CallHarness h(script);
    EXPECT_TRUE(h.eval().starts_with("error: ")) << script;
    Engine& e = h.engine();
    EXPECT_TRUE(e.frames.empty()) << script;
    EXPECT_TRUE(e.saved_scopes.empty()) << script;
    EXPECT_TRUE(e.calls.script_sites.argument_stack.empty()) << script;
    EXPECT_EQ(e.current_unit, 0u) << script;
    const Value* keep = e.store.variables.find(e.names.find("keep"));
    ASSERT_TRUE(keep) << script;
    EXPECT_EQ(keep->as_number(), 5) << script;
  }
}

Result<Value> slot_of_call(Engine&, const BuiltinCall& call) {
  return Value::number(call.slot);
}

// The same call node inside a function gets one slot per call site of the function, the same on every bar.
TEST(UserCalls, CallSitesInsideFunctionsHaveTheirOwnSlots) {
  BuiltinHandlerTable table = interpreter_builtin_handlers();
  table.set(HandlerId::builtin_ta_ema_rma, slot_of_call);
  CallHarness h("f() => ta.ema(close, 3)\na = f()\nb = f()\nsame = a == b", &table);
  std::string bars = h.run_bars(2, {"a", "b", "same"});
  EXPECT_NE(bars.find("same=false | "), std::string::npos) << bars;
  auto first = bars.substr(0, bars.find(" | "));
  EXPECT_EQ(bars, first + " | " + first);
}

int g_body_runs = 0;
std::uint64_t g_closed_trades = 0;

Result<Value> counted_profit(Engine&, const BuiltinCall&) {
  ++g_body_runs;
  return Value::number(static_cast<double>(g_closed_trades));
}

// The emulator's side as the memo sees it: only the count of closed trades.
struct ClosedTradeCount final : ClosedTradeLoopHooks {
  const ClosedTradesLoopAnalysis* analyze_closed_trades_loop(Engine&, const For&) override { return nullptr; }
  std::uint64_t closed_trade_count(const Engine&) const override { return g_closed_trades; }
};

// A parameterless function over the closed trades keeps its result per call site until a trade closes.
TEST(UserCalls, ClosedTradeResultsAreKeptPerCallSite) {
  BuiltinHandlerTable table = interpreter_builtin_handlers();
  table.set(HandlerId::builtin_strategy_closedtrades_profit, counted_profit);
  ClosedTradeCount trades;
  CallHarness h("f() => strategy.closedtrades.profit(0)\na = f()\nb = f()", &table);
  h.engine().closed_trade_loops = &trades;
  g_body_runs = 0;
  g_closed_trades = 0;
  EXPECT_EQ(h.run_bars(2, {"a", "b"}), "a=0.0 b=0.0 | a=0.0 b=0.0");
  EXPECT_EQ(g_body_runs, 2);  // once per call site
  g_closed_trades = 1;
  EXPECT_EQ(h.run_bars(1, {"a", "b"}), "a=1.0 b=1.0");
  EXPECT_EQ(g_body_runs, 4);
  // A body with an if statement is never kept.
  CallHarness plain("f() =>\n    if true\n        0\n    strategy.closedtrades.profit(0)\na = f()", &table);
  plain.engine().closed_trade_loops = &trades;
  g_body_runs = 0;
  EXPECT_EQ(plain.run_bars(2, {"a"}), "a=1.0 | a=1.0");
  EXPECT_EQ(g_body_runs, 2);
}

}  // namespace
}  // namespace duru::testing

namespace duru::testing {
namespace {

// A library's exported methods are found on receivers by their method names.
TEST(UserCalls, LibraryMethodsThroughTheirSiblingNames) {
  const std::string library =
      "//@version=6\nlibrary(\"kit\")\nexport type Point\n    float x = 1.0\n"
      "export method twice(Point p) => na(p) ? -2 : 2\nexport method scaled(Point p, float k) => k * 3\n";
  const OfflineLibraryMap map = {{"a/kit/1", LibrarySource{library, sha256_hex(library)}}};
  const std::pair<const char*, const char*> cases[] = {
      {"x = p.twice()", "Number(-2.0)"},
      {"x = p.scaled(k = 5)", "Number(15.0)"},
      {"x = p.missing()", "error: unsupported function call: p.missing"},
  };
  for (const auto& [line, expected] : cases) {
    CallHarness h(std::string("//@version=6\nimport a/kit/1\nkit.Point p = na\n") + line, nullptr,
                  &map);
    EXPECT_EQ(h.eval(), expected) << line << h.parse_error();
  }
}

}  // namespace
}  // namespace duru::testing
