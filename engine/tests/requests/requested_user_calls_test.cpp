// Calls of script functions over requested bars: argument binding and defaults, the latch shape, the depth
// limit, shadowed builtins, and the past-only reading test of the latch.
#include <gtest/gtest.h>

#include <string>

#include "interpreter/script_run.hpp"
#include "request_run.hpp"
#include "requests/requested_state.hpp"
#include "requests/requested_user_calls.hpp"
#include "setup/chart_binders.hpp"
#include "syntax/script_parser.hpp"

namespace duru::testing {
namespace {

// Goes in front of each script in this file. It ends in a newline, so the declarations that follow
// start on a line of their own.
const char* kV5 = "//@version=5\nindicator(\"t\")\n";

// Close minus open is -1 2 -1 1 -1, so running sums over these bars both rise and fall, and a lost
// or repeated bar changes the result.
RequestedSeries five_days() { return requested_days({2, 1, 3, 4, 5}, {1, 3, 2, 5, 4}); }

// f0(x) => x + 1, and f<k>(x) => f<k-1>(x) for k up to `levels`.
std::string call_chain(int levels) {
  // Only f0 does arithmetic, so a chain of any length gives x + 1 and only the depth of the calls
  // varies.
  std::string out = "f0(x) => x + 1\n";
  // Runs upward so that f<k-1> is declared before f<k> calls it.
  for (int k = 1; k <= levels; ++k)
    out += "f" + std::to_string(k) + "(x) => f" + std::to_string(k - 1) + "(x)\n";
  return out;
}

// The chain marks the depth limit from both sides: f31(close) nests 32 calls, f31 down to f0, and
// is evaluated, while f32(close) nests 33 and is not handled. The script's own sma takes the place
// of the builtin: with close 1 and n 3 it gives 1 * 100 + 3 = 103. The two declarations of typed
// are told apart by the argument's type, and a call with too few or too many arguments matches no
// overload.
TEST(RequestedUserCalls, CallsOverFiveBars) {
  expect_requested_columns(
      std::string(kV5) +
          "two(x, y = 2) => x * y\n"
          "need(x, y) => x + y\n"
          "sum(x) =>\n    var float s = na\n    s := nz(s[1]) + x\n    s\n"
          "sum_close() =>\n    var float s = na\n    s := nz(s[1]) + close\n    s\n"
          "sma(x, n) => x * 100 + n\n"
          "typed(float x) => x / 2\n"
          "typed(string x) => x + \"!\"\n" +
          call_chain(32),
      {
          {"two(close)", "2.0 6.0 4.0 10.0 8.0"},
          {"two(close, 3)", "3.0 9.0 6.0 15.0 12.0"},
          {"two(y = 1, x = close)", "1.0 3.0 2.0 5.0 4.0"},
          {"need(close)", "error: no matching security overload of need"},
          {"need(close, 1, 2)", "error: no matching security overload of need"},
          // The latch: a running sum of its argument; with a price series in place of the parameter the per-bar
          // evaluation has no value for it.
          {"sum(close)", "1.0 4.0 6.0 11.0 15.0"},
          {"sum(close - open)", "-1.0 1.0 0.0 1.0 0.0"},
          {"sum_close()", "not handled"},
          {"sma(close, 3)", "103.0 303.0 203.0 503.0 403.0"},
          {"typed(close)", "0.5 1.5 1.0 2.5 2.0"},
          {"typed(\"a\")", "\"a!\" \"a!\" \"a!\" \"a!\" \"a!\""},
          {"f31(close)", "2.0 4.0 3.0 6.0 5.0"},
          {"f32(close)", "not handled"},
      },
      five_days());
}

// On an hourly chart, daily requests of a latch (the running sum of the daily closes), of var state (the
// count of rising days) and of an array read.
TEST(RequestedUserCalls, DailyRequestsOnAnHourlyChart) {
  // The hourly closes count up from 0, so the first two days close at 23 and 47, and the running
  // sum goes from 23 to 70. The index -1 reads the last element of the array.
  RequestRun run = run_request_script(
      std::string(kV5) +
          "running(x) =>\n    var float s = na\n    s := nz(s[1]) + x\n    s\n"
          "ups() =>\n    var c = 0.0\n    if close > open\n        c := c + 1\n    c\n"
          "x = request.security(syminfo.tickerid, \"D\", running(close))\n"
          "y = request.security(syminfo.tickerid, \"D\", ups())\n"
          "z = request.security(syminfo.tickerid, \"D\", array.get(array.new_float(3, 1.5), -1))\n",
      hourly_candles(), new_chart_binding("EX:AAA"), "60", {"x", "y", "z"});
  // A day's value first shows on its last hourly bar: row 22 is still na, row 23 has the first
  // day, and row 46 keeps it until row 47 completes the second.
  ASSERT_EQ(run.error, "");
  EXPECT_EQ(run.rows[22], (std::vector<std::string>{"na", "na", "na"}));
  EXPECT_EQ(run.rows[23], (std::vector<std::string>{"23.0", "1.0", "1.5"}));
  EXPECT_EQ(run.rows[46], (std::vector<std::string>{"23.0", "1.0", "1.5"}));
  EXPECT_EQ(run.rows[47], (std::vector<std::string>{"70.0", "2.0", "1.5"}));
}

// A function returning a tuple, requested and destructured, gives what the chart gives.
TEST(RequestedUserCalls, TupleResultOnTheChartTimeframe) {
  // The closes are 0 to 5, so s is 0 2 4 6 8 10 and s[1] is the same one bar late, with na on the
  // first bar.
  RequestRun run = run_request_script(
      std::string(kV5) +
          "pair(x) =>\n    s = x * 2\n    [x + 1, s[1]]\n"
          "[p, q] = request.security(syminfo.tickerid, timeframe.period, pair(close))\n"
          "[p0, q0] = pair(close)\n",
      hourly_candles(6), new_chart_binding("EX:AAA"), "60", {"p", "q", "p0", "q0"});
  ASSERT_EQ(run.error, "");
  // Checked apart from the columns, so that a request recorded as unsupported fails here by
  // itself.
  EXPECT_TRUE(run.engine->requested->unsupported_values.empty());
  EXPECT_EQ(run.column(0), run.column(2));
  EXPECT_EQ(run.column(1), run.column(3));
  EXPECT_EQ(run.column(1), "na 0.0 2.0 4.0 6.0 8.0");
}

// Calls the evaluator directly on the engine left by a run without candles. This reaches the
// binder's own message for an unbound parameter, where the same mistake in a requested expression
// is reported as a missing overload.
TEST(RequestedUserCalls, MissingParameterAndEngineStateRestored) {
  RequestRun run = run_request_script(std::string(kV5) + "need(x, y) => x + y\nhalf(x) => x / 2\na = need(1, 2)\n",
                                      {}, new_chart_binding("EX:AAA"), "D", {});
  ASSERT_EQ(run.error, "");
  Engine& engine = *run.engine;
  const RequestedSeries context = five_days();
  // Relies on the assignment to a being the script's last statement.
  const Expression& call = engine.program.statements.back().as<Assign>().value;
  const FunctionDecl& need = *find_requested_global(engine, "need")->front();
  // Keeps only the first argument; y has no default, so it stays unbound.
  const std::vector<CallArg> one_argument(call.as<Call>().args.begin(), call.as<Call>().args.begin() + 1);
  const RequestedOutcome missing = eval_requested_user_call(engine, need, call.id, one_argument, context, {}, 1);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(), "missing required parameter y in need");

