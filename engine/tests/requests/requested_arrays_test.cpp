// Requested arrays (creation, reading and their refusals) and the budget of values one request may build.
#include <gtest/gtest.h>

#include <string>

#include "interpreter/script_run.hpp"
#include "request_run.hpp"
#include "requests/requested_entry.hpp"
#include "requests/requested_state.hpp"
#include "setup/chart_binders.hpp"

namespace duru::testing {
namespace {

// Checks how array calls evaluate over a requested series and how the value budget limits one
// request. The first test pairs each expression with its text for every bar, or with "not handled"
// or an error text. The second runs a script to get its parsed assignments, then evaluates them
// directly while changing the budget in the engine's requested state. Both read the same three
// bars, with opens 2 1 3 and closes 1 3 2, so a size or index built from close differs from bar to
// bar.
RequestedSeries three_days() { return requested_days({2, 1, 3}, {1, 3, 2}); }

TEST(RequestedArrays, CallsOverThreeBars) {
  // Sizes must be whole numbers, but an index may be fractional: 1.9 reads element 1 of a
  // two-element array, since rounding up to 2 would be out of bounds. Negative indexes count from
  // the end, so -1 is the last element and -3 fails on two elements. One bad bar fails the whole
  // call: close * 2 gives 2, 6, 4, and the 6 exceeds a size of 3 although bar 0 is in range.
  expect_requested_columns(
      "//@version=5\nindicator(\"t\")\na = array.from(1.0, 2.0, 3.0)\n",
      {
          {"array.get(array.new_float(3, 1.5), -1)", "1.5 1.5 1.5"},
          {"array.get(array.new<float>(2, close), 0)", "1.0 3.0 2.0"},
          {"array.size(array.new_float())", "0.0 0.0 0.0"},
          {"array.get(array.new_float(2), 1)", "na na na"},
          {"array.size(array.new_float(close))", "1.0 3.0 2.0"},
          {"array.size(array.new_float(100000))", "100000.0 100000.0 100000.0"},
          {"array.size(array.new_float(-0.0))", "0.0 0.0 0.0"},
          {"array.new<int>(3)", "not handled"},
          {"array.new(3)", "not handled"},
          {"array.new_float(2.5)", "error: array.new_float() size must be an integer from 0 to 100000"},
          {"array.new_float(-1)", "error: array.new_float() size must be an integer from 0 to 100000"},
          {"array.new_float(na)", "error: array.new_float() size must be an integer from 0 to 100000"},
          {"array.new<float>(100001)", "error: array.new() size must be an integer from 0 to 100000"},
          {"array.new_float(2, \"x\")", "error: array.new_float() requires a float initial value"},
          {"array.get(array.new_float(3, close), close * 2)", "error: array.get() requested index out of bounds"},
          {"array.get(array.new_float(2, 1), 2)", "error: array.get() requested index out of bounds"},
          {"array.get(array.new_float(2, 1), -3)", "error: array.get() requested index out of bounds"},
          {"array.get(array.new_float(2, 1), na)", "error: array.get() requested index out of bounds"},
          {"array.get(array.new_float(2, close), 1.9)", "1.0 3.0 2.0"},
          {"array.size(array.new_float(0))", "0.0 0.0 0.0"},
          {"array.last(array.new_float(0))", "error: array.last() requested array is empty"},
          {"array.first(array.new_float(0))", "error: array.first() requested index out of bounds"},
          {"array.first(array.new_float(1, close))", "1.0 3.0 2.0"},
          {"array.last(array.new_float(2, open))", "2.0 1.0 3.0"},
          {"array.size(close > 2 ? array.new_float(1) : na)", "error: array.size() requested receiver is not an array"},
          {"array.get(index = 0, id = array.new_float(1, 7))", "7.0 7.0 7.0"},
          {"array.get(array.new_float(1), id = array.new_float(1))", "error: array.get() duplicate argument id"},
          {"array.get(array.new_float(1), 0, 1)", "error: array.get() too many arguments"},
          {"array.get(array.new_float(1), position = 0)", "error: array.get() unknown argument position"},
          {"array.get(array.new_float(1))", "error: array.get() requires index"},
          {"array.size()", "error: array.size() requires id"},
          // A script's array is no constant that could be repeated over requested bars.
          {"array.get(a, 0)", "not handled"},
          {"array.get(array.new_float(1), barstate.isfirst ? 0 : 0)", "not handled"},
          {"array.get(array.new_float(1), bar_index)", "error: array.get() requested index out of bounds"},
      },
      three_days());
}

// A request whose arrays or loops would build more values than the budget fails; the count starts again for
// each request.
TEST(RequestedArrays, RequestBudget) {
  RequestRun run = run_request_script(
      "//@version=5\nindicator(\"t\")\n"
      "spin(n) =>\n    last = 0.0\n    for i = 1 to n\n        last := i\n    last\n"
      "a = array.size(array.new_float(100000))\nb = spin(10000)\nc = spin(10)\n",
      {}, new_chart_binding("EX:AAA"), "D", {});
  ASSERT_EQ(run.error, "");
  Engine& engine = *run.engine;
  // The array holds 100000 values on each of three bars, 300000 in all, so 250000 is too small and
  // the 350000 set further down is enough.
  requested_state(engine).value_budget = 250'000;
  const RequestedSeries context = three_days();
  const std::vector<Statement>& statements = engine.program.statements;
  // Picks an assignment by its distance from the end, because the spin declaration comes first: 3
  // is a, 2 is b and 1 is c.
  auto outcome = [&](std::size_t from_end) {
    const RequestedOutcome out =
        eval_requested_with_captures(engine, statements[statements.size() - from_end].as<Assign>().value, context);
    // Failure is tested before the inner optional, as an empty optional means "not handled" and
    // not an error; a column is shown by its last bar.
    return !out ? "error: " + out.error().to_string() : !*out ? std::string("not handled") : short_text(out->value().back());
  };
  EXPECT_EQ(outcome(3), "error: requested evaluation exceeds memory budget");
  // 10000 passes over three bars come to 30000, above this budget, while the ten passes of c come
  // to 30.
  requested_state(engine).value_budget = 20'000;
  EXPECT_EQ(outcome(2), "error: requested evaluation exceeds memory budget");
  // Evaluated under the same 20000 straight after b ran out of it, so values counted for b must
  // not carry over. The loop's last assigned i is 10.
  EXPECT_EQ(outcome(1), "10.0");
  requested_state(engine).value_budget = 350'000;
  EXPECT_EQ(outcome(3), "100000.0");
}

}  // namespace
}  // namespace duru::testing
