// Per-call-site state: identity across bars and call chains, smoothing with its commit discipline, and
// buffers sized by script lengths.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <optional>

#include "builtins/core/call_site_state.hpp"
#include "interpreter/evaluator.hpp"
#include "support/number_text.hpp"
#include "../builtin_harness.hpp"

namespace duru {
namespace {

using testing::EvalHarness;
using testing::HarnessOptions;

std::string text(const Value& v) { return v.is_na() ? "na" : format_number(v.as_number()); }

// Runs one evaluation per bar (bar index = position) of each x, with that bar's length, and joins the
// results.
std::string smooth_lengths(SmoothingVariant variant, const std::vector<double>& xs,
                           const std::vector<std::uint64_t>& lengths, unsigned version) {
  EvalHarness h("0", HarnessOptions{version});
  Engine& e = h.engine();
  SmoothingState s;
  std::string out;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    e.bar_index = i;
    out += (i ? " " : "") + text(smoothing_update(s, xs[i], lengths[i], variant, e));
  }
  return out;
}

// The same with one length for every bar.
std::string smooth(SmoothingVariant variant, std::vector<double> xs, std::uint64_t n, unsigned version = 0) {
  return smooth_lengths(variant, xs, std::vector<std::uint64_t>(xs.size(), n), version);
}

TEST(CallSiteStateTest, Smoothing) {
  const double na = std::nan("");
  EXPECT_EQ(smooth(SmoothingVariant::Ema, {1, 2, 3, 4}, 3), "na na 2.0 3.0");
  EXPECT_EQ(smooth(SmoothingVariant::Rma, {1, 2, 3, 4}, 3), "na na 2.0 2.6666666666666665");
  // An na value gives Na on its bar and neither resets nor moves the average.
  EXPECT_EQ(smooth(SmoothingVariant::Ema, {1, 2, 3, na, 4}, 3), "na na 2.0 na 3.0");
  EXPECT_EQ(smooth(SmoothingVariant::Ema, {na, 1, na, 2, 3}, 2), "na na na 1.5 2.5");
  EXPECT_EQ(smooth(SmoothingVariant::Ema, {5}, 1), "5.0");
}

TEST(CallSiteStateTest, SmoothingReRunsOfABarKeepOnlyTheLast) {
  EvalHarness h("0", HarnessOptions{});
  Engine& e = h.engine();
  SmoothingState rerun;
  SmoothingState once;
  const double bars[][3] = {{1, 1, 1}, {2, 2, 2}, {100, -7, 3}, {4, 4, 4}};
  std::string a, b;
  for (std::uint64_t bar = 0; bar < 4; ++bar) {
    e.bar_index = bar;
    Value last;
    for (double x : bars[bar]) last = smoothing_update(rerun, x, 3, SmoothingVariant::Ema, e);
    a += text(last) + " ";
    b += text(smoothing_update(once, bars[bar][2], 3, SmoothingVariant::Ema, e)) + " ";
  }
  EXPECT_EQ(a, "na na 2.0 3.0 ");
  EXPECT_EQ(a, b);
}

// The length changes between bars: version 5 keeps the first length; other versions follow each one, EMA's
// alpha included, back and forth.
TEST(CallSiteStateTest, SmoothingLengthByVersion) {
  const std::vector<double> xs = {1, 2, 3, 4};
  const std::vector<std::uint64_t> growing = {2, 2, 3, 3};
  const std::vector<std::uint64_t> back_and_forth = {2, 2, 3, 2};
  EXPECT_EQ(smooth_lengths(SmoothingVariant::Rma, xs, growing, 5), "na 1.5 2.25 3.125");
  EXPECT_EQ(smooth_lengths(SmoothingVariant::Rma, xs, growing, 4), "na 1.5 2.0 2.6666666666666665");
  EXPECT_EQ(smooth_lengths(SmoothingVariant::Rma, xs, growing, 6), "na 1.5 2.0 2.6666666666666665");
  EXPECT_EQ(smooth_lengths(SmoothingVariant::Ema, xs, back_and_forth, 6), "na 1.5 2.25 3.4166666666666665");
  EXPECT_EQ(smooth_lengths(SmoothingVariant::Ema, xs, back_and_forth, 5), "na 1.5 2.5 3.5");
}

struct EmaProbeTag;
using EmaProbeTable = CallSiteTable<SmoothingState, EmaProbeTag>;

// ema(source, length) in the way a stateful handler keeps its state: length first, then the source, then
// the state of the call's slot.
Result<Value> ema_probe(Engine& e, const BuiltinCall& call) {
  SourceLengthArgs a = source_and_length_args(call.args);
  DURU_TRY_ASSIGN(std::uint64_t n, read_length(e, *a.length));
  if (n == 0) return Value::na();
  DURU_TRY_ASSIGN(double x, read_number(e, *a.source));
  SmoothingState& s = state_table<EmaProbeTable>(e).get_or_create(call.slot);
  return smoothing_update(s, x, n, SmoothingVariant::Ema, e);
}

TEST(CallSiteStateTest, OneStatePerCallSiteAndCallChain) {
  EvalHarness h("ema(close, 3)", HarnessOptions{});
  ASSERT_TRUE(h.parsed());
  Engine& e = h.engine();
  testing::route(h.services(), {"ema", ema_probe});
  const Expression& call = h.expression();
  // Two user-function call sites (their slots at top level are their ExprIds, numbered below the program's
  // next free id) reach the same ema node through two frames.
  auto frame = [&e](std::uint32_t id) { return CallFrame{&scope_record(e, id), id, 0}; };
  const double closes_a[] = {1, 2, 3, 4};
  const double closes_b[] = {10, 20, 30, 40};
  std::string a, b, top;
  for (std::uint64_t bar = 0; bar < 4; ++bar) {
    e.bar_index = bar;
    e.frames = {frame(1000)};
    e.store.variables.set(kNameClose, Value::number(closes_a[bar]));
    a += debug_text(*eval_expression(e, call)) + " ";
    e.frames = {frame(2000)};
    e.store.variables.set(kNameClose, Value::number(closes_b[bar]));
    b += debug_text(*eval_expression(e, call)) + " ";
    // The same chain reached again on the same bar (a loop) shares the state; the last pass counts.
    e.frames = {frame(2000)};
    b += debug_text(*eval_expression(e, call)) + " ";
    e.frames.clear();
    e.store.variables.set(kNameClose, Value::number(7));
    top += debug_text(*eval_expression(e, call)) + " ";
  }
  EXPECT_EQ(a, "Na Na Number(2.0) Number(3.0) ");
  EXPECT_EQ(b, "Na Na Na Na Number(20.0) Number(20.0) Number(30.0) Number(30.0) ");
  EXPECT_EQ(top, "Na Na Number(7.0) Number(7.0) ");
  EXPECT_EQ(state_table<EmaProbeTable>(e).size(), 3u);

  // Deeper chains are told apart by the innermost frame alone: its id is the slot of the inner call in the
  // outer frame, so the same inner call node reached from two outer frames has two ids.
  e.frames = {frame(1000)};
  std::uint32_t inner_from_a = call_site_key(e, 5);
  e.frames = {frame(2000)};
  std::uint32_t inner_from_b = call_site_key(e, 5);
  EXPECT_NE(inner_from_a, inner_from_b);
  EXPECT_GE(inner_from_a, e.program.next_expr_id);
  e.frames = {frame(1000)};
  EXPECT_EQ(call_site_key(e, 5), inner_from_a);
  e.frames.clear();
  EXPECT_EQ(call_site_key(e, 5), 5u);
}

TEST(CallSiteStateTest, TablesAreSeparatePerBuiltin) {
  EvalHarness h("0", HarnessOptions{});
  Engine& e = h.engine();
  struct OtherTag;
  state_table<EmaProbeTable>(e).get_or_create(3).kept_length = 1;
  EXPECT_EQ(state_table<EmaProbeTable>(e).find(3)->kept_length, 1u);
  EXPECT_EQ((state_table<CallSiteTable<SmoothingState, OtherTag>>(e).find(3)), nullptr);
  EXPECT_EQ(state_table<EmaProbeTable>(e).find(4), nullptr);
}

TEST(CallSiteStateTest, NumberQueueFromHugeLengthReservesLittleAndGrows) {
  NumberQueue q(1000000000000000ull);  // a script length of 1e15
  EXPECT_EQ(q.capacity(), kMaxReservedCapacity);
  EXPECT_EQ(NumberQueue(3).capacity(), 3u);
  EXPECT_EQ(bounded_capacity(std::numeric_limits<std::uint64_t>::max()), kMaxReservedCapacity);

  // Interleaved pushes and pops across wrap-arounds and growths agree with a reference deque, read by index
  // and as its two runs.
  NumberQueue r(3);
  std::deque<double> ref;
  bool wrapped = false;
  for (int i = 0; i < 5000; ++i) {
    r.push_back(i);
    ref.push_back(i);
    if (i % 3 == 0) {
      double out = -1;
      ASSERT_TRUE(r.pop_front(out));
      EXPECT_EQ(out, ref.front());
      ref.pop_front();
    }
    if (i % 7 == 0) {
      std::vector<double> runs(r.first_run().begin(), r.first_run().end());
      runs.insert(runs.end(), r.second_run().begin(), r.second_run().end());
      ASSERT_EQ(runs, std::vector<double>(ref.begin(), ref.end())) << i;
      wrapped = wrapped || !r.second_run().empty();
    }
  }
  EXPECT_TRUE(wrapped);
  ASSERT_EQ(r.size(), ref.size());
  for (std::size_t i = 0; i < ref.size(); ++i) ASSERT_EQ(r[i], ref[i]);
  double out;
  NumberQueue empty;
  EXPECT_FALSE(empty.pop_front(out));
}


// Before an intrabar rerun the engine's tables pass the bar index on to every state that keeps a mark of the
// bar it was computed on; states without such a mark, and tables of them, are left alone.
struct MarkedState {
  std::optional<std::uint64_t> computed_on;
  void restore_bar_start(std::uint64_t bar_index) {
    if (computed_on == bar_index) computed_on.reset();
  }
};
struct MarkedTag {};

TEST(CallSiteStateTest, RerunsDropTheMarksOfTheCurrentBar) {
  testing::EvalHarness h("1", testing::HarnessOptions{});
  Engine* e = &h.engine();
  auto& marked = state_table<CallSiteTable<MarkedState, MarkedTag>>(*e);
  marked.get_or_create(3).computed_on = 7;
  marked.get_or_create(5).computed_on = 6;
  state_table<CallSiteTable<SmoothingState>>(*e).get_or_create(1).latest_bar = 7;
  e->builtin_states.restore_bar_start(7);
  EXPECT_FALSE(marked.find(3)->computed_on);
  EXPECT_EQ(marked.find(5)->computed_on, std::optional<std::uint64_t>(6));
  EXPECT_EQ(state_table<CallSiteTable<SmoothingState>>(*e).find(1)->latest_bar, 7u);
}

}  // namespace
}  // namespace duru
