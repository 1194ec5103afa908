// Identifier and dotted-name resolution, shadowing, the numeric fast path and the variable lookups.
#include <gtest/gtest.h>

#include "syntax/expression_parser.hpp"
#include "syntax/script_parser.hpp"
#include "values/array_value.hpp"
#include "interpreter/bar_series.hpp"
#include "interpreter/builtin_names.hpp"
#include "interpreter/evaluator.hpp"
#include "values/object_value.hpp"
#include "values/value_text.hpp"
#include "eval_harness.hpp"

namespace duru {
namespace {

using testing::EvalHarness;
using testing::HarnessOptions;

std::string text_of(const Value& v) {
  return debug_text(v);
}

// Folds the three outcomes into one comparable text: an empty optional is "nothing", a failed
// result is "error: " with its message, and a number goes through the same text as any value. The
// optional must be tested first, since both later lines dereference it.
std::string numeric(const std::optional<Result<double>>& r) {
  if (!r) return "nothing";
  if (!*r) return "error: " + r->error().to_string();
  return text_of(Value::number(**r));
}

// Enters a user-function call the way the call protocol does: the caller's scope is set aside.
void enter_call(Engine& e, std::uint32_t frame_id) {
  // The order matters: the caller's variables move out before the member is given a fresh scope.
  // Whoever leaves the call must undo both this and the frame, by moving the last saved scope back
  // before popping it.
  e.saved_scopes.push_back(std::move(e.store.variables));
  e.store.variables = VariableScope();
  e.frames.push_back(CallFrame{&scope_record(e, frame_id), frame_id, 0});
}

// Declares a local in the innermost frame without giving it a value: the plain name is mapped to
// the frame's prefix plus that name, and the scoped id is returned for storing values. It needs an
// active frame, so enter_call comes first.
NameId add_local(Engine& e, const char* local) {
  CallFrame& f = e.frames.back();
  NameId scoped = e.names.intern(f.scope_prefix() + local);
  f.local_names().set(e.names.intern(local), scoped);
  return scoped;
}

TEST(NamesTest, SpecialIdentifiers) {
  EvalHarness h("0", HarnessOptions{5});
  Engine& e = h.engine();
  // With no variable and no built-in value stored, tr is na rather than an error.
  EXPECT_EQ(text_of(eval_identifier(e, "tr")), "Na");
  e.store.builtin_values.set(kNameTaTr, Value::number(3));
  e.store.builtin_values.set(kNameSyminfoTickerid, Value::string("X:Y"));
  EXPECT_EQ(text_of(eval_identifier(e, "tr")), "Number(3.0)");
  EXPECT_EQ(text_of(eval_identifier(e, "tickerid")), "String(\"X:Y\")");
  // A user variable named tr shadows the built-in; one named hl2 does not while the prices are there.
  e.store.variables.set(kNameTr, Value::number(5));
  // The two names are set alike but resolve differently: tr now reads 5 instead of the stored
  // built-in 3, while hl2 still reads 10.5 from the bar's prices.
  e.store.variables.set(kNameHl2, Value::number(5));
  EXPECT_EQ(text_of(eval_identifier(e, "tr")), "Number(5.0)");
  EXPECT_EQ(text_of(eval_identifier(e, "hl2")), "Number(10.5)");
  // tickerid behaves like hl2 here: a user variable of that name leaves the stored built-in string
  // in place.
  e.store.variables.set(kNameTickerid, Value::number(1));
  EXPECT_EQ(text_of(eval_identifier(e, "tickerid")), "String(\"X:Y\")");
  // A committed variable tr counts as a user variable too.
  e.store.variables.erase(kNameTr);
  // The current variable was erased just before, so this kept value is the only user value left;
  // reading 6 rather than 3 shows that it still outranks the built-in.
  e.store.kept_values.set(kNameTr, Value::number(6));
  EXPECT_EQ(text_of(eval_identifier(e, "tr")), "Number(6.0)");
}

TEST(NamesTest, DerivedPricesKeepTheirGroupings) {
  // On these candles other groupings of the sums change the last bit. The bar's variable (which a call sees
  // among the saved scopes, and which the history keeps) is the number computed from the four prices.
  struct Case {
    Candle candle;
    const char* name;
    const char* value;  // from the prices, added left to right
  };
  // The fields are time, open, high, low, close and volume. For hlcc4 the close counts twice:
  // (163.12 + 102.99 + 123.72 + 123.72) / 4 = 513.55 / 4, whose double prints as
  // 128.38750000000002.
  const Candle first{1704153600000, 108.63, 163.12, 102.99, 123.72, 1000};
  const Candle second{1704153600000, 122, 123.8, 121.08, 122.09, 1000};
  const Case cases[] = {
      {first, "hl2", "Number(133.055)"},
      {first, "hlc3", "Number(129.94333333333336)"},
      {first, "ohlc4", "Number(124.61500000000001)"},
      {first, "hlcc4", "Number(128.38750000000002)"},
      {second, "hlcc4", "Number(122.26500000000001)"},
  };
  for (const Case& c : cases) {
    // A new engine for each case keeps the bar series and call frame of one case out of the next.
    EvalHarness h("0", HarnessOptions{5});
    Engine& e = h.engine();
    start_bar_series(e, c.candle, c.candle.time + 60000);
    EXPECT_EQ(text_of(eval_identifier(e, c.name)), c.value) << c.name;
    // The same number must come from three routes: the identifier, the direct series lookup, and
    // the identifier again once enter_call has left the current scope empty. Texts are compared
    // because they show a difference in the last bit.
    EXPECT_EQ(numeric(builtin_series_value(e, c.name)), c.value) << c.name;
    enter_call(e, 400);
    EXPECT_EQ(text_of(eval_identifier(e, c.name)), c.value) << c.name << " inside a call";
  }
}

TEST(NamesTest, LocalsAndScopesInsideACall) {
  EvalHarness h("0", HarnessOptions{5});
  Engine& e = h.engine();
  NameId a = e.names.find("a");
  enter_call(e, 300);
  // Without a local hl2 the callee sees the caller's bar series among the saved scopes.
  EXPECT_EQ(text_of(eval_identifier(e, "hl2")), "Number(10.5)");
  // No local a is registered yet, so the call still reads the caller's 1. Once add_local has run
  // for it, the same lookup stops at the local.
  EXPECT_EQ(text_of(eval_identifier(e, a)), "Number(1.0)");
  // Registering both locals but giving a value only to hl2 separates the two cases below: a local
  // with a value, and one that exists without any. Unlike a top-level variable named hl2, a local
  // of that name does win over the bar's price.
  NameId hl2_local = add_local(e, "hl2");
  NameId a_local = add_local(e, "a");
  e.store.variables.set(hl2_local, Value::number(42));
  EXPECT_EQ(text_of(eval_identifier(e, "hl2")), "Number(42.0)");
  // A local without a value is na, never the caller's variable of the same name; a kept value counts.
  EXPECT_EQ(text_of(eval_identifier(e, a)), "Na");
  // The path lookup tells apart what the identifier lookup merges: for a local without a value it
  // returns nothing, where eval_identifier gives na.
  EXPECT_FALSE(resolve_variable_path(e, a, nullptr, 0).has_value());
  e.store.kept_values.set(a_local, Value::number(8));
  EXPECT_EQ(text_of(eval_identifier(e, a)), "Number(8.0)");
  EXPECT_EQ(lookup_local(e, a), a_local);
  // b belongs to the caller, so it has no scoped name in this frame, yet the next check still
  // counts it as a user variable, found through the saved scopes.
  EXPECT_EQ(lookup_local(e, e.names.find("b")), kNoName);
  EXPECT_TRUE(is_user_variable(e, e.names.find("b")));
  EXPECT_FALSE(is_user_variable(e, e.names.intern("nothing_here")));
  // History references to a local read the history of its scoped name.
  // (The expression is parsed after the engine was built: its ids lie beyond the engine's node tables.)
  e.store.append_history(a_local, Value::number(77));
  // Different numbers under the scoped and the plain name show which history a[1] reads: 77 + 2 =
  // 79 inside the call, and 66 + 2 = 68 once the frame is gone.
  e.store.append_history(a, Value::number(66));
  ParseContext ctx;
  // Numbering continues after the program's own expressions, so the ids of the new expression
  // cannot coincide with ids already in use.
  ctx.next_expr_id = e.program.next_expr_id;
  auto ref = parse_expression(ctx, "a[1] + b");
  ASSERT_TRUE(ref.ok());
  EXPECT_EQ(text_of(*eval_expression(e, *ref)), "Number(79.0)");
  // Undoes enter_call. The scope has to be moved out of saved_scopes before its slot is popped;
  // after that the very same expression resolves a to the caller's name.
  e.frames.pop_back();
  e.store.variables = std::move(e.saved_scopes.back());
  e.saved_scopes.pop_back();
  EXPECT_EQ(text_of(*eval_expression(e, *ref)), "Number(68.0)");
}

TEST(NamesTest, VariablePaths) {
  EvalHarness h("0", HarnessOptions{5});
  Engine& e = h.engine();
  auto fields = Rc<FieldTable>::make();
  auto inner = Rc<FieldTable>::make();
  inner->set("z", Value::number(9));
  fields->set("x", Value::number(3));
  fields->set("in", new_object_value("Inner", inner));
  e.store.variables.set(e.names.intern("obj"), new_object_value("Outer", fields));
  // Looks up the first segment as the variable and passes the rest as field names. The empty check
  // protects segs[0]; with a single segment the pointer is one past the end and the count is 0, so
  // no field is read.
  auto path = [&](std::vector<std::string_view> segs) {
    if (segs.empty()) return std::string("absent");
    auto r = resolve_variable_path(e, e.names.find(segs[0]), segs.data() + 1, segs.size() - 1);
    return r ? text_of(*r) : std::string("absent");
  };
  EXPECT_EQ(path({}), "absent");
  EXPECT_EQ(path({"obj", "x"}), "Number(3.0)");
  EXPECT_EQ(path({"obj", "in", "z"}), "Number(9.0)");
  // A missing field is na when it ends the path, but a path that has to go on through it is
  // absent. A number has no fields either, so a.x is absent too.
  EXPECT_EQ(path({"obj", "missing"}), "Na");
  EXPECT_EQ(path({"obj", "missing", "z"}), "absent");
  EXPECT_EQ(path({"a"}), "Number(1.0)");
  EXPECT_EQ(path({"a", "x"}), "absent");
  EXPECT_EQ(path({"nowhere"}), "absent");
  // A field written through one copy is seen through every copy.
  Value copy = *e.store.variables.find(e.names.find("obj"));
  // The copy holds the same field table as the stored variable, so this write changes x from 3 to
  // 4 there as well.
  copy.object().fields->set("x", Value::number(4));
  EXPECT_EQ(path({"obj", "x"}), "Number(4.0)");
}

TEST(NamesTest, CommittedValuesAndSnapshots) {
  EvalHarness h("0", HarnessOptions{5});
  Engine& e = h.engine();
  NameId hist = e.names.intern("hist");
  e.store.append_history(hist, Value::number(1));
  // Emptying the values leaves the history entry itself in place. The value lookup must then
  // return null while the history lookup still finds the entry.
  e.store.histories[hist].values.clear();
  EXPECT_EQ(e.store.lookup_scoped_value(hist), nullptr);
  EXPECT_NE(e.store.series_history_of(hist), nullptr);
  e.store.append_history(hist, Value::number(2));
  EXPECT_EQ(text_of(*e.store.lookup_scoped_value(hist)), "Number(2.0)");
  // A kept value comes before the history: the lookup moves from 2 to 3 although the history still
  // ends in 2.
  e.store.kept_values.set(hist, Value::number(3));
  EXPECT_EQ(text_of(*e.store.lookup_scoped_value(hist)), "Number(3.0)");

  // An array kept only in a history is copied unless shared.
  NameId arr = e.names.intern("arr");
  e.store.append_history(arr, make_array_value({Value::number(1)}));
  Value copied = *scoped_value_snapshot(e, arr, false);
  Value shared = *scoped_value_snapshot(e, arr, true);
  // Grows the history's own array after both snapshots were taken. The unshared one stays at 1
  // element, and the shared one follows to 2.
  e.store.histories[arr].values.back().array().items.mutate().push_back(Value::number(2));
  EXPECT_EQ(copied.array().items.size(), 1u);
  EXPECT_EQ(shared.array().items.size(), 2u);
  // The bar's own cell among the kept containers is taken as it is: nothing else holds it.
  NameId cell = e.names.intern("cell");
  e.store.kept_containers.set(cell, make_array_value({Value::number(1)}));
  Value taken = *scoped_value_snapshot(e, cell, false);
  // Equal identities mean the very same array and not an equal copy, even though sharing was not
  // asked for.
  EXPECT_EQ(taken.payload_identity(), e.store.kept_containers.find(cell)->payload_identity());
  EXPECT_FALSE(scoped_value_snapshot(e, e.names.intern("nope"), true).has_value());

  // Scoped names are also searched in the saved scopes, where arrays are always shared.
  EXPECT_TRUE(is_scoped_name("__user_call_12_x"));
  // A scoped name needs the leading underscores, the number and a further part after it; the
  // prefix with a number alone is not enough.
  EXPECT_FALSE(is_scoped_name("__user_call_12"));
  EXPECT_FALSE(is_scoped_name("user_call_1_x"));
  NameId scoped = e.names.intern("__user_call_12_x");
  NameId unscoped = e.names.intern("__user_call_12");
  // The table answers the same for the names it interned.
  EXPECT_TRUE(e.names.is_scoped(scoped));
  EXPECT_FALSE(e.names.is_scoped(unscoped));
  EXPECT_FALSE(e.names.is_scoped(arr));
  VariableScope saved;
  saved.set(scoped, make_array_value({}));
  // Both names sit in the same saved scope, so only the form of the name can explain why the
  // scoped one is found and the other is not.
  saved.set(unscoped, Value::number(1));
  e.saved_scopes.push_back(std::move(saved));
  Value found = *scoped_value_snapshot(e, scoped, false);
  EXPECT_EQ(found.payload_identity(), e.saved_scopes.back().find(scoped)->payload_identity());
  EXPECT_FALSE(scoped_value_snapshot(e, unscoped, false).has_value());
}

TEST(NamesTest, DottedNamesFromStoredTables) {
  EvalHarness h("Side.buy", HarnessOptions{5});
  Engine& e = h.engine();
  EXPECT_EQ(h.eval(), "Na");
  // An enum member is stored under its whole dotted text as one name, so the same expression
  // changes from na to the string once this entry exists.
  e.enum_members.set(e.names.find("Side.buy"), Value::string("B"));
  EXPECT_EQ(h.eval(), "String(\"B\")");
  e.store.builtin_values.set(e.names.intern("strategy.equity"), Value::number(1000));
  e.store.builtin_values.set(e.names.intern("barstate.ishistory"), Value::boolean(true));
  e.store.builtin_values.set(e.names.intern("strategy.opentrades.capital_held"), Value::number(5));
  e.chart_bg_rgb = 0x102030;
  auto dotted = [&](std::vector<std::string> segs) { return text_of(resolve_dotted_name(e, segs)); };
  EXPECT_EQ(dotted({"strategy", "equity"}), "Number(1000.0)");
  EXPECT_EQ(dotted({"barstate", "ishistory"}), "Bool(true)");
  EXPECT_EQ(dotted({"strategy", "opentrades", "capital_held"}), "Number(5.0)");
  EXPECT_EQ(dotted({"chart", "bg_color"}), "Color(ColorValue { rgb: #102030, opacity: HexByte(255) })");
  EXPECT_EQ(dotted({"unknown", "name", "here"}), "Na");
  // A user object named like a namespace answers before the constant families.
  auto fields = Rc<FieldTable>::make();
  fields->set("circle", Value::number(1));
  e.store.variables.set(e.names.intern("shape"), new_object_value("S", fields));
  EXPECT_EQ(dotted({"shape", "circle"}), "Number(1.0)");
  // Once a variable named shape holds an object, a field it lacks gives na; the lookup does not go
  // on to a constant.
  EXPECT_EQ(dotted({"shape", "square"}), "Na");
  EXPECT_DOUBLE_EQ(syminfo_mintick(e), 0.01);
  // A stored number is returned unchanged, even a negative one; a stored value of another kind,
  // like the string below, gives 0.01.
  e.store.builtin_values.set(kNameSyminfoMintick, Value::number(-1));
  EXPECT_DOUBLE_EQ(syminfo_mintick(e), -1);
  e.store.builtin_values.set(kNameSyminfoMintick, Value::string("x"));
  EXPECT_DOUBLE_EQ(syminfo_mintick(e), 0.01);
}

TEST(NamesTest, BuiltinSeriesRefs) {
  // The expected text is the series code, a plus sign and the bars back. An offset a hair above 2
  // counts as 2, but one just below 2 is refused like 1.5. Negative and non-literal offsets are
  // refused, and 1e300 is capped at the largest 64-bit unsigned value.
  const std::pair<const char*, const char*> cases[] = {
      {"close", "3+0"},
      {"close[2]", "3+2"},
      {"close[2.0000000000001]", "3+2"},
      {"time_close", "9+0"},
      {"hl2[0]", "5+0"},
      {"close[-1]", "none"},
      {"close[1.5]", "none"},
      {"close[1.9999999999999]", "none"},
      {"close[n]", "none"},
      {"hlcc4", "none"},
      {"close[1][1]", "none"},
      {"ta.close", "none"},
      {"close[1e300]", "3+18446744073709551615"},
  };
  for (const auto& [text, expected] : cases) {
    ParseContext ctx;
    auto x = parse_expression(ctx, text);
    ASSERT_TRUE(x.ok()) << text;
    auto ref = builtin_series_ref(*x);
    std::string got =
        ref ? std::to_string(static_cast<int>(ref->code)) + "+" + std::to_string(ref->offset) : "none";
    EXPECT_EQ(got, expected) << text;
  }
}

TEST(NamesTest, NumericFastPath) {
  struct Case {
    const char* expression;
    const char* expected;
  };
  // "nothing" means that the fast path declines and leaves the expression to the general
  // evaluator, while an error is a final answer. With close 11 and high plus low 21, hlcc4 is (21
  // + 22) / 4 = 10.75, so the remainder by 10 is 0.75.
  const Case cases[] = {
      {"close * 2 + 1", "Number(23.0)"},
      {"-a", "Number(-1.0)"},
      {"hlcc4 % 10", "Number(0.75)"},
      {"a / b", "Number(0.5)"},
      {"undeclared + 1", "nothing"},
      {"nf + 1", "nothing"},
      {"s + 1", "error: failed to coerce string to number: invalid float literal"},
      {"f() + 1", "nothing"},
      {"not a", "nothing"},
      {"a == 1", "nothing"},
      {"bt * 2", "Number(2.0)"},
      {"-(undeclared)", "nothing"},
  };
  for (const Case& c : cases) {
    EvalHarness h(c.expression, HarnessOptions{5});
    EXPECT_EQ(numeric(eval_numeric_fast(h.engine(), h.expression())), c.expected) << c.expression;
    // Declining must have no side effects: if f had already run here, the general evaluation would
    // run it a second time.
    EXPECT_EQ(h.services().calls.count("f"), 0u);
  }
  // The second option changes how 1 / 2 is divided: 0 here, against 0.5 in the table above.
  EvalHarness div("a / b", HarnessOptions{5, true});
  EXPECT_EQ(numeric(eval_numeric_fast(div.engine(), div.expression())), "Number(0.0)");
  EXPECT_EQ(numeric(builtin_series_value(div.engine(), "ns")), "nothing");
  EXPECT_EQ(numeric(builtin_series_value(div.engine(), "ohlc4")), "Number(10.5)");
}

TEST(NamesTest, Shadowing) {
  EvalHarness h("0", HarnessOptions{5});
  Engine& e = h.engine();
  EXPECT_TRUE(is_unshadowed_builtin_name(e, "close", {}, {}));
  EXPECT_FALSE(is_unshadowed_builtin_name(e, "close", {"close"}, {}));
  EXPECT_FALSE(is_unshadowed_builtin_name(e, "close", {}, {"x", "close"}));
  enter_call(e, 7);
  // Registering the local is enough to shadow the built-in, although it has no value; open, which
  // has no local, stays unshadowed.
  add_local(e, "close");
  EXPECT_FALSE(is_unshadowed_builtin_name(e, "close", {}, {}));
  EXPECT_TRUE(is_unshadowed_builtin_name(e, "open", {}, {}));
}

TEST(NamesTest, DeclaredNamesAreNumberedWhenTheEngineIsBuilt) {
  auto program = parse_script(
      "//@version=5\nindicator(\"n\")\ntype Bar\n    float v\nenum Side\n    buy\nf(p) => p\n[q, _] = [1, "
      "2]\n"
      "y = 1\nfor i = 0 to 1\n    y := y + i\n");
  ASSERT_TRUE(program.ok()) << program.error().to_string();
  testing::TestServices services;
  Engine e(std::move(*program), DivisionAnalysis{}, services);
  // Uses find and not intern, because intern would add a missing name and the check could not
  // fail.
  for (const char* name : {"y", "q", "i", "f", "p", "Side.buy", "Bar"})
    EXPECT_NE(e.names.find(name), kNoName) << name;
  // The indicator line is not among the statements, so index 4 is y = 1, after the type, the enum,
  // the function and the tuple. Its target name is stored under the id of the assigned expression.
  const auto& y = e.program.statements[4].as<Assign>();
  EXPECT_EQ(e.nodes.assign_targets[y.value.id], e.names.find("y"));
  // A declared type shadows a built-in name.
  EXPECT_FALSE(is_unshadowed_builtin_name(e, "Bar", {}, {}));
  EXPECT_TRUE(is_unshadowed_builtin_name(e, "close", {}, {}));
}

}  // namespace
}  // namespace duru