  // Evaluating a body may switch the unit and push type scopes and context entries. Reading them
  // just before the call lets the checks below show that the call left them as it found them.
  const std::size_t unit = engine.current_unit;
  const std::size_t scopes = engine.type_scope_stack.size();
  const std::size_t entries = engine.written_context_entries.size();
  const RequestedOutcome called = eval_requested_user_call(engine, need, call.id, call.as<Call>().args, context, {}, 1);
  // An outcome has two layers: it can be an error, or succeed and still hold no values. Both must
  // be ruled out before the values are read.
  ASSERT_TRUE(called && *called);
  EXPECT_EQ(short_text((**called)[0]), "3.0");
  EXPECT_EQ(engine.current_unit, unit);
  EXPECT_EQ(engine.type_scope_stack.size(), scopes);
  EXPECT_EQ(engine.written_context_entries.size(), entries);
  // An undeclared name gives a null pointer, not an empty list.
  EXPECT_EQ(find_requested_global(engine, "nothing"), nullptr);
}

// The rule is that x may be read only through a constant whole offset of at least 1. One current
// read is enough to fail, even in one arm of a conditional, and x[n] fails because its offset is
// not a constant. In x[1][0] the inner offset already reaches the past. A string "x" and the
// member name in str.x are not reads of x.
TEST(RequestedUserCalls, ReadsOnlyPastValues) {
  const struct {
    const char* expression;
    bool past_only;
  } cases[] = {
      {"x[1] + y", true},   {"x + 1", false},      {"x[0]", false},         {"x[1.5]", false},
      {"x[n]", false},      {"x[1][0]", true},     {"nz(x[2], y)", true},   {"y ? x[1] : x", false},
      {"[x[1], 2]", true},  {"-x[3]", true},       {"\"x\" + str.x", true},
  };
  // The scripts are parsed but not run, so y and n need no declaration.
  for (const auto& c : cases) {
    auto program = parse_script(std::string(kV5) + "a = " + c.expression + "\n");
    ASSERT_TRUE(program) << c.expression;
    EXPECT_EQ(reads_only_past_values(program->statements.back().as<Assign>().value, "x"), c.past_only)
        << c.expression;
  }
}

}  // namespace
}  // namespace duru::testing
