// Counted, for-in and while loops: ranges, limits, bindings, the value form and the closed-trade cache.
#include <gtest/gtest.h>

#include "interpreter/closed_trade_loop_cache.hpp"
#include "call_harness.hpp"
#include "script_run.hpp"
#include "setup/builtin_library.hpp"

namespace duru {
namespace {

using testing::run_bars;
using testing::ScriptRun;

struct Case {
  const char* script;
  std::vector<std::string> names;
  const char* expected;
  unsigned version = 5;
};

void run_table(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(run_bars(c.script, 1, c.names, c.version), c.expected) << c.script;
}

TEST(LoopsTest, CountedLoopRanges) {
  run_table({
      {"a = arr()\nfor i = 5 to 1\n    push(a, i)\n", {"a"}, "a=[5.0, 4.0, 3.0, 2.0, 1.0]"},
      {"a = arr()\nfor i = 0 to 10 by 3\n    push(a, i)\n", {"a"}, "a=[0.0, 3.0, 6.0, 9.0]"},
      {"a = arr()\nfor i = 2 to 2\n    push(a, i)\n", {"a"}, "a=[2.0]"},
      {"a = arr()\nfor i = 0 to 3 by 1.9\n    push(a, i)\n", {"a"}, "a=[0.0, 1.0, 2.0, 3.0]"},
      {"a = arr()\nfor i = 1.7 to -1.7\n    push(a, i)\n", {"a"}, "a=[1.0, 0.0, -1.0]"},
      {"a = arr()\nfor i = 0 to na\n    push(a, i)\n", {"a"}, "a=[]"},
      {"a = arr()\nfor i = na to 5\n    push(a, i)\n", {"a"}, "a=[]"},
      {"a = arr()\nfor i = 0 to 5 by na\n    push(a, i)\n", {"a"}, "a=[]"},
      {"for i = 0 to 10 by 0.5\n    x = i\n", {}, "error: for loop step must be positive"},
      {"for i = 0 to 10 by -1\n    x = i\n", {}, "error: for loop step must be positive"},
      {"for i = 0 to 1e400\n    x = i\n", {}, "error: for loop bounds and step must be finite"},
      {"for i = 0 to fail()\n    x = i\n", {}, "error: boom"},
      {"for i = 0 to 3\n    x = fail()\n", {}, "error: boom"},
      {"s = 0\nfor i = 1 to 5\n    if i == 2\n        continue\n    if i == 4\n        break\n    s := s + "
       "i\n",
       {"s"},
       "s=4.0"},
  });
}

TEST(LoopsTest, IterationLimits) {
  run_table({
      {"n = 0\nfor i = 0 to 99999\n    n := n + 1\n", {"n"}, "n=100000.0"},
      {"n = 0\nfor i = 0 to 100000\n    n := n + 1\n", {"n"}, "error: for loop exceeded iteration limit"},
      {"i = 0\nwhile i < 99999\n    i := i + 1\n", {"i"}, "i=99999.0"},
      {"i = 0\nwhile i < 100000\n    i := i + 1\n", {"i"}, "error: while loop exceeded iteration limit"},
      {"a = arr(1)\nfor x in a\n    push(a, x)\n", {}, "error: for-in loop exceeded iteration limit"},
  });
}

TEST(LoopsTest, EndIsEvaluatedAgainFromVersionSix) {
  const char* raise = "n = 3\nc = 0\nfor i = 0 to n\n    c := c + 1\n    n := 5\n";
  const char* to_na = "n = 3\nc = 0\nfor i = 0 to n\n    c := c + 1\n    n := na\n";
  run_table({
      {raise, {"c"}, "c=6.0", 6},
      {raise, {"c"}, "c=4.0", 5},
      {raise, {"c"}, "c=4.0", 0},
      {to_na, {"c"}, "c=1.0", 6},
      {to_na, {"c"}, "c=4.0", 5},
      {"n = 3\nfor i = 0 to n\n    n := 1e400\n", {}, "error: for loop boundary must be finite", 6},
  });
}

TEST(LoopsTest, LoopVariablesAreRestored) {
  run_table({
      {"for i = 0 to 3\n    x = i\n", {"i", "x"}, "i=- x=3.0"},
      {"i = 42\nfor i = 0 to 3\n    x = i\n", {"i", "x"}, "i=42.0 x=3.0"},
      {"i = 42\nfor i = 0 to 3\n    x = fail()\n", {}, "error: boom"},
      {"x = 7\nfor [i, x] in arr(5, 6)\n    y = x\n", {"i", "x", "y"}, "i=- x=7.0 y=6.0"},
  });
  // Restored also when the loop fails.
  ScriptRun run("i = 42\nfor i = 0 to 3\n    y = fail()\n");
  EXPECT_EQ(run.run_bar(), "error: boom");
  EXPECT_EQ(run.vars({"i"}), "i=42.0");
}

TEST(LoopsTest, ForInLoops) {
  run_table({
      {"s = 0\nfor [i, x] in arr(5, 6)\n    s := s + i * 10 + x\n", {"s"}, "s=21.0"},
      {"s = 0\nfor x in arr(5, 6)\n    s := s + x\n", {"s"}, "s=11.0"},
      {"s = 0\nfor x in na\n    s := 1\n", {"s"}, "s=0.0"},
      {"s = 0\nfor x in 5\n    s := 1\n", {"s"}, "s=0.0"},
      {"k = \"\"\nfor [key, v] in mp()\n    k := k + key + str(v)\n",
       {"k"},
       "error: test double has no function str"},
      {"k = \"\"\ns = 0\nfor [key, v] in mp()\n    k := k + key\n    s := s + v\n",
       {"k", "s"},
       "k=\"ab\" s=3.0"},
      {"for x in mp()\n    y = x\n", {}, "error: map for-in requires [key, value] bindings"},
      // The array is read again every iteration: pushing extends the loop.
      {"a = arr(1, 2)\nn = 0\nfor x in a\n    n := n + 1\n    if n < 3\n        push(a, 9)\n",
       {"n"},
       "n=4.0"},
  });
}

TEST(LoopsTest, ValueForm) {
  run_table({
      {"x = for i = 0 to 2\n    i * 2\n", {"x"}, "x=4.0"},
      {"x = for i = 0 to 2\n    if i == 0\n        5\n", {"x"}, "x=na"},
      {"x = for i = 0 to 2\n    if i == 2\n        continue\n    i\n", {"x"}, "x=1.0"},
      {"x = for i = 0 to 2\n    break\n", {"x"}, "x=na"},
      {"x = for i = 0 to na\n    1\n", {"x"}, "x=na"},
      {"x = for v in arr(3, 4)\n    v + 1\n", {"x"}, "x=5.0"},
      {"x = for v in arr()\n    v + 1\n", {"x"}, "x=na"},
      {"i = 0\nx = while i < 3\n    i := i + 1\n", {"x"}, "x=3.0"},
      {"x = while false\n    1\n", {"x"}, "x=na"},
      // A loop body's value is its last statement's, even when that leaves none.
      {"x = for i = 0 to 1\n    7\n    enum E\n        a = 1\n", {"x"}, "x=na"},
  });
}

// A counted loop whose body is compiled whole, wherever it stands: its value, when the place reads one, is what
// its last pass's reassignment left; a loop before a statement that leaves a value gives none to read. The
// expectations are the tree walk's (the last row's body reassigns the counter, which keeps it there).
TEST(LoopsTest, CompiledLoopsGiveTheirValueWhereverTheyStand) {
  const std::string function_if = "f(v) =>\n    s = 0.0\n    if v > 0\n        for i = 0 to 3\n            s += i\n";
  const std::pair<std::string, const char*> cases[] = {
      // The loop as the value of an if, of an else, of a switch arm, of a function, of a while body.
      {function_if + "x = f(1)\ny = f(-1)\n", "x=6.0 y=0.0"},
      {"s = 0.0\nx = if false\n    1\nelse\n    for i = 0 to 3\n        s += i * 2\ny = s\n", "x=12.0 y=12.0"},
      {"s = 0.0\nx = switch\n    s > 0 => 1\n    =>\n        for i = 1 to 3\n            s += i\ny = 0\n", "x=6.0 y=0.0"},
      {"f() =>\n    s = 0.0\n    for i = 0 to 3\n        s += i\nx = f()\ny = 0\n", "x=6.0 y=0.0"},
      {"s = 0.0\nk = 0\nx = while k < 2\n    k += 1\n    for i = 0 to k\n        s += i\ny = s\n", "x=4.0 y=4.0"},
      // A loop before a value: the if and the switch arm leave the later statement's.
      {function_if + "        s * 10\nx = f(1)\ny = 0\n", "x=60.0 y=0.0"},
      {"s = 0.0\nx = switch\n    true =>\n        for i = 1 to 3\n            s += i\n        s + 1\ny = 0\n",
       "x=7.0 y=0.0"},
      // Loops in an if, a for-in and a while whose values nothing reads.
      {"f() =>\n    t = 0.0\n    if true\n        for i = 0 to 3\n            t += i\n    t\nx = f()\ny = 0\n",
       "x=6.0 y=0.0"},
      {"f() =>\n    t = 0.0\n    for v in array.from(1, 2)\n        for i = 0 to v\n            t += i\n    t\n"
       "x = f()\ny = 0\n",
       "x=4.0 y=0.0"},
      {"f() =>\n    t = 0.0\n    k = 0\n    while k < 2\n        k += 1\n        for i = 0 to k\n            t += i\n"
       "    t\nx = f()\ny = 0\n",
       "x=4.0 y=0.0"},
      // The counter reassigned by the last statement.
      {"s = 0.0\nx = if true\n    for i = 0 to 6\n        s += i\n        i := i + 1\ny = s\n", "x=7.0 y=21.0"},
  };
  for (const auto& [script, expected] : cases) {
    testing::CallHarness h(script, &builtin_library());
    EXPECT_EQ(h.run_bars(1, {"x", "y"}), expected) << script;
  }
}

// Text with every line indented by `spaces`.
std::string indented(const std::string& text, int spaces) {
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    out += std::string(static_cast<std::size_t>(spaces), ' ') + text.substr(start, end - start) + "\n";
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return out;
}

// A loop body's passes give what the tree walk gives for the same statements: each body runs as a loop and
// as the same loop with the body under `if true` (which the tree walk runs as it is), at the top level and
// inside a function (its locals, and the globals it reads), in both versions' division rules, over numbers,
// na, NaN, texts and the text length limit, a call in the value and a failing one, and the array calls read
// and written in place with every case they leave to their handlers; the results must be the same, and the
// written expectation pins the top-level loop's.
TEST(LoopsTest, LoopBodyPassesMatchTheTreeWalk) {
  struct BodyCase {
    const char* prelude;  // declares s (the result) and whatever the body reads
    const char* body;     // reads the loop variable i and the globals g and ga
    const char* range;
    const char* expected;  // the top-level loop's s in version 5
  };
  const BodyCase cases[] = {
      {"s = 0.0", "s += i", "0 to 4", "s=10.0"},
      {"s = 1.0", "s := s * 2 - i / 3 + g", "0 to 3", "s=57.33333333333333"},
      {"s = 0", "s := s + i / 2\ns := s - 3 / 2", "0 to 4", "s=0.0"},
      {"s = 0.0", "s := s - i % 3 + -i % 2", "0 to 5", "s=-9.0"},
      {"s = 1.0", "s := -s + i * -(s - 1)", "0 to 3", "s=31.0"},
      {"s = 0.0\nn = 2.0", "s := s + n\nn := na", "0 to 2", "s=na"},
      {"s = 0.0\nn = 0.0", "s := s + n / n\nn := s", "0 to 1", "s=NaN"},
      {"s = \"\"", "s := s + \"ab\"\ns += \"c\"", "0 to 1", "s=\"abcabc\""},
      {"s = \"abcdefgh\"", "s := s + s", "0 to 9", "error: String is too long 8192, max allowed length is 4096."},
      {"s = 0.0", "s := s + i\nif i == 2\n    continue\ns := s * 10\nif i == 3\n    break", "0 to 5",
       "s=150.0"},
      {"s = \"\"", "s := s + str.tostring(i)", "0 to 1", ""},
      {"s = 0.0", "s := s + nothing_of_that_name()", "0 to 1", ""},
      // Array elements read and written in place, as values and as call statements.
      {"s = 0.0\na = array.from(1.0, 2.0, 3.0)", "array.set(a, i % 3, i * 2)\ns += array.get(a, i % 3) + array.size(a)",
       "0 to 4", "s=35.0"},
      // Indexes counted from the end, beyond either end, fractional, NaN and na.
      {"s = \"\"\na = array.from(10.0, 20.0)",
       "array.set(a, i - 3, i)\ns := s + str.tostring(array.get(a, i - 3)) + \",\"", "0 to 4", "s=\"NaN,1,2,3,4,\""},
      {"s = 0.0\nk = 0.0\nn = float(na)\na = array.from(1.0, 2.0)",
       "array.set(a, i / 2, i)\narray.set(a, k / k, 9)\narray.set(a, n, 9)\n"
       "s := s + array.get(a, i / 2) + nz(array.get(a, k / k), 100) + nz(array.get(a, n), 1000)",
       "0 to 3", "s=4406.0"},
      // Elements that are na, texts (and too long a text), arrays that are none.
      {"s = 0.0\na = array.from(1.0, na)", "s += array.get(a, i % 2)", "0 to 3", "s=na"},
      {"s = \"\"\na = array.from(\"ab\", \"c\")", "s := s + array.get(a, i % 2)\narray.set(a, 0, s)", "0 to 30",
       "error: String is too long 8190, max allowed length is 4096."},
      {"s = 0.0\na = array.from(1.0)\na := na", "array.set(a, i, i)\ns := s + nz(array.get(a, i), 1) + array.size(a)",
       "0 to 4", "s=5.0"},
      // The value array.set adds to the element in place, and one it does not.
      {"s = 0.0\na = array.from(1.0, 2.0)", "array.set(a, i % 2, array.get(a, i % 2) + i)\n"
       "array.set(a, 1 - i % 2, array.get(a, i % 2) * g)\ns += array.get(a, 0) + array.get(a, 1)",
       "0 to 3", "s=256.0"},
      // A slice view, written through and read beside its array.
      {"s = 0.0\na = array.from(1.0, 2.0, 3.0, 4.0)\nv = array.slice(a, 1, 3)",
       "array.set(v, i % 2, i)\ns += array.get(v, i % 2) * 100 + array.get(a, i % 4) + array.size(v)", "0 to 4",
       "s=1017.0"},
      // A history of an array refuses changes (inside the function, from its second call on).
      {"s = 0.0\na = array.from(1.0, 2.0)\nh = a[1]", "s += nz(array.get(h, i % 2))\narray.set(h, 0, i)", "0 to 2",
       "s=0.0"},
      // A global array, read and written inside the function too.
      {"s = 0.0", "array.set(ga, i % 3, array.get(ga, (i + 1) % 3) * g)\ns += array.get(ga, i % 3)", "0 to 5",
       "s=195.0"},
      // A global number read, then reassigned in the body (inside the function the reassignment makes a local).
      {"s = 0.0", "s += g\ng := g + i", "0 to 3", "s=16.0"},
      // Calls statements the handler runs, the loop variable read by calls and the loop left by break.
      {"s = 0.0\na = array.new_float(0)", "array.push(a, i)\ns += array.size(a) + math.max(i, 2)\nif i == 3\n    break",
       "0 to 5", "s=19.0"},
      // The end read again after each pass from version 6 on.
      {"s = 0.0\na = array.from(1.0, 2.0, 3.0, 4.0, 5.0)", "array.pop(a)\ns += i + array.size(a)", "0 to array.size(a) - 1",
       "s=20.0"},
      // Arithmetic written again is worked out once a pass, but only the same arithmetic: another operator,
      // operand or order, or a quotient beside a remainder, is its own.
      {"s = 0.0", "s += i % 3 * 100 + i % 4 * 10 + 7 % i + i / 4 + 4 / i + i % 3 - (3 - i) + (i - 3)", "1 to 5",
       "s=695.8833333333333"},
      // ... and not once a name it reads may have changed: a reassignment, a statement the tree walk runs, the
      // end read between passes, a pass in which the first of them does not run (its array.set is left to the
      // handler).
      {"s = 0.0\nn = 5.0", "s += n % 4\nn := n + 1\ns += n % 4 * 10", "0 to 3", "s=66.0"},
      {"s = 0.0\nn = 5.0", "s += n % 4\nif i > 0\n    n := n + 1\ns += n % 4 * 10", "0 to 3", "s=67.0"},
      {"s = 0.0", "s += i % 4", "0 to 9 - i % 4", "s=0.0"},
      {"s = 0.0\nk = 0.0\na = array.from(1.0, 2.0)\nka = array.from(0.0, na)",
       "k := array.get(ka, i % 2)\narray.set(a, k, i % 3)\ns += i % 3 * 10 + array.get(a, 0)", "0 to 5", "s=66.0"},
      // Statements whose values are a name, a literal, a negation, an element or a size alone; arithmetic kept
      // for a later statement as a statement's whole value; the loop variable reassigned in the body.
      {"s = 0.0\nk = 0.0\na = array.from(4.0, 5.0)",
       "k := i\ns := s + k\nk := 2\ns := s * k\nk := -k\ns := s + k\nk := array.get(a, i % 2)\ns += k\n"
       "k := array.size(a)\ns += k",
       "0 to 3", "s=87.0"},
      {"s = 0.0\nk = 0.0", "k := i % 3\ns += k * 10 + i % 3", "0 to 4", "s=44.0"},
      {"s = 0.0", "s += i\ni := i + 100\ns += i", "0 to 3", "s=412.0"},
      // Remainders by a whole literal, of negative, fractional, large and negative-zero dividends.
      {"s = 0.0\nk = 0.0",
       "k := 1 / (-i % 3)\ns := s + (k < 0 ? 1 : 0) + (i - 3) % 4 + i * 0.5 % 3 + i * 1000000000 % 7 + i % 2147483647",
       "-3 to 5", "s=18.5"},
      // A NaN worked out for an element, and a quotient by zero for a name.
      {"s = 0.0\na = array.from(1.0, 2.0)", "array.set(a, i % 2, (i - i) / (i - i))\ns += nz(array.get(a, i % 2), 7)",
       "0 to 3", "s=28.0"},
      {"s = 0.0\nk = 0.0", "k := 1 / (i - 1)\ns := s + k", "0 to 2", "s=inf"},
  };
  const char* const kGlobals = "g = 3.0\nga = array.from(1.0, 2.0, 3.0)\n";
  for (const char* version : {"//@version=5\n", "//@version=6\n"}) {
    for (const BodyCase& c : cases) {
      const std::string prelude = std::string(c.prelude) + "\n";
      const std::string head = std::string("for i = ") + c.range + "\n";
      const std::string loop = head + indented(c.body, 4);
      const std::string walked = head + "    if true\n" + indented(c.body, 8);
      const auto at_top = [&](const std::string& statements) {
        testing::CallHarness h(version + std::string(kGlobals) + prelude + statements, &builtin_library());
        return h.parse_error().empty() ? h.run_bars(1, {"s"}) : "parse: " + h.parse_error();
      };
      const auto in_function = [&](const std::string& statements) {
        testing::CallHarness h(version + std::string(kGlobals) + "f() =>\n" + indented(prelude + statements, 4) +
                                   "    s\nx = f()\ny = f()\n",
                               &builtin_library());
        return h.parse_error().empty() ? h.run_bars(2, {"x", "y"}) : "parse: " + h.parse_error();
      };
      const std::string top = at_top(loop);
      if (*c.expected && version[11] == '5') {
        EXPECT_EQ(top, c.expected) << c.body;
      }
      EXPECT_EQ(top, at_top(walked)) << c.body << " " << version;
      EXPECT_EQ(in_function(loop), in_function(walked)) << c.body << " " << version;
    }
  }
  run_table({
      // A function whose value is its loop's: the last pass's reassigned value.
      {"x = for i = 0 to 3\n    i\n    x0 = i\n    x0 := x0 * 2\n", {"x"}, "x=6.0"},
      // The for-in and while bodies.
      {"s = 0.0\nfor v in arr(1, 2, 4)\n    s := s * 10 + v\n", {"s"}, "s=124.0"},
      {"s = 0.0\nj = 0\nwhile j < 4\n    j += 1\n    s += j * j\n", {"s", "j"}, "s=30.0 j=4.0"},
  });
  // Functions: a local declared in the body and reassigned after it, and a loop that is the function's value.
  const std::pair<const char*, const char*> functions[] = {
      {"g = 3.0\nf() =>\n    s = 0.0\n    for i = 0 to 2\n        k = i + g\n        k := k * 2\n        s += k\n"
       "    s\nx = f()\n",
       "x=24.0"},
      {"f(n) =>\n    s = 0\n    for i = 0 to n\n        s += i\nx = f(3)\ny = f(4)\n", "x=6.0 y=10.0"},
  };
  for (const auto& [script, expected] : functions) {
    testing::CallHarness h(script);
    EXPECT_EQ(h.run_bars(1, {"x", "y"}).substr(0, std::string_view(expected).size()), expected) << script;
  }
}

// The emulator's side of the loop cache, with a settable closed-trade count and analysis.
class FakeClosedTrades : public ClosedTradeLoopHooks {
 public:
  const ClosedTradesLoopAnalysis* analyze_closed_trades_loop(Engine&, const For&) override {
    return cacheable ? &analysis : nullptr;
  }
  std::uint64_t closed_trade_count(const Engine&) const override { return count; }
  ClosedTradesLoopAnalysis analysis;
  bool cacheable = true;
  std::uint64_t count = 0;
};

struct CacheRun {
  explicit CacheRun(const std::string& script) : run(script) { run.engine().closed_trade_loops = &trades; }
  // Runs a bar with `count` closed trades: the named values, the body runs so far (seq calls) and the
  // cache counters.
  std::string bar(std::uint64_t count, const char* name) {
    Engine& e = run.engine();
    trades.count = count;
    e.store.builtin_values.set(e.names.intern("strategy.closedtrades"),
                               Value::number(static_cast<double>(count)));
    std::string r = run.run_bar();
    if (!r.empty()) return r;
    const LoopCacheCounters& c = e.loop_cache_counters;
    return run.vars({name}) + " runs=" + std::to_string(run.services().calls["seq"]) + " h" +
           std::to_string(c.hits) + " i" + std::to_string(c.incremental) + " f" + std::to_string(c.full) +
           " m" + std::to_string(c.miss);
  }
  FakeClosedTrades trades;
  ScriptRun run;
};

TEST(LoopsTest, ClosedTradeLoopCacheStatementForm) {
  // Bars close at 10, 11, 12, ...: limit (the loop's input) changes on the fourth bar.
  CacheRun cache(
      "limit = close > 12 ? 1 : 0\nsum = 0\nfor i = 0 to strategy.closedtrades - 1\n"
      "    sum := sum + 1 + limit + seq() * 0\n");
  cache.trades.analysis = {{"limit"}, {"i", "sum"}, true};
  EXPECT_EQ(cache.bar(2, "sum"), "sum=2.0 runs=2 h0 i0 f1 m0");  // first run: full
  EXPECT_EQ(cache.bar(2, "sum"), "sum=2.0 runs=2 h1 i0 f1 m0");  // same inputs and trades: replayed
  EXPECT_EQ(cache.bar(3, "sum"), "sum=3.0 runs=3 h1 i1 f1 m0");  // one more trade: only its iteration
  EXPECT_EQ(cache.bar(3, "sum"), "sum=6.0 runs=6 h1 i1 f2 m0");  // the input changed: full
  EXPECT_EQ(cache.bar(3, "sum"), "sum=6.0 runs=6 h2 i1 f2 m0");
  EXPECT_EQ(cache.bar(2, "sum"), "sum=4.0 runs=8 h2 i1 f3 m0");  // fewer trades: full
  cache.trades.analysis.incremental = false;
  EXPECT_EQ(cache.bar(3, "sum"), "sum=6.0 runs=11 h2 i1 f4 m0");  // not incremental: full
  cache.trades.cacheable = false;
  EXPECT_EQ(cache.bar(3, "sum"), "sum=6.0 runs=14 h2 i1 f4 m1");
}

TEST(LoopsTest, ClosedTradeLoopCacheValueFormAndUncapturableInputs) {
  CacheRun cache("x = for i = 0 to strategy.closedtrades - 1\n    seq()\n");
  cache.trades.analysis = {{}, {"i"}, false};
  EXPECT_EQ(cache.bar(2, "x"), "x=2.0 runs=2 h0 i0 f1 m0");
  EXPECT_EQ(cache.bar(2, "x"), "x=2.0 runs=2 h1 i0 f1 m0");

  // An input that is not a plain value (an array) cannot be captured: the loop runs uncached.
  CacheRun arrays("a = arr(1)\ns = 0\nfor i = 0 to strategy.closedtrades - 1\n    s := s + seq()\n");
  arrays.trades.analysis = {{"a"}, {"i", "s"}, true};
  EXPECT_EQ(arrays.bar(1, "s"), "s=1.0 runs=1 h0 i0 f0 m1");
  EXPECT_EQ(arrays.bar(1, "s"), "s=2.0 runs=2 h0 i0 f0 m2");

  // A NaN input never equals itself: every bar runs in full.
  CacheRun nan_input("q = 0 * (1e400)\ns = 0\nfor i = 0 to strategy.closedtrades - 1\n    s := s + seq()\n");
  nan_input.trades.analysis = {{"q"}, {"i", "s"}, true};
  EXPECT_EQ(nan_input.bar(1, "s"), "s=1.0 runs=1 h0 i0 f1 m0");
  EXPECT_EQ(nan_input.bar(1, "s"), "s=2.0 runs=2 h0 i0 f2 m0");
}

}  // namespace
}  // namespace duru
