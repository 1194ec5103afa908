// Statements of user-function bodies over requested bars: assignments and self-reference, tuple assignment,
// the if merge, for loops and their limits, and the statements without a requested form.
#include <gtest/gtest.h>

#include "request_run.hpp"

namespace duru::testing {
namespace {

// Opens 2 1 3 4 5, closes 1 3 2 5 4: bars 1 and 3 rise.
RequestedSeries five_days() { return requested_days({2, 1, 3, 4, 5}, {1, 3, 2, 5, 4}); }

const char* kFunctions =
    "count(x) =>\n    n = 0\n    n := nz(n[1]) + 1\n    n\n"
    "count_na(x) =>\n    n = 0\n    n := n[1] + 1\n    n\n"
    "current(x) =>\n    n = x\n    n := n * 10\n    n\n"
    "pair(x) =>\n    [a, b] = x > 2 ? [x, x * 2] : na\n    nz(a) + nz(b)\n"
    "triple(x) =>\n    [a, b] = [x, x + 1, x + 2]\n    a * b\n"
    "single(x) =>\n    [a, b] = [x]\n    a\n"
    "skipped(x) =>\n    [_, b] = [x, x + 1]\n    b\n"
    "clip(x) =>\n    r = x\n    if x > 2\n        r := 2\n    r\n"
    "fresh(x) =>\n    r = 0.0\n    if x > 2\n        s = x * 10\n        r := s\n    r\n"
    "sign(x) =>\n    s = 0\n    if x > 2\n        s := 1\n    else\n        s := -1\n    s\n"
    "pick(x) =>\n    if x > 2\n        x\n    else\n        -x\n"
    "by_flag(c) =>\n    r = 0\n    if c\n        r := 1\n    r\n"
    "times(x) =>\n    t = 0.0\n    for i = 1 to 3\n        t := t + x\n    t\n"
    "digits() =>\n    t = 0.0\n    for i = 5 to 1\n        t := t * 10 + i\n    t\n"
    "passes(n) =>\n    last = -1.0\n    for i = 0 to n\n        last := i\n    last\n"
    "stepped(s) =>\n    last = 0.0\n    for i = 0 to 3 by s\n        last := i\n    last\n"
    "varying(x) =>\n    last = 0.0\n    for i = 0 to x\n        last := i\n    last\n"
    "restored(x) =>\n    i = x\n    for i = 1 to 2\n        i\n    i\n"
    "looping(x) =>\n    r = x\n    while r > 10\n        r := r - 1\n    r\n"
    "branchy(x) =>\n    r = 0\n    if x > 2\n        r := nz(r[1]) + 1\n    r\n"
    "twice(x) =>\n    n = 0\n    n := nz(n[1]) + 1\n    n := n * 2\n    n\n"
    "looped(x) =>\n    t = 1.0\n    for i = 1 to 2\n        t := nz(t[1]) + t\n    t\n"
    "merged(x) =>\n    r = 0\n    if x > 2\n        r := 5\n    r := nz(r[1]) + r\n    r\n"
    "stateful_branch(x) =>\n    r = 0.0\n    if x > 2\n        r := ta.sma(x, 2)\n    r\n"
    "stateful_call(x) =>\n    r = 0.0\n    if x > 2\n        r := two(x)\n    r\n"
    "two(x) => ta.cum(x)\n"
    "pure_branch(x) =>\n    r = 0.0\n    if x > 2\n        r := math.abs(x - 5) + nz(x[1])\n    r\n"
    "counter() =>\n    var c = 0\n    c := c + 1\n    c\n"
    "counted(x) =>\n    t = 0.0\n    for i = 1 to 3\n        t := counter()\n    t\n"
    "guarded(x) =>\n    r = 0\n    if x > 2\n        r := counter()\n    r\n";

TEST(RequestedStatements, StatementsOverFiveBars) {
  expect_requested_columns(
      std::string("//@version=5\nindicator(\"t\")\n") + kFunctions,
      {
          {"count(close)", "1.0 2.0 3.0 4.0 5.0"},
          {"count_na(close)", "na na na na na"},
          {"current(close)", "10.0 30.0 20.0 50.0 40.0"},
          {"pair(close)", "0.0 9.0 0.0 15.0 12.0"},
          {"triple(close)", "2.0 12.0 6.0 30.0 20.0"},
          {"single(close)", "not handled"},
          {"skipped(close)", "2.0 4.0 3.0 6.0 5.0"},
          {"clip(close)", "1.0 2.0 2.0 2.0 2.0"},
          {"fresh(close)", "0.0 30.0 0.0 50.0 40.0"},
          {"sign(close)", "-1.0 1.0 -1.0 1.0 1.0"},
          {"pick(close)", "-1.0 3.0 -2.0 5.0 4.0"},
          // A condition that is na, false, or not a bool at all takes the else side.
          {"by_flag(close > 2 ? true : na)", "0.0 1.0 0.0 1.0 1.0"},
          {"by_flag(array.new_float(1))", "0.0 0.0 0.0 0.0 0.0"},
          {"times(close)", "3.0 9.0 6.0 15.0 12.0"},
          {"digits()", "54321.0 54321.0 54321.0 54321.0 54321.0"},
          {"passes(99999)", "99999.0 99999.0 99999.0 99999.0 99999.0"},
          {"passes(100000)", "error: for loop exceeded iteration limit"},
          {"passes(-1)", "-1.0 -1.0 -1.0 -1.0 -1.0"},
          {"stepped(2)", "2.0 2.0 2.0 2.0 2.0"},
          {"stepped(0)", "error: for loop step must be positive"},
          {"stepped(0.5)", "error: for loop step must be positive"},
          {"varying(close)", "not handled"},
          {"restored(close)", "1.0 3.0 2.0 5.0 4.0"},
          {"looping(close)", "not handled"},
          // A name's own past read where it is not the name's last write: in a branch (the chart gives
          // 0 1 0 1 2), before another write (2 6 14 30 62), in a loop (1 3 7 15 31).
          {"branchy(close)", "not handled"},
          {"twice(close)", "not handled"},
          {"looped(close)", "not handled"},
          {"merged(close)", "0.0 5.0 5.0 10.0 15.0"},
          // A branch runs on the chart only where its condition holds; builtins that keep state from bar to
          // bar, called there directly or through a function, would see other bars here.
          {"stateful_branch(close)", "not handled"},
          {"stateful_call(close)", "not handled"},
          {"pure_branch(close)", "0.0 3.0 0.0 2.0 6.0"},
          {"counter()", "1.0 2.0 3.0 4.0 5.0"},
          // On the chart the counter advances once per pass, three times a bar.
          {"counted(close)", "not handled"},
          {"guarded(close)", "not handled"},
          {"close > 2 ? counter() : 0", "not handled"},
      },
      five_days());
}

TEST(RequestedStatements, LoopsOfDuru6ScriptsAreNotHandled) {
  expect_requested_columns("//@version=6\nindicator(\"t\")\n"
                           "times(x) =>\n    t = 0.0\n    for i = 1 to 3\n        t := t + x\n    t\n",
                           {{"times(close)", "not handled"}}, five_days());
}

// In a program that calls ta.pivot_point_levels (here in levels), an if whose only statement is runtime.error fails at the
// first requested bar whose condition holds, and an if whose branch reaches a pivot call is refused.
TEST(RequestedStatements, PivotBearingPrograms) {
  const std::string functions =
      "stop(x, limit) =>\n    if x > limit\n        runtime.error(\"above \" + str.tostring(limit))\n    x\n"
      "silent(x) =>\n    if x > 2\n        runtime.error()\n    x\n";
  const std::string levels =
      "levels(x) =>\n    r = 0.0\n    if x > 2\n        r := array.size(ta.pivot_point_levels(\"Traditional\", true))\n    r\n";
  const std::vector<RequestedCase> cases = {
      {"stop(close, 2)", "error: requested bar 1: above 2"},
      {"stop(close, 4)", "error: requested bar 3: above 4"},
      {"stop(close, 9)", "1.0 3.0 2.0 5.0 4.0"},
      {"silent(close)", "error: runtime.error requires message"},
      {"levels(close)", "error: conditional requested pivot calls are unsupported; eager branch evaluation is forbidden"},
  };
  expect_requested_columns(std::string("//@version=5\nindicator(\"t\")\n") +
                               functions + levels,
                           cases, five_days());
  // Elsewhere runtime.error has no requested form.
  expect_requested_columns(std::string("//@version=5\nindicator(\"t\")\n") + functions,
                           {{"stop(close, 2)", "not handled"}, {"stop(close, 9)", "not handled"}}, five_days());
}

}  // namespace
}  // namespace duru::testing
