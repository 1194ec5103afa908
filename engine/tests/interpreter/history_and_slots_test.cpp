// History references, per-node recording, per-call-frame slots and the switch subject.
#include <gtest/gtest.h>

#include <functional>

#include "analysis/division/division_analysis.hpp"
#include "analysis/program_walkers.hpp"
#include "syntax/dump.hpp"
#include "syntax/expression_parser.hpp"
#include "syntax/script_parser.hpp"
#include "interpreter/evaluator.hpp"
#include "values/coercions.hpp"
#include "values/value_text.hpp"
#include "eval_harness.hpp"

namespace duru {
namespace {

using testing::EvalHarness;
using testing::HarnessOptions;

// a has the history 5, 6, 7 (oldest first) and the current value 1; close has 8, 9; (a + b) has 30 recorded
// for the previous bar; strategy.position_size has 1.5, 2.5.
void add_histories(Engine& e) {
  for (double v : {5, 6, 7}) e.store.append_history(e.names.intern("a"), Value::number(v));
  for (double v : {8, 9}) e.store.append_history(kNameClose, Value::number(v));
  e.store.append_history(e.names.intern("emptyhist"), Value::number(0));
  e.store.histories[e.names.intern("emptyhist")].values.clear();
  e.store.position_size_history = {1.5, 2.5};
}

TEST(HistoryTest, References) {
  struct Case {
    const char* expression;
    const char* expected;
  };
  const Case cases[] = {
      {"a[0]", "Number(1.0)"},
      {"a[1]", "Number(7.0)"},
      {"a[1.9]", "Number(7.0)"},
      {"a[-1]", "Number(1.0)"},
      {"a[na]", "Number(1.0)"},
      {"a[3]", "Number(5.0)"},
      {"a[4]", "Na"},
      {"a[b]", "Number(6.0)"},
      {"a[1e30]", "Na"},
      {"a[\"2\"]", "Number(6.0)"},
      {"a[s]", "error: failed to coerce string to number: invalid float literal"},
      {"undeclared[1]", "Na"},
      {"emptyhist[1]", "Na"},
      {"close[1]", "Number(9.0)"},
      {"close[2 - 1]", "Number(9.0)"},
      {"hl2[1]", "Na"},
      {"(a + b)[1]", "Number(30.0)"},
      {"(a + b)[0]", "Number(3.0)"},
      {"(a + b)[2]", "Na"},
      {"strategy.position_size[1]", "Number(2.5)"},
      {"strategy.position_size[2]", "Number(1.5)"},
      {"strategy.position_size[3]", "Na"},
  };
  for (const Case& c : cases) {
    EvalHarness h(c.expression, HarnessOptions{5});
    ASSERT_TRUE(h.parsed()) << h.parse_error();
    add_histories(h.engine());
    // "(a + b)": ids a=1, b=2, + = 3.
    h.engine().store.slot_histories[3].push_back(Value::number(30));
    EXPECT_EQ(h.eval(), c.expected) << c.expression;
  }
}

TEST(HistoryTest, AnOperandExpressionIsRecordedEveryBar) {
  EvalHarness h("(a + b)[1]", HarnessOptions{5});
  Engine& e = h.engine();
  EXPECT_EQ(h.eval(), "Na");
  ASSERT_TRUE(e.store.slot_values[3].has_value());
  EXPECT_EQ(debug_text(*e.store.slot_values[3]), "Number(3.0)");
  EXPECT_EQ(e.store.written_slots, std::vector<std::uint32_t>{3});
  // A node that is not a history operand, call or argument is not recorded.
  EvalHarness plain("a + b", HarnessOptions{5});
  EXPECT_EQ(plain.eval(), "Number(3.0)");
  EXPECT_FALSE(plain.engine().store.slot_values[3].has_value());
  EXPECT_TRUE(plain.engine().store.written_slots.empty());
  // Calls and their arguments are, identifiers never (ids: f 1, a 2, 1 3, + 4, s 5, call 6); a failed
  // evaluation records nothing for the failing node.
  EvalHarness call("f(a + 1, s)", HarnessOptions{5});
  EXPECT_EQ(call.eval(), "Number(1.0)");
  EXPECT_EQ(call.engine().store.written_slots, (std::vector<std::uint32_t>{4, 6}));
  EvalHarness failing("f(a + 1, s * 2)", HarnessOptions{5});
  EXPECT_EQ(failing.eval(), "error: failed to coerce string to number: invalid float literal");
  EXPECT_EQ(failing.engine().store.written_slots, std::vector<std::uint32_t>{4});
}

// Reading an argument as a number gives what evaluating it and converting the value gives, errors included,
// and records the same slots, at top level and inside a call's frame.
TEST(SlotTest, NumberReadsAgreeWithEvaluationAndRecordTheSame) {
  const char* const arguments[] = {"2.5", "a", "bt", "nf", "nan", "s", "\"7\"", "arr1", "a + 1", "-b", "close"};
  for (const char* argument : arguments) {
    for (bool in_frame : {false, true}) {
      auto run = [&](bool as_number) {
        EvalHarness h(std::string("f(") + argument + ")", HarnessOptions{5});
        Engine& e = h.engine();
        if (in_frame) e.frames.push_back(CallFrame{&scope_record(e, 50), 50, 9});
        const Expression& arg = *h.expression().as<Call>().args[0].value;
        std::string out;
        if (as_number) {
          Result<double> d = eval_number(e, arg);
          out = d ? std::to_string(*d) : "error: " + d.error().to_string();
        } else {
          Result<Value> v = eval_expression(e, arg);
          Result<double> d = v ? to_number(*v) : Result<double>(v.error());
          out = d ? std::to_string(*d) : "error: " + d.error().to_string();
        }
        for (std::uint32_t slot : e.store.written_slots)
          out += " | " + std::to_string(slot) + " " + debug_text(*e.store.slot_values[slot]);
        return out;
      };
      EXPECT_EQ(run(true), run(false)) << argument << (in_frame ? " in a frame" : "");
    }
  }
}

TEST(SlotTest, TopLevelSlotsAreExprIds) {
  EvalHarness h("a", HarnessOptions{5});
  Engine& e = h.engine();
  std::uint32_t first = e.slot_counter;
  e.frames.push_back(CallFrame{&scope_record(e, 100), 100, 9});
  std::uint32_t s1 = slot_for_node(e, 3);
  EXPECT_EQ(s1, first);
  EXPECT_EQ(slot_for_node(e, 3), s1);
  EXPECT_EQ(slot_for_node(e, 4), first + 1);
  e.frames.back().frame_id = 200;  // another call site
  EXPECT_EQ(slot_for_node(e, 3), first + 2);
  e.frames.back().frame_id = 100;
  EXPECT_EQ(slot_for_node(e, 3), s1);
  // 1 and 65 share a cache entry but keep their own slots.
  std::uint32_t s_low = slot_for_node(e, 1);
  std::uint32_t s_high = slot_for_node(e, 65);
  EXPECT_NE(s_low, s_high);
  EXPECT_EQ(slot_for_node(e, 1), s_low);
  EXPECT_EQ(slot_for_node(e, 65), s_high);
  // Looking up an unseen node neither allocates nor changes the counter.
  std::uint32_t counter = e.slot_counter;
  EXPECT_EQ(existing_slot_for_node(e, 77), 77u);
  EXPECT_EQ(e.slot_counter, counter);
  EXPECT_EQ(existing_slot_for_node(e, 3), s1);
  e.frames.pop_back();
  EXPECT_EQ(slot_for_node(e, 3), 3u);
  EXPECT_EQ(existing_slot_for_node(e, 3), 3u);
}

TEST(SlotTest, RecordingInsideACallUsesTheFrameSlot) {
  EvalHarness h("(a + b)[1]", HarnessOptions{5});
  Engine& e = h.engine();
  e.frames.push_back(CallFrame{&scope_record(e, 50), 50, 9});
  EXPECT_EQ(h.eval(), "Na");
  std::uint32_t slot = existing_slot_for_node(e, 3);
  ASSERT_NE(slot, 3u);
  EXPECT_TRUE(e.store.is_history_slot(slot));
  EXPECT_EQ(debug_text(*e.store.slot_values[slot]), "Number(3.0)");
  EXPECT_FALSE(e.store.slot_values[3].has_value());
  // The next bar reads the history of the frame's slot.
  e.store.slot_histories[slot].push_back(Value::number(41));
  EXPECT_EQ(h.eval(), "Number(41.0)");
}

// Gives every node of the second tree the id of the node at the same place in the first (the parser's copies
// of a switch subject).
void copy_ids(const Expression& from, Expression& to) {
  to.id = from.id;
  if (const auto* c = from.get_if<Call>()) {
    auto& d = to.as<Call>();
    copy_ids(*c->callee, *d.callee);
    for (std::size_t i = 0; i < c->args.size(); ++i) copy_ids(*c->args[i].value, *d.args[i].value);
  }
}

TEST(SwitchTest, TheSubjectRunsOncePerEvaluation) {
  // switch seq() / 2 => 20 / 1 => 10 / => 30, desugared by hand with shared subject ids.
  EvalHarness h("seq() == 2 ? 20 : seq() == 1 ? 10 : 30", HarnessOptions{5});
  Engine& e = h.engine();
  auto& outer = e.program.statements[0].as<Assign>().value;
  auto& first_cmp = outer.as<Conditional>().condition->as<Binary>();
  auto& inner = *outer.as<Conditional>().else_value;
  copy_ids(*first_cmp.left, *inner.as<Conditional>().condition->as<Binary>().left);
  // The facts are derived from the tree at construction; rebuild the engine over the renumbered tree.
  Program program = e.program;
  testing::TestServices services;
  Engine renumbered(std::move(program), DivisionAnalysis{}, services);
  const Expression& x = renumbered.program.statements[0].as<Assign>().value;
  auto r = eval_expression(renumbered, x);
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  EXPECT_EQ(debug_text(*r), "Number(10.0)");  // seq() gave 1 once; evaluating it per case would give 30
  EXPECT_EQ(services.calls["seq"], 1);
  r = eval_expression(renumbered, x);
  EXPECT_EQ(debug_text(*r), "Number(20.0)");  // second evaluation: subject 2
  EXPECT_EQ(services.calls["seq"], 2);
  // The same tree without shared ids is an ordinary conditional chain.
  EvalHarness plain("seq() == 2 ? 20 : seq() == 1 ? 10 : 30", HarnessOptions{5});
  EXPECT_EQ(plain.eval(), "Number(30.0)");
  EXPECT_EQ(plain.services().calls["seq"], 2);
}

TEST(SwitchTest, ParsedSwitchEvaluatesItsSubjectOnce) {
  auto program = parse_script(
      "//@version=5\nindicator(\"s\")\nx = switch seq()\n    3 => 30\n    2 => 20\n    1 => 10\n    => 0\n");
  ASSERT_TRUE(program.ok()) << program.error().to_string();
  testing::TestServices services;
  Engine e(std::move(*program), DivisionAnalysis{}, services);
  const Expression& x = e.program.statements[0].as<Assign>().value;
  for (const char* expected : {"Number(10.0)", "Number(20.0)", "Number(30.0)", "Number(0.0)"}) {
    auto r = eval_expression(e, x);
    ASSERT_TRUE(r.ok()) << r.error().to_string();
    EXPECT_EQ(debug_text(*r), expected);
  }
  EXPECT_EQ(services.calls["seq"], 4);
}

// The first line of the dump of every node of the program that is recorded, in program order.
std::vector<std::string> recorded_nodes(const Engine& e) {
  std::vector<std::string> out;
  std::function<void(const Expression&)> walk = [&](const Expression& x) {
    if (x.id < e.node_flags.size() && e.node_flags[x.id]) {
      std::string text = dump_expression(x);
      out.push_back(text.substr(0, text.find('\n')));
    }
    any_subexpression(x, [&](const Expression& child) {
      walk(child);
      return false;
    });
  };
  for (const CallArg& a : e.program.declaration_args) walk(*a.value);
  std::function<void(const std::vector<Statement>&)> walk_body = [&](const std::vector<Statement>& body) {
    for (const Statement& s : body)
      any_statement_part(
          s,
          [&](const Expression& x) {
            walk(x);
            return false;
          },
          [&](const std::vector<Statement>& inner) {
            walk_body(inner);
            return false;
          });
  };
  walk_body(e.program.statements);
  return out;
}

// Only nodes whose slot something may read are recorded: history operands, the arguments of builtins that
// read their arguments' pasts (the first positional and the named ones for those that window over a
// source), the calls that read their own results, and calls the engine does not serve itself with their
// arguments. Declaration arguments, defaults, receivers, script-function arguments, order calls and the calls
// and arguments of builtins that read only current values are not.
TEST(NodeFlagsTest, OnlyNodesWhoseSlotMayBeReadAreRecorded) {
  auto program = parse_script(
      "//@version=5\nindicator(\"t\", overlay = true)\nf(p = 1 + 2) => p\n"
      "y = (close + 1)[1] + obj.m(a * 2) - f(close * 3)\n"
      "s = ta.sma(close - 1, 4) + ta.wma(close - 2, 5, z = 6 + 6) + ta.change(close - 3, 7) +\n"
      "     ta.correlation(close - 4, close + 5, 8)\n"
      "r = ta.cum(close) + ta.fixnan(close + 4) + math.max(close, 8) + mystery(close + 9)\n"
      "strategy.entry(\"L\", strategy.long, qty = close * 2)\n");
  ASSERT_TRUE(program.ok()) << program.error().to_string();
  testing::TestServices services;
  Engine e(std::move(*program), DivisionAnalysis{}, services);
  EXPECT_EQ(recorded_nodes(e),
            (std::vector<std::string>{"Binary#11 Add", "Binary#38 Sub", "Binary#42 Add", "Binary#49 Sub",
                                      "Binary#57 Sub", "Binary#60 Add", "Number#61 8.0", "Call#67", "Call#73",
                                      "Call#85", "Binary#84 Add"}));
  EXPECT_TRUE(e.store.is_history_slot(11));
  EXPECT_EQ(e.store.slot_values.size(), e.program.next_expr_id);
  EXPECT_EQ(e.slot_counter, e.program.next_expr_id);
  for (const char* name : {"open", "high", "low", "close", "volume", "time", "time_close"})
    EXPECT_TRUE(e.store.is_history_name(e.names.find(name))) << name;
}

TEST(IntegerDivisionTest, TheEngineTableAgreesWithTheAnalysis) {
  auto program = parse_script(
      "//@version=4\nstudy(\"d\")\nhalf(n) => n / 2\nk = 7\na = k / 2\nb = half(5) + half(close) + 9 / 4\n"
      "c = close / 2\n");
  ASSERT_TRUE(program.ok()) << program.error().to_string();
  DivisionAnalysis analysis = analyze_division(*program);
  ASSERT_GE(analysis.units.size(), 2u);
  testing::TestServices services;
  std::uint32_t limit = program->next_expr_id;
  Engine e(std::move(*program), analysis, services);
  std::size_t marked = 0;
  for (std::size_t unit :
       {std::size_t{0}, std::size_t{1}, std::size_t{2}, analysis.units.size(), kAbsentDivisionUnit})
    for (ExprId id = 0; id < limit + 2; ++id) {
      EXPECT_EQ(e.integer_divisions.contains(unit, id), is_integer_division(analysis, unit, id))
          << unit << " " << id;
      marked += e.integer_divisions.contains(unit, id);
    }
  EXPECT_GT(marked, 0u);
}

}  // namespace
}  // namespace duru
