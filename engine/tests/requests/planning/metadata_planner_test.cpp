// The chronological replay of request metadata: what it records, the values it computes, and where it refuses.
// Each case is a script body and the replay's verdict: the request contexts it found, or its error.
#include "requests/planning/metadata_planner.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../request_run.hpp"
#include "analysis/division/division_analysis.hpp"
#include "plan_text.hpp"
#include "requests/planning/mutable_selection.hpp"
#include "support/hostile_scripts.hpp"
#include "support/small_stack.hpp"
#include "syntax/script_parser.hpp"

namespace duru::testing {
namespace {

struct Replay {
  std::string body;
  std::size_t candles = 3;
  std::string version = "5";
  std::uint64_t budget = kMetadataPlanningBudget;
};

// The contexts the replay found ("SYM/TF=max" with "!" for an explicit count, then "SYM/TF{counts}"), or
// "error: " and its message. Candle k opens and closes at k (hourly_candles).
std::string replay(const Replay& r) {
  auto program = parse_script("//@version=" + r.version + "\nindicator(\"t\")\n" + r.body);
  if (!program) return "parse error: " + program.error().to_string();
  const DivisionAnalysis division = analyze_division(*program);
  const MutableSelection selection = build_mutable_selection(*program);
  const std::vector<Candle> candles = hourly_candles(r.candles);
  const Result<PlannedRequests> found = run_metadata_planner(
      MetadataPlanningInput{*program, selection, "EX:AAA", "60", division, candles, r.budget});
  if (!found) return "error: " + found.error().to_string();
  return planned_text(*found);
}

std::string replay(const std::string& body, std::size_t candles = 3) { return replay(Replay{body, candles}); }

// The value of `expr` on one candle, as the symbol of a request: its text, "unknown", or the error.
std::string value_of(const std::string& expr, const std::string& prelude = "", const std::string& version = "5") {
  const std::string out = replay(Replay{prelude + "x = request.security(str.tostring(" + expr + "), \"D\", close)\n", 1,
                                        version});
  if (out == "error: unknown metadata request context") return "unknown";
  if (out.starts_with("error: ")) return out;
  return out.substr(0, out.find("/D="));
}

// Functions nested `depth` calls deep, the innermost giving the count 7.
std::string call_chain(int depth) {
  std::string text = "f1() => 7\n";
  for (int k = 2; k <= depth; ++k) text += "f" + std::to_string(k) + "() => f" + std::to_string(k - 1) + "()\n";
  return text + "x = request.security(\"B\", \"D\", close, calc_bars_count = f" + std::to_string(depth) + "())\n";
}

// A request whose count is `count`, after `lines`.
std::string counted(const std::string& lines, const std::string& count) {
  return lines + "x = request.security(\"B\", \"D\", close, calc_bars_count = " + count + ")\n";
}

TEST(MetadataPlanner, CallsInputsRequestsAndUserFunctions) {
  struct Case {
    std::string body;
    std::string verdict;
  };
  const Case cases[] = {
      {"x = request.security(syminfo.tickerid, \"1D\", close)\n", "EX:AAA/D=100000 EX:AAA/D{100000}"},
      {"x = request.security(\"\", \"\", close, calc_bars_count = 500)\n", "EX:AAA/60=500! EX:AAA/60{500}"},
      {"x = security(\"B\", resolution = \"W\", expression = close)\n", "B/W=100000 B/W{100000}"},
      // The chart-bar names change per candle; candle k closes at k.
      {counted("", "bar_index + 1"), "B/D=3! B/D{1,2,3}"},
      {counted("", "last_bar_index + close + 1"), "B/D=5! B/D{3,4,5}"},
      {counted("", "hl2 + hlc3 + ohlc4 + 1"), "B/D=7! B/D{1,4,7}"},
      // Counts the replay cannot accept.
      {counted("", "0"), "error: unknown metadata cap"},
      {counted("", "2.5"), "error: unknown metadata cap"},
      {counted("", "na"), "error: unknown metadata cap"},
      {counted("", "\"5\""), "error: unknown metadata cap"},
      {counted("", "ta.sma(close, 2)"), "error: unknown metadata cap"},
      // Inputs give their defaults; a source input is unknown.
      {"s = input.symbol(\"EX:BBB\", \"Symbol\")\nx = request.security(s, \"D\", close)\n",
       "EX:BBB/D=100000 EX:BBB/D{100000}"},
      {"s = input(defval = \"EX:CCC\")\nx = request.security(s, \"D\", close)\n", "EX:CCC/D=100000 EX:CCC/D{100000}"},
      {"s = input.source(close, \"S\")\nx = request.security(s, \"D\", close)\n",
       "error: unknown metadata request context"},
      {"s = input(title = \"S\")\nx = request.security(s, \"D\", close)\n", "error: missing input default"},
      // Request calls missing a part.
      {"x = request.security(timeframe = \"D\", expression = close)\n", "error: missing request symbol"},
      {"x = request.security(\"B\", expression = close)\n", "error: missing request timeframe"},
      {"x = request.security(\"B\", \"D\")\n", "error: missing request expression"},
      {"x = request.security(\"B\", 60, close)\n", "error: unknown metadata request context"},
      {"f() => 1\nx = request.security(f()(), \"D\", close)\n", "error: unknown metadata callee"},
      {"x = request.security_lower_tf(\"B\", \"1\", close)\n", "error: dynamic lower-TF metadata is not yet certified"},
      // User functions.
      {"sym() => \"C\"\nx = request.security(sym(), \"D\", close)\n", "C/D=100000 C/D{100000}"},
      {counted("cnt(n = 4) => n * 10\n", "cnt()"), "B/D=40! B/D{40}"},
      {counted("cnt(a, b) => a - b\n", "cnt(b = 2, a = 9)"), "B/D=7! B/D{7}"},
      {counted("cnt(a) => a\n", "cnt(1, 2)"), "error: too many arguments for cnt"},
      {call_chain(24), "B/D=7! B/D{7}"},
      {call_chain(25), "error: metadata function depth exceeded"},
      {"sym(n) => n > 0 ? sym(n - 1) : \"C\"\nx = request.security(sym(1), \"D\", close)\n",
       "error: recursive metadata function"},
      {"x = request.security(sym(), \"D\", close)\nsym() => \"C\"\n",
       "error: metadata function declaration not reached"},
      {"sym() => \"C\"\nsym(x) => \"D\"\nx = request.security(sym(), \"D\", close)\n",
       "error: ambiguous metadata overload"},
      {"method sym(float v) => \"C\"\nx = request.security(sym(1.0), \"D\", close)\n",
       "error: ambiguous metadata overload"},
      // Overloads matter only when a call of the name is reached.
      {"sym() => \"C\"\nsym(x) => \"D\"\nx = request.security(\"B\", \"D\", close)\n", "B/D=100000 B/D{100000}"},
      // A var inside a function keeps one value per call site: a and b both count candles.
      {counted("tick() =>\n    var n = 0\n    n := n + 1\n    n\na = tick()\nb = tick()\n", "a * 10 + b"),
       "B/D=33! B/D{11,22,33}"},
      // A function's assignment to a global ends with the call.
      {"s = \"A\"\nf() =>\n    s := \"B\"\n    s\nx = request.security(f(), \"D\", close)\n"
       "y = request.security(s, \"D\", open)\n",
       "A/D=100000 B/D=100000 B/D{100000} A/D{100000}"},
      // So does one to a global var: the var keeps what the script's own level gives it, as in a run.
      {counted("var n = 1\nbump() =>\n    n := n + 5\n    n\nb = bump()\n", "n * 10 + b"), "B/D=16! B/D{16}"},
  };
  for (const Case& c : cases) EXPECT_EQ(replay(c.body), c.verdict) << c.body;
}

// The smallest budget with which the replay of `body` over one candle succeeds.
std::uint64_t steps_needed(const std::string& body) {
  auto enough = [&](std::uint64_t budget) {
    return !replay(Replay{body, 1, "5", budget}).starts_with("error: metadata planning budget exhausted");
  };
  std::uint64_t low = 0, high = 1;  // not enough, enough
  while (!enough(high)) low = high, high *= 2;
  while (high - low > 1) {
    const std::uint64_t mid = (low + high) / 2;
    (enough(mid) ? high : low) = mid;
  }
  return high;
}

// h{levels} calls h{levels - 1} from two places, down to g, which counts in a var: 2^levels declaration sites.
std::string doubling_var_sites(int levels) {
  std::string text = "g() =>\n    var n = 0\n    n := n + 1\n    n\nh0() => g()\n";
  for (int k = 1; k <= levels; ++k)
    text += "h" + std::to_string(k) + "() => h" + std::to_string(k - 1) + "() + h" + std::to_string(k - 1) + "()\n";
  return counted(text, "h" + std::to_string(levels) + "()");
}

TEST(MetadataPlanner, BoundsOnWorkMemoryAndTexts) {
  // Array elements made, copied or moved cost a step per 64.
  const std::uint64_t small = steps_needed(counted("a = array.new_float(1)\n", "a.size()"));
  EXPECT_EQ(steps_needed(counted("a = array.new_float(4096)\n", "a.size()")), small + 64);
  EXPECT_EQ(steps_needed(counted("a = array.new_float(4096)\nb = a.copy()\n", "b.size()")),
            small + 64 + 64 + 2);
  // Declaration sites with var state are bounded: 4096 are kept, one more refuses.
  EXPECT_EQ(replay(doubling_var_sites(12), 1), "B/D=4096! B/D{4096}");
  EXPECT_EQ(replay(doubling_var_sites(13), 1), "error: metadata persistent state limit");
  // Distinct request contexts are bounded, each holding its key's texts; one reached again on a later candle
  // is not new.
  auto symbols = [](int last) {
    return "for i = 1 to " + std::to_string(last) + "\n    y = request.security(str.tostring(i), \"D\", close)\n" +
           counted("", "5");
  };
  const std::string bounded = replay(symbols(4095), 2);
  EXPECT_TRUE(bounded.starts_with("1/D=100000 10/D=100000")) << bounded.substr(0, 100);
  EXPECT_EQ(replay(symbols(4096), 1).substr(0, 80), "error: metadata request context limit");
  // Texts are held to the run's length limit.
  EXPECT_EQ(replay("s = \"ab\"\nfor i = 0 to 20\n    s := s + s\nx = request.security(s, \"D\", close)\n", 1),
            "error: String is too long 8192, max allowed length is 4096.");
}

TEST(MetadataPlanner, BudgetCoversTheWholePass) {
  const std::string body = counted("", "bar_index + 1");
  // What two candles cost: the budget is taken over all candles, never refilled per candle.
  const std::uint64_t two = 2 * steps_needed(body);
  EXPECT_EQ(replay(Replay{body, 2, "5", two}), "B/D=2! B/D{1,2}");
  EXPECT_EQ(replay(Replay{body, 3, "5", two}), "error: metadata planning budget exhausted");
  EXPECT_EQ(replay(Replay{body, 3, "5", two + two / 2}), "B/D=3! B/D{1,2,3}");
  // Statements the selection leaves out cost nothing.
  EXPECT_EQ(replay(Replay{"a = ta.sma(close, 3)\nb = a * 2\n" + body, 2, "5", two}), "B/D=2! B/D{1,2}");
}

TEST(MetadataPlanner, Expressions) {
  struct Case {
    std::string expr;
    std::string value;
    std::string prelude = "";
    std::string version = "5";
  };
  const Case cases[] = {
      {"barstate.isconfirmed and barstate.isnew and barstate.ishistory", "true"},
      {"barstate.isrealtime", "false"},
      {"barstate.isfirst", "true"},
      {"barstate.islast", "true"},
      {"syminfo.tickerid + timeframe.period", "EX:AAA60"},
      {"syminfo.type", "unknown"},
      // value_of shows an expression through str.tostring, as a run prints it. In a version 5 or 6 script the
      // text of na hangs on the argument's type, which the replay does not follow: it is unknown there. A
      // Number holding NaN prints NaN.
      {"na", "unknown"},
      {"na", "NaN", "", "4"},
      {"int(na)", "NaN"},
      {"0.1 + 0.2", "0.3"},
      {"1 / 3", "0.3333333333", "", "6"},
      {"-na", "unknown"},
      {"-close", "0"},
      {"not (1 > 2)", "true"},
      {"1 + 2 * 3", "7"},
      {"\"a\" + \"b\"", "ab"},
      {"7 / 2", "3.5", "", "6"},
      {"int(-2.7)", "-2"},
      {"float(3)", "3"},
      {"bool(0)", "false"},
      {"math.abs(-3) + math.ceil(1.2) + math.floor(1.8)", "6"},
      // math.min and math.max give na once any argument is na or NaN, as the builtins do.
      {"math.max(1, na, 3)", "unknown"},
      {"math.min(na, na)", "unknown"},
      {"math.min(3, int(na), 2)", "unknown"},
      {"math.max(1, na, 3)", "NaN", "", "4"},
      {"math.min(3, 1, 2) + math.max(3, 1, 2)", "4"},
      {"math.min(1, ta.sma(close, 2))", "unknown"},
      {"math.max(1, \"z\")", "unknown"},
      {"str.tostring(5)", "5"},
      {"str.tostring(5, \"#.##\")", "error: formatted metadata string requires exact formatting"},
      {"ta.sma(close, 14)", "unknown"},
      {"nz(ta.sma(close, 14))", "unknown"},
      {"ta.sma(array.from(1, 2), 2)", "error: unknown collection escape"},
      {"runtime.error(\"x\")", "error: unknown metadata call may mutate captured references"},
      // Conditionals choose one branch, or refuse.
      {"close > -1 ? \"A\" : runtime.error(\"x\")", "A"},
      {"ta.sma(close, 2) > close ? \"A\" : \"B\"", "error: unknown metadata selection"},
      {"array.from(1) ? \"A\" : \"B\"", "error: unknown metadata selection"},
      // A tuple with an unknown element is unknown, but a later element's error still counts.
      {"[ta.sma(close, 2), 1]", "unknown"},
      {"[ta.sma(close, 2), array.get(array.from(1), 5)]", "error: metadata index out of bounds"},
      // History references and member reads are unknown, unless they hide an effect.
      {"close[1]", "unknown"},
      {"request.security(\"B\", \"D\", close)[1]", "error: unknown indexed/member metadata side effect"},
      {"f().z", "unknown", "f() => 1\n"},
      {"g().z", "error: unknown indexed/member metadata side effect", "g() =>\n    a = array.new_float()\n    a.push(1)\n    a\n"},
      // and/or skip their right side from version 6 on; before, both sides run.
      {"false and runtime.error(\"x\")", "false", "", "6"},
      {"true or runtime.error(\"x\")", "true", "", "6"},
      {"true and 1 > 0", "true", "", "6"},
      {"false and runtime.error(\"x\")", "error: unknown metadata call may mutate captured references"},
      // Integer division truncates where the division analysis says both sides are integers.
      {"7 / 2", "3", "", "4"},
      {"1 / 0", "inf"},
      {"7 / 2", "3"},
  };
  for (const Case& c : cases) EXPECT_EQ(value_of(c.expr, c.prelude, c.version), c.value) << c.expr << " v" << c.version;
  // A conditional on a series value picks a branch on each candle.
  EXPECT_EQ(replay("x = request.security(bar_index % 2 == 0 ? \"A\" : \"B\", \"D\", close, calc_bars_count = 9)\n"),
            "A/D=9! B/D=9! A/D{9} B/D{9}");
  EXPECT_EQ(replay(counted("", "barstate.islast ? 2 : 1")), "B/D=2! B/D{1,2}");
  // A block expression gives its last statement's value.
  EXPECT_EQ(replay(counted("n = if bar_index == 0\n    a = 4\n    a\nelse\n    5\n", "n")), "B/D=5! B/D{4,5}");
}

TEST(MetadataPlanner, Arrays) {
  struct Case {
    std::string expr;
    std::string value;
    std::string prelude = "";
  };
  const std::string a = "a = array.from(1, 2, 3)\n";
  const Case cases[] = {
      {"array.size(array.new_float())", "0"},
      {"array.new_float(3, 1.5)", "[1.5, 1.5, 1.5]"},
      {"array.new<string>(2)", "[NaN, NaN]"},
      {"array.size(array.new_float(4096))", "4096"},
      {"array.new_float(4097)", "error: unknown metadata array size"},
      {"array.new_float(2.5)", "error: unknown metadata array size"},
      {"array.new_float(-1)", "error: unknown metadata array size"},
      {"array.new_float(na)", "error: unknown metadata array size"},
      {"array.new_float(ta.sma(close, 2))", "error: unknown metadata array size"},
      {"array.new_float(1, ta.sma(close, 2))", "error: unknown metadata initial element"},
      {"array.new_float(1, array.new_float())", "error: nested metadata collections not supported"},
      {"array.new_float(initial_value = 2, size = 2)", "[2, 2]"},
      {"array.from(1, \"a\", true, na)", "[1, a, true, NaN]"},
      {"array.from(1, ta.sma(close, 2))", "error: unknown collection element"},
      {"array.from(array.from(1))", "error: metadata collection must contain bounded scalar values"},
      {"array.from(1, x = 2)", "error: unsupported named metadata array arguments"},
      // Reading.
      {"a.get(1) + array.get(a, 2) + a.size()", "8", a},
      {"a.get(-1)", "error: invalid metadata index", a},
      {"a.get(1.5)", "error: invalid metadata index", a},
      {"a.get(a.size())", "error: metadata index out of bounds", a},
      {"a.get(ta.sma(close, 2))", "error: unknown metadata index", a},
      {"array.get(ta.sma(close, 2), 0)", "error: unknown metadata array receiver"},
      {"array.size(5)", "error: unknown metadata array receiver"},
      // Changing: the results of the changing calls are na; the array shows the change.
      {"array.push(a, 4)", "NaN", a},
      {"str.tostring(a.push(4)) + str.tostring(a)", "NaN[1, 2, 3, 4]", a},
      {"str.tostring(a.unshift(0)) + str.tostring(a)", "NaN[0, 1, 2, 3]", a},
      {"str.tostring(a.set(1, 9)) + str.tostring(a)", "NaN[1, 9, 3]", a},
      {"str.tostring(a.insert(3, 9)) + str.tostring(a)", "NaN[1, 2, 3, 9]", a},
      {"str.tostring(a.remove(0)) + str.tostring(a)", "1[2, 3]", a},
      {"str.tostring(a.pop()) + str.tostring(a.shift()) + str.tostring(a)", "31[2]", a},
      {"str.tostring(a.reverse()) + str.tostring(a)", "NaN[3, 2, 1]", a},
      {"str.tostring(a.clear()) + str.tostring(a)", "NaN[]", a},
      {"a.set(3, 9)", "error: metadata set out of bounds", a},
      {"a.insert(4, 9)", "error: metadata insert bounds", a},
      {"a.remove(3)", "error: metadata remove bounds", a},
      {"a.push(ta.sma(close, 2))", "error: unknown metadata array element", a},
      {"a.push(array.from(1))", "error: nested metadata collection escape", a},
      {"array.pop(array.new_float())", "error: empty metadata pop"},
      {"array.shift(array.new_float())", "error: empty metadata shift"},
      {"a.sort()", "error: unsupported metadata mutation sort", a},
      {"a.fill(0)", "error: unsupported metadata mutation fill", a},
      {"a.avg()", "error: unsupported metadata array operation avg", a},
      // Named arguments.
      {"str.tostring(array.push(id = a, value = 4)) + str.tostring(a)", "NaN[1, 2, 3, 4]", a},
      {"str.tostring(array.push(a, value = 4)) + str.tostring(a)", "NaN[1, 2, 3, 4]", a},
      {"str.tostring(a.push(value = 4)) + str.tostring(a)", "NaN[1, 2, 3, 4]", a},
      {"array.push(value = 4, a)", "error: positional metadata argument after named", a},
      {"array.push(a, 1, value = 2)", "error: duplicate or excess metadata array argument", a},
      {"array.push(a, x = 1)", "error: unknown metadata array argument", a},
      // Positional arguments beyond what the operation reads are ignored.
      {"str.tostring(array.push(a, 4, 5)) + str.tostring(a)", "NaN[1, 2, 3, 4]", a},
      // Arrays are shared between variables; copy makes a new one.
      {"str.tostring(b.push(4)) + str.tostring(a.size())", "NaN4", a + "b = a\n"},
      {"str.tostring(b.push(4)) + str.tostring(a.size())", "NaN3", a + "b = a.copy()\n"},
  };
  // Version 4, where str.tostring prints na as NaN whatever its type, shows the na results of the changing
  // calls.
  for (const Case& c : cases) EXPECT_EQ(value_of(c.expr, c.prelude, "4"), c.value) << c.prelude << c.expr;
  // The element bound: a push onto 4095 elements succeeds, the next one fails.
  EXPECT_EQ(replay(counted("a = array.new_float(4095)\na.push(1)\n", "a.size()"), 1), "B/D=4096! B/D{4096}");
  EXPECT_EQ(replay(counted("a = array.new_float(4096)\na.push(1)\n", "a.size()"), 1),
            "error: metadata array size limit");
  EXPECT_EQ(replay(counted("a = array.new_float(4096)\na.unshift(1)\n", "a.size()"), 1),
            "error: metadata array size limit");
  EXPECT_EQ(replay(counted("a = array.new_float(4096)\na.insert(0, 1)\n", "a.size()"), 1),
            "error: metadata insert bounds");
}

TEST(MetadataPlanner, StatementsAndLoops) {
  struct Case {
    std::string body;
    std::string verdict;
    std::string version = "5";
    std::size_t candles = 1;
  };
  const std::string n0 = "n = 0\n";
  const Case cases[] = {
      // for: bounds, direction, step, na, the iteration bound, a counter changed by the body.
      {counted(n0 + "for i = 0 to 4095\n    n := n + 1\n", "n"), "B/D=4096! B/D{4096}"},
      {counted(n0 + "for i = 0 to 4096\n    n := n + 1\n", "n"), "error: metadata for bound exceeded"},
      {counted(n0 + "for i = 10 to 0 by 3\n    n := n * 10 + i\n", "n"), "B/D=10741! B/D{10741}"},
      {counted(n0 + "for i = 0 to 10 by 0.5\n    n := n + 1\n", "n"), "error: unknown metadata for bounds"},
      {counted(n0 + "for i = 0 to 10 by -1\n    n := n + 1\n", "n"), "error: unknown metadata for bounds"},
      {counted(n0 + "for i = 0 to na\n    n := n + 1\n", "n + 1"), "B/D=1! B/D{1}"},
      {counted(n0 + "for i = 0 to ta.sma(close, 2)\n    n := n + 1\n", "n"), "error: unknown numeric metadata"},
      // The body's change to the counter holds to the end of its iteration; the loop goes on from its own
      // count, as a run does.
      {counted(n0 + "for i = 0 to 10\n    n := n + 1 + i * 0\n    i := i + 5\n", "n"), "B/D=11! B/D{11}"},
      {counted(n0 + "for i = 0 to 3\n    i := i + 5\n    n := n + i\n", "n"), "B/D=26! B/D{26}"},
      {counted(n0 + "for i = 0 to 3\n    i := ta.sma(close, 2)\n    n := n + i\n", "n + 1"),
       "error: unknown metadata cap"},
      {counted(n0 + "for i = 0 to 3\n    i := ta.sma(close, 2)\n", "n + 1"), "B/D=1! B/D{1}"},
      // The limit is read again on every iteration from version 6 on.
      {counted("lim = 2\n" + n0 + "for i = 0 to lim\n    n := n + 1\n    lim := 4\n", "n"), "B/D=3! B/D{3}"},
      {counted("lim = 2\n" + n0 + "for i = 0 to lim\n    n := n + 1\n    lim := 4\n", "n"), "B/D=5! B/D{5}", "6"},
      // break and continue reach their loop; what follows them in the body is not planned.
      {counted(n0 + "for i = 0 to 10\n    if i == 3\n        break\n    n := n + 1\n", "n"), "B/D=3! B/D{3}"},
      {counted(n0 + "for i = 0 to 4\n    if i % 2 == 0\n        continue\n    n := n + 1\n", "n"), "B/D=2! B/D{2}"},
      // for-in over a known array, with its index; the body sees the array change.
      {counted(n0 + "for [k, v] in array.from(5, 6)\n    n := n + k * 100 + v\n", "n"), "B/D=111! B/D{111}"},
      {counted("a = array.from(1)\nfor v in a\n    if a.size() < 5\n        a.push(v)\n", "a.size()"), "B/D=5! B/D{5}"},
      {counted("a = array.from(1)\nfor v in a\n    a.push(v)\n", "a.size()"), "error: metadata array size limit"},
      {counted(n0 + "for v in ta.sma(close, 2)\n    n := n + 1\n", "n"), "error: unknown metadata iterable"},
      {counted(n0 + "for v in 5\n    n := n + 1\n", "n"), "error: metadata iterable is not scalar array"},
      // while: an end after exactly 4096 iterations, and one beyond.
      {counted(n0 + "while n < 4096\n    n := n + 1\n", "n"), "B/D=4096! B/D{4096}"},
      {counted(n0 + "while n < 4097\n    n := n + 1\n", "n"), "error: metadata while bound exceeded"},
      {counted(n0 + "while ta.sma(close, 2) > n\n    n := n + 1\n", "n"), "error: unknown metadata while"},
      // if: one branch, or a refusal when the if is planned at all.
      {counted(n0 + "if bar_index > 0\n    n := 5\nelse\n    n := 2\n", "n"), "B/D=5! B/D{2,5}", "5", 3},
      {counted(n0 + "if ta.sma(close, 2) > 0\n    n := 5\n", "n + 1"), "error: unknown metadata branch"},
      {counted("if ta.sma(close, 2) > 0\n    y = 5\n", "1"), "B/D=1! B/D{1}"},
      // var and varip: the initializer runs on the first candle only; x counts candles.
      {counted("var v = 0\nv += 1\n", "v"), "B/D=3! B/D{1,2,3}", "5", 3},
      {counted("var a = array.new_float()\na.push(close)\n", "a.size()"), "B/D=3! B/D{1,2,3}", "5", 3},
      // A var array is a fresh copy of the committed one on every candle; a varip array stays shared.
      {counted("var a = array.new_float()\nvar b = a\na.push(1)\n", "b.size()"), "B/D=1! B/D{1}", "5", 3},
      {counted("varip a = array.new_float()\nvarip b = a\na.push(1)\n", "b.size()"), "B/D=3! B/D{1,2,3}", "5", 3},
      // Tuples.
      {counted("[p, q] = [1, 2]\n", "p * 10 + q"), "B/D=12! B/D{12}"},
      {counted("[p, q, r] = [1, 2]\n", "na(r) ? 1 : 2"), "error: unknown metadata selection"},
      {counted("f() => [1, 2]\nvar [p, q] = f()\n", "p"), "error: persistent metadata tuple requires declaration identity"},
      // A mutating call in the bounds of a loop that ends an if-expression is reached: the if-expression
      // holds an effect even though the loop's body has none.
      {counted("a = array.from(1, 2, 3)\ny = if true\n    for i = 0 to a.pop()\n        0\n", "a.size()"),
       "B/D=2! B/D{2}"},
      // Field assignments are refused when planned.
      {"p.z := request.security(\"B\", \"D\", close)\n",
       "error: metadata field assignment requires reference analysis"},
  };
  for (const Case& c : cases) EXPECT_EQ(replay(Replay{c.body, c.candles, c.version}), c.verdict) << c.body;
}

TEST(MetadataPlanner, ChartBarNamesNeedACurrentCandle) {
  const MutableSelection selection;
  const DivisionAnalysis division;
  MetadataPlanner planner(selection, division);
  planner.scopes.emplace_back();
  for (const char* name : {"bar_index", "last_bar_index", "close", "time"})
    EXPECT_FALSE(lookup_metadata_variable(planner, name)) << name;
  const Candle candle{1704067200000, 1, 4, 0.5, 2, 7};
  planner.candle = &candle;
  planner.bar_index = 2;
  planner.bar_count = 5;
  struct Case {
    const char* name;
    double value;
  };
  for (const Case& c : {Case{"bar_index", 2}, Case{"last_bar_index", 4}, Case{"open", 1}, Case{"volume", 7},
                        Case{"time", 1704067200000.0}, Case{"hl2", 2.25}, Case{"hlc3", 6.5 / 3},
                        Case{"ohlc4", 1.875}}) {
    const MetadataValue v = lookup_metadata_variable(planner, c.name);
    ASSERT_TRUE(v && v->is_number()) << c.name;
    EXPECT_EQ(v->as_number(), c.value) << c.name;
  }
  // A binding of the name hides the chart's.
  bind_metadata_variable(planner, "close", Value::string("mine"), false);
  EXPECT_EQ(lookup_metadata_variable(planner, "close")->as_text(), "mine");
  EXPECT_FALSE(lookup_metadata_variable(planner, "syminfo"));
}

// The deepest shapes the parser accepts, chained through many calls, end in a refusal within the engine's
// stack.
TEST(MetadataPlanner, DeepScriptsEndInARefusalOnTheEngineStack) {
  for (const std::string& script : {deep_block_calls_script(40, 248), deep_prefix_calls_script(40, 125)}) {
    const std::string text = script + "x = request.security(\"B\", \"D\", close, calc_bars_count = k0(1))\n";
    std::string verdict;
    ASSERT_TRUE(run_on_stack(kEngineStackBytes, [&] {
      auto program = parse_script(text);
      ASSERT_TRUE(program) << program.error().to_string();
      const DivisionAnalysis division = analyze_division(*program);
      const MutableSelection selection = build_mutable_selection(*program);
      const std::vector<Candle> candles = hourly_candles(1);
      const Result<PlannedRequests> found = run_metadata_planner(
          MetadataPlanningInput{*program, selection, "EX:AAA", "60", division, candles});
      verdict = found ? planned_text(*found) : found.error().to_string();
    }));
    EXPECT_TRUE(verdict == "metadata planning nesting exceeded" || verdict == "metadata function depth exceeded")
        << verdict;
  }
}

}  // namespace
}  // namespace duru::testing
