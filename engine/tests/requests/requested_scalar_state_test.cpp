// Requested scalar state: var bodies run bar by bar, the latch shape, and the persistent-state analysis.
#include <gtest/gtest.h>

#include <string>

#include "request_run.hpp"
#include "requests/requested_scalar_state.hpp"
#include "setup/chart_binders.hpp"
#include "syntax/script_parser.hpp"

namespace duru::testing {
namespace {

// Opens 2 1 3 4 5, closes 1 3 2 5 4: bars 1 and 3 rise. Min tick 0.5.
RequestedSeries five_days() {
  RequestedSeries context = requested_days({2, 1, 3, 4, 5}, {1, 3, 2, 5, 4});
  // With ticks of 0.5, ticked() turns 1 / 3 into 0.5 and 5 / 3 into 1.5, the nearest multiples.
  context.min_tick = 0.5;
  return context;
}

// No close exceeds 10, so the left side of `and` is false on every bar. The right side fails
// because of precision 101, so an error shows that it was read, and the value 2 that it was not.
const std::string kGuarded =
    "guarded() =>\n    var c = 0.0\n    c := (close > 10 and math.round(c, 101) > 0) ? 1 : 2\n    c\n";
const std::string kEmptyText = "empty_text() =>\n    var c = 0.0\n    c := na(\"\") ? 1 : 0\n    c\n";
const std::string kOldRound = "old_round() =>\n    var c = 0.0\n    c := round(close / 3)\n    c\n";

// These bodies differ in where state and window calls stand. ta.sma is handled as a plain part of
// the assignment in smoothed but not inside an if or a ternary branch, while math.abs is accepted
// in a ternary. Also not handled are a var declared inside an if, a tuple assignment and an array
// as the result.
const std::string kBodies =
    kGuarded + kEmptyText + kOldRound +
    "ups() =>\n    var c = 0.0\n    if close > open\n        c := c + 1\n    c\n"
    "steps() =>\n    var float s = 0\n    s := s + 1\n    s\n"
    "smoothed() =>\n    var m = 0.0\n    m := m + nz(ta.sma(close, 2))\n    m\n"
    "branch_sma() =>\n    var c = 0.0\n    if close > open\n        c := c + nz(ta.sma(close, 2))\n    c\n"
    "choice_sma() =>\n    var c = 0.0\n    c := close > open ? c + nz(ta.sma(close, 2)) : c\n    c\n"
    "choice_abs() =>\n    var c = 0.0\n    c := close > open ? c + math.abs(close - 4) : c\n    c\n"
    "fresh() =>\n    var c = 0.0\n    d = close * 2\n    c := c + d\n    c\n"
    "last_up() =>\n    var float p = na\n    if close > open\n        p := close\n    nz(p[1], -1)\n"
    "new_round() =>\n    var c = 0.0\n    c := math.round(close / 3, 2)\n    c\n"
    "ticked() =>\n    var c = 0.0\n    c := math.round_to_mintick(close / 3)\n    c\n"
    "logs() =>\n    var c = 0.0\n    c := log(close - 1)\n    c\n"
    "negative_log() =>\n    var c = 0.0\n    c := math.log(-close)\n    c\n"
    "stamped() =>\n    var t = timestamp(\"2024-01-02\")\n    t\n"
    "arrays() =>\n    var c = 0.0\n    c := c + 1\n    array.new_float(1)\n"
    "branch_var() =>\n    if close > open\n        var c = 0\n    close\n"
    "tuple_var() =>\n    var c = 0.0\n    [a, b] = [c, c]\n    a\n";

TEST(RequestedScalarState, BodiesOverFiveBars) {
  const std::string v5 = std::string("//@version=5\nindicator(\"t\")\n") + kBodies;
  // State carries over from bar to bar. smoothed() adds the averages 0, 2, 2.5, 3.5 and 4.5, where
  // nz turned the first na into 0. last_up() reads p one bar back: p is na, 3, 3, 5, 5, so the
  // result is -1, -1, 3, 3, 5. fresh() works out d anew on each bar and adds 2, 6, 4, 10 and 8.
  expect_requested_columns(v5,
                           {
                               {"ups()", "0.0 1.0 1.0 2.0 2.0"},
                               {"steps()", "1.0 2.0 3.0 4.0 5.0"},
                               {"smoothed()", "0.0 2.0 4.5 8.0 12.5"},
                               {"branch_sma()", "not handled"},
                               {"choice_sma()", "not handled"},
                               {"choice_abs()", "0.0 1.0 1.0 2.0 2.0"},
                               {"fresh()", "2.0 8.0 12.0 22.0 30.0"},
                               {"last_up()", "-1.0 -1.0 3.0 3.0 5.0"},
                               {"guarded()", "error: math.round() precision must be between 0 and 100"},
                               {"empty_text()", "1.0 1.0 1.0 1.0 1.0"},
                               {"old_round()", "not handled"},
                               {"new_round()", "0.33 1.0 0.67 1.67 1.33"},
                               {"ticked()", "0.5 1.0 0.5 1.5 1.5"},
                               {"logs()", "-inf 0.6931471805599453 0.0 1.3862943611198906 1.0986122886681098"},
                               {"negative_log()", "na na na na na"},
                               {"stamped()", "1704153600000.0 1704153600000.0 1704153600000.0 1704153600000.0 1704153600000.0"},
                               {"arrays()", "not handled"},
                               {"branch_var()", "not handled"},
                               {"tuple_var()", "not handled"},
                           },
                           five_days());
  // Duru 6 decides `and` by a false left side without reading the right; Duru 4 has round() and no empty-text
  // na.
  expect_requested_columns(std::string("//@version=6\nindicator(\"t\")\n") + kGuarded + kEmptyText,
                           {{"guarded()", "2.0 2.0 2.0 2.0 2.0"}, {"empty_text()", "1.0 1.0 1.0 1.0 1.0"}},
                           five_days());
  // round(close / 3) yields 0 for 1 / 3, 1 for 2 / 3 and 2 for 5 / 3, the same call that version 5
  // leaves unhandled.
  expect_requested_columns(std::string("//@version=4\nstudy(\"t\")\n") + kEmptyText + kOldRound,
                           {{"old_round()", "0.0 1.0 1.0 2.0 1.0"}, {"empty_text()", "0.0 0.0 0.0 0.0 0.0"}},
                           five_days());
}

TEST(RequestedScalarState, LatchShape) {
  // The matching bodies declare s with var and a literal or na start, assign it from its own
  // history such as s[1], and end in plain s. Each other case breaks one of these: it reads s
  // without an offset, starts from the parameter, uses varip, has no history read, returns s + 1,
  // or lacks the final s.
  const struct {
    const char* body;
    bool latch;
  } cases[] = {
      {"    var float s = na\n    s := nz(s[1]) + x\n    s\n", true},
      {"    var s = 0\n    s := s[2] * 2\n    s\n", true},
      {"    var float s = 0\n    s := s + 1\n    s\n", false},
      {"    var s = x\n    s := nz(s[1]) + x\n    s\n", false},
      {"    varip s = 0\n    s := nz(s[1]) + x\n    s\n", false},
      {"    var s = 0\n    s := x\n    s\n", false},
      {"    var s = 0\n    s := nz(s[1]) + x\n    s + 1\n", false},
      {"    var s = 0\n    s := nz(s[1]) + x\n", false},
  };
  for (const auto& c : cases) {
    // Parsing alone is enough, since the shape is judged from syntax; f is the last statement, so
    // back() is its declaration.
    auto program = parse_script(std::string("//@version=5\nindicator(\"t\")\nf(x) =>\n") + c.body);
    ASSERT_TRUE(program) << c.body;
    EXPECT_EQ(matches_scalar_latch_shape(program->statements.back().as<FunctionDecl>().body), c.latch) << c.body;
  }
}

// f0 keeps var state; g<k> calls g<k-1> down to g0, h<k> calls h<k-1> twice; g0 and h0 keep none.
std::string persistent_functions() {
  std::string out =
      "f0(x) =>\n    var c = 0.0\n    c := c + x\n    c\n"
      "latch(x) =>\n    var float s = na\n    s := nz(s[1]) + x\n    s\n"
      "plain(x) => x * 2\n"
      "with_default(x, y = f0(1)) => x + y\n"
      "g0(x) => x + 1\nh0(x) => x + 1\n";
  // Forty levels take the g chain past the 32-level limit. As g0 keeps no state, a yes for g40
  // comes from depth alone, and g10 stays no.
  for (int k = 1; k <= 40; ++k) {
    const std::string n = std::to_string(k), p = std::to_string(k - 1);
    out += "g" + n + "(x) => g" + p + "(x)\n";
    // Every h level doubles the calls, so depth stays at 10 while the work grows to 2^10 = 1024
    // visits of h0. This tests the step limit apart from the depth limit.
    if (k <= 10) out += "h" + n + "(x) => h" + p + "(x) + h" + p + "(x)\n";
  }
  return out;
}

TEST(RequestedScalarState, ReachesPersistentState) {
  RequestRun run = run_request_script(std::string("//@version=5\nindicator(\"t\")\n") + persistent_functions() +
                                          "a = f0(close)\nb = latch(close)\nc = plain(close) + 1\n"
                                          "d = with_default(close)\ne = with_default(close, 2)\n"
                                          "f = plain(f0(close))\ng = g10(close)\nh = g40(close)\ni = h10(close)\n",
                                      {}, new_chart_binding("EX:AAA"), "D", {});
  ASSERT_EQ(run.error, "");
  const std::vector<Statement>& statements = run.engine->program.statements;
  // A default is visited whether or not an argument replaces it; past 32 levels the walk answers yes.
  const bool expected[] = {true, false, false, true, true, true, false, true, false};
  // The checked assignments are the last nine statements, so counting back from the end skips the
  // many function declarations before them. The expected list must keep the order a to i.
  const std::size_t first = statements.size() - std::size(expected);
  for (std::size_t k = 0; k < std::size(expected); ++k)
    EXPECT_EQ(expr_reaches_persistent_state(*run.engine, statements[first + k].as<Assign>().value, 0), expected[k])
        << "statement " << k;
  // h10 calls h0 1024 times: within the step limit of one walk, but not of one that has almost used it up.
  PersistentStateWalk spent{kPersistentWalkStepLimit - 1000};
  // The last statement is i = h10(close), answered no by a fresh walk above; running out of steps
  // turns the answer into yes, so an unfinished walk is treated as reaching state.
  EXPECT_TRUE(expr_reaches_persistent_state(*run.engine, statements.back().as<Assign>().value, 0, spent));
}

}  // namespace
}  // namespace duru::testing
