// na, nz, fixnan, offset, iff, fib, int and bool.
#include <gtest/gtest.h>

#include "builtins/value/value_builtins.hpp"
#include "interpreter/evaluator.hpp"
#include "../builtin_harness.hpp"

namespace duru {
namespace {

using testing::EvalHarness;
using testing::HarnessOptions;
using testing::Route;

// Evaluates one-expression scripts through the builtin handlers listed here and compares the text
// of the result, or of the error, with an expected string. run builds a new harness for its
// expression, routes the names to their handlers, gives a its past values and then evaluates once,
// so no case sees state left by another. The table test covers results and messages, and the next
// test reads the call count of seq to show which arguments are evaluated. The last test writes
// earlier results into the slot of the call expression before it evaluates fixnan.
const std::vector<Route> kRoutes = {
    {"na", builtin_na},         {"nz", builtin_nz},     {"fixnan", builtin_ta_fixnan}, {"ta.fixnan", builtin_ta_fixnan},
    {"offset", builtin_offset}, {"iff", builtin_iff},   {"fib", builtin_fib},          {"int", builtin_int},
    {"bool", builtin_bool},
};

// a has the past values 5, 6, 7 and the current value 1.
std::string run(const std::string& expression, unsigned version = 5, int* seq_calls = nullptr) {
  // The version changes results: na(empty) is true under 5 and 6 but false under 4 and 0.
  EvalHarness h(expression, HarnessOptions{version});
  // A parse failure comes back as text with its own prefix, so a malformed case shows up as a
  // failed comparison and is not evaluated.
  if (!h.parsed()) return "parse error: " + h.parse_error();
  for (const Route& r : kRoutes) testing::route(h.services(), r);
  Engine& e = h.engine();
  // Appended oldest first, so offset(a, 1) reads 7 and offset(a, 3) reads 5. offset(a, 4) reaches
  // past the three values and gives na.
  for (double v : {5, 6, 7}) e.store.append_history(e.names.intern("a"), Value::number(v));
  std::string out = h.eval();
  // Read after eval and taken from this run's harness, so it replaces the caller's number instead
  // of adding to it.
  if (seq_calls) *seq_calls = h.services().calls["seq"];
  return out;
}

TEST(ValueBuiltinsTest, Table) {
  struct Case {
    const char* expression;
    unsigned version;
    const char* expected;
  };
  // The expected text keeps kinds apart: a missing value prints as Na, while int(na) gives
  // Number(NaN). Fractions are cut toward zero, so int(-2.7) is -2 and offset(a, 3.9) reads three
  // back. An na offset acts like 0, a negative one gives na. fib starts 1, 1, 2, so index 5 gives
  // 8 and 10 gives 89, while the cases from 11 up expect 55. An argument passed by name does not
  // fill a position, as bool(value = 1) shows.
  const Case cases[] = {
      {"na(na)", 5, "Bool(true)"},
      {"na(0 / 0)", 5, "Bool(true)"},
      {"na(0)", 5, "Bool(false)"},
      {"na(empty)", 5, "Bool(true)"},
      {"na(empty)", 6, "Bool(true)"},
      {"na(empty)", 4, "Bool(false)"},
      {"na(empty)", 0, "Bool(false)"},
      {"na(s)", 6, "Bool(false)"},
      {"na(arr1)", 6, "Bool(false)"},
      {"na(void())", 5, "error: cannot use void as a value"},
      {"na(x = na)", 5, "error: na() expects one argument"},
      {"nz(na)", 5, "Number(0.0)"},
      {"nz(nan)", 5, "Number(0.0)"},
      {"nz(na, 5)", 5, "Number(5.0)"},
      {"nz(na, s)", 5, "String(\"ab\")"},
      {"nz(s, 5)", 5, "String(\"ab\")"},
      {"nz(3, void())", 5, "Number(3.0)"},
      {"nz(na, void())", 5, "Void"},
      {"nz(x = na)", 5, "error: nz() expects at least one argument"},
      {"offset(a, 1)", 5, "Number(7.0)"},
      {"offset(a, 3)", 5, "Number(5.0)"},
      {"offset(a, 3.9)", 5, "Number(5.0)"},
      {"offset(a, 4)", 5, "Na"},
      {"offset(a, 0)", 5, "Number(1.0)"},
      {"offset(a, na)", 5, "Number(1.0)"},
      {"offset(a, -1)", 5, "Na"},
      {"offset(a, 1e300)", 5, "Na"},
      {"offset(a, s)", 5, "error: failed to coerce string to number: invalid float literal"},
      {"offset()", 5, "error: offset() expects a source argument"},
      {"offset(a)", 5, "error: offset() expects an offset argument"},
      {"offset(a, offset = 1)", 5, "error: offset() expects an offset argument"},
      {"iff(true, 1, 2)", 5, "Number(1.0)"},
      {"iff(0, 1, 2)", 5, "Number(2.0)"},
      {"iff(na, 1, 2)", 5, "Number(2.0)"},
      {"iff(nan, 1, 2)", 5, "Number(2.0)"},
      {"iff(s, s, 2)", 5, "String(\"ab\")"},
      {"iff(empty, 1, 2)", 5, "Number(2.0)"},
      {"iff(arr1, 1, 2)", 5, "error: cannot coerce array to bool"},
      {"iff(true, 1, void())", 5, "Number(1.0)"},
      {"iff()", 5, "error: iff() expects a condition argument"},
      {"iff(true)", 5, "error: iff() expects a true branch argument"},
      {"iff(true, 1)", 5, "error: iff() expects a false branch argument"},
      {"fib(0)", 5, "Number(1.0)"},
      {"fib(1)", 5, "Number(1.0)"},
      {"fib(-5)", 5, "Number(1.0)"},
      {"fib(na)", 5, "Number(1.0)"},
      {"fib(2)", 5, "Number(2.0)"},
      {"fib(2.9)", 5, "Number(2.0)"},
      {"fib(5)", 5, "Number(8.0)"},
      {"fib(10)", 5, "Number(89.0)"},
      {"fib(11)", 5, "Number(55.0)"},
      {"fib(1000)", 5, "Number(55.0)"},
      {"fib(1e300)", 5, "Number(55.0)"},
      {"fib()", 5, "error: fib() expects an index"},
      {"int(-2.7)", 5, "Number(-2.0)"},
      {"int(2.7)", 5, "Number(2.0)"},
      {"int(na)", 5, "Number(NaN)"},
      {"int(1 / 0)", 5, "Number(inf)"},
      {"int(1e300)", 5, "Number(1e300)"},
      {"int(true)", 5, "Number(1.0)"},
      {"int(\"3.9\")", 5, "Number(3.0)"},
      {"int(void())", 5, "error: cannot use void as a number"},
      {"int()", 5, "error: int() expects one argument"},
      {"bool(na)", 5, "Bool(false)"},
      {"bool(empty)", 5, "Bool(false)"},
      {"bool(\"false\")", 5, "Bool(true)"},
      {"bool(0.0)", 5, "Bool(false)"},
      {"bool(nan)", 5, "Bool(false)"},
      {"bool(-1)", 5, "Bool(true)"},
      {"bool(void())", 5, "error: cannot use void as a bool"},
      {"bool(arr1)", 5, "error: cannot coerce array to bool"},
      {"bool(value = 1)", 5, "error: bool() expects one argument"},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, and the printed expression tells which row
  // failed.
  for (const Case& c : cases) EXPECT_EQ(run(c.expression, c.version), c.expected) << c.expression;
}

TEST(ValueBuiltinsTest, WhatIsEvaluated) {
  int calls = 0;
  // The fallback of nz is evaluated only once the first argument turns out to be missing: no call
  // for 3, one call for na.
  EXPECT_EQ(run("nz(3, seq())", 5, &calls), "Number(3.0)");
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(run("nz(na, seq())", 5, &calls), "Number(1.0)");
  EXPECT_EQ(calls, 1);
  // Unlike nz, iff evaluates both branches whatever the condition says, hence two calls for one
  // result.
  EXPECT_EQ(run("iff(true, seq(), seq())", 5, &calls), "Number(1.0)");
  EXPECT_EQ(calls, 2);
  // The extra named argument is accepted but not evaluated, so the count is one and not two.
  EXPECT_EQ(run("na(seq(), y = seq())", 5, &calls), "Bool(false)");
  EXPECT_EQ(calls, 1);
  // The missing branch is reported before the condition is evaluated, so seq is not called at all.
  EXPECT_EQ(run("iff(seq(), 1)", 5, &calls), "error: iff() expects a false branch argument");
  EXPECT_EQ(calls, 0);
}

TEST(ValueBuiltinsTest, FixnanReadsTheCallSitesEarlierResults) {
  struct Case {
    const char* source;
    // Oldest first. The search runs from the end and passes over both na and NaN, so 1, NaN, na
    // yields 1.
    std::vector<Value> history;
    const char* expected;
  };
  const Case cases[] = {
      {"3", {Value::number(1)}, "Number(3.0)"},
      {"na", {}, "Na"},
      {"na", {Value::number(1), Value::number(2), Value::na()}, "Number(2.0)"},
      {"nan", {Value::number(1), Value::number(std::nan("")), Value::na()}, "Number(1.0)"},
      {"na", {Value::na(), Value::na()}, "Na"},
      {"na", {Value::string("x"), Value::na()}, "String(\"x\")"},
  };
  for (const Case& c : cases) {
    EvalHarness h(std::string("fixnan(") + c.source + ")", HarnessOptions{5});
    testing::route(h.services(), {"fixnan", builtin_ta_fixnan});
    Engine& e = h.engine();
    // With no history the slot is not created here, so that case also covers a call site that has
    // stored nothing yet.
    if (!c.history.empty()) {
      // slot_histories is indexed by the id of the call expression, so the slot has to exist
      // before values are pushed into it.
      e.store.ensure_slot(h.expression().id);
      for (const Value& v : c.history) e.store.slot_histories[h.expression().id].push_back(v);
    }
    EXPECT_EQ(h.eval(), c.expected) << c.source;
  }
  // A source given by name fails like an absent one, and the message says fixnan() under the ta.
  // name too.
  EXPECT_EQ(run("fixnan()"), "error: fixnan() expects one argument");
  EXPECT_EQ(run("ta.fixnan(source = 1)"), "error: fixnan() expects one argument");
}

}  // namespace
}  // namespace duru
