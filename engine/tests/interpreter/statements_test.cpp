// Statements, declarations, tuple declarations and loops, as small scripts with the values of named
// variables after each bar, and refusals with their messages.
#include <gtest/gtest.h>

#include "interpreter/bar_driver.hpp"
#include "interpreter/declarations.hpp"
#include "interpreter/statement_executor.hpp"
#include "script_run.hpp"

namespace duru {
namespace {

using testing::run_bars;
using testing::ScriptRun;

struct Case {
  const char* script;
  int bars;
  std::vector<std::string> names;
  const char* expected;
  unsigned version = 5;
};

void run_table(const std::vector<Case>& cases) {
  for (const Case& c : cases)
    EXPECT_EQ(run_bars(c.script, c.bars, c.names, c.version), c.expected) << c.script;
}

TEST(StatementsTest, DeclarationsAndPersistence) {
  run_table({
      {"var c = 0\nc := c + 1\n", 3, {"c"}, "c=1.0 | c=2.0 | c=3.0"},
      {"varip c = 0\nc := c + 1\n", 3, {"c"}, "c=1.0 | c=2.0 | c=3.0"},
      {"c = 0\nc := c + 1\n", 2, {"c"}, "c=1.0 | c=1.0"},
      // The initialiser of a var runs on the first bar only; a plain declaration runs every bar.
      {"x = seq()\nvar y = seq()\n", 3, {"x", "y"}, "x=1.0 y=2.0 | x=3.0 y=2.0 | x=4.0 y=2.0"},
      // A var first reached on a later bar evaluates its initialiser there.
      {"if close >= 12\n    var f = close\n", 4, {"f"}, "f=- | f=- | f=12.0 | f=12.0"},
      // A second execution within the bar keeps the value.
      {"for i = 0 to 2\n    var k = seq()\n    k := k + 10\n", 2, {"k"}, "k=31.0 | k=61.0"},
      {"y := 5\n", 1, {"y"}, "y=5.0"},
      {"int z = 1.5\n", 1, {"z"}, "z=1.5"},
      {"p = point(1)\np.x := 5\np.y := 2\n", 1, {"p"}, "p=Point{x=5.0, y=2.0}"},
      {"p = point(point(1))\np.x.x := 3\n", 1, {"p"}, "p=Point{x=Point{x=3.0}}"},
      // Every copy of an object sees a field written through another.
      {"p = point(1)\nq = p\nq.x := 7\n", 1, {"p"}, "p=Point{x=7.0}"},
  });
}

TEST(StatementsTest, AssignmentRefusals) {
  run_table({
      {"x = void()\n", 1, {"x"}, "error: cannot use void as a value"},
      {"x = pair(1, void())\n", 1, {"x"}, "error: cannot use void as a value"},
      {"q = na\nq.x := 1\n", 1, {}, "error: assignment target is not an object path"},
      {"n = 1\nn.x := 1\n", 1, {}, "error: assignment target is not an object path"},
      {"p = point(1)\np.z.x := 1\n", 1, {}, "error: unknown object field: z"},
      {"p = point(1)\np.x.y := 1\n", 1, {}, "error: assignment target is not an object path"},
      {"x = 1\nx := fail()\n", 1, {}, "error: boom"},
  });
}

TEST(StatementsTest, DeclaredTypes) {
  ScriptRun run("int z = 1.5\nf = 2.5\nw = na\n[a, b] = [1, \"s\"]\nfloat g = na\ns = \"x\"\ns := 1\n");
  ASSERT_EQ(run.run_bar(), "");
  Engine& e = run.engine();
  auto type = [&](const char* name) {
    const std::string* t = e.variable_type(e.names.find(name));
    return t ? *t : std::string("-");
  };
  EXPECT_EQ(type("z"), "int");
  EXPECT_EQ(type("f"), "float");
  EXPECT_EQ(type("w"), "-");
  EXPECT_EQ(type("a"), "int");
  EXPECT_EQ(type("b"), "string");
  EXPECT_EQ(type("g"), "float");
  EXPECT_EQ(type("s"), "string");  // a reassignment records no type
}

TEST(StatementsTest, UnknownTypeRemovesRecordedType) {
  // The same variable declared again where the value has no type loses its recorded type.
  ScriptRun run("x = 1\nx = na\n");
  ASSERT_EQ(run.run_bar(), "");
  EXPECT_EQ(run.engine().variable_type(run.engine().names.find("x")), nullptr);
}

TEST(StatementsTest, TopLevelAssignmentsOnLaterBars) {
  // A plain assignment at the top level runs its first time the general way and on later bars from what
  // that run settled; both must give the same values, refusals and messages.
  run_table({
      {"x = close\nx := x * 2\n", 3, {"x"}, "x=20.0 | x=22.0 | x=24.0"},
      {"s = close >= 11 ? \"a\" : \"b\"\nt = s\n", 3, {"s", "t"}, "s=\"b\" t=\"b\" | s=\"a\" t=\"a\" | s=\"a\" t=\"a\""},
      // First reached on a later bar: settled there, not before.
      {"if close >= 11\n    y = close\n    y := y + 1\n", 3, {"y"}, "y=- | y=12.0 | y=13.0"},
      {"x = 1\nx := close >= 11 ? fail() : 2\n", 3, {"x"}, "x=2.0 | error: boom"},
      {"x = close >= 11 ? void() : 1\n", 3, {"x"}, "x=1.0 | error: cannot use void as a value"},
      // Declarations that keep their value, field paths and tuples are never settled.
      {"var c = 0\nc := c + close\n", 3, {"c"}, "c=10.0 | c=21.0 | c=33.0"},
      {"p = point(1)\np.x := close\n", 2, {"p"}, "p=Point{x=10.0} | p=Point{x=11.0}"},
  });
}

TEST(StatementsTest, TypesOfTwoSitesOfOneNameAlternate) {
  // Each bar's declaration records its own site's type, also once both sites are settled.
  ScriptRun run("if close % 2 == 0\n    x = 1\nelse\n    x = \"a\"\n");
  std::string types;
  for (int bar = 0; bar < 4; ++bar) {
    ASSERT_EQ(run.run_bar(), "");
    const std::string* t = run.engine().variable_type(run.engine().names.find("x"));
    types += (t ? *t : std::string("-")) + " ";
  }
  EXPECT_EQ(types, "int string int string ");
  // A tuple declaration that gives the name another type on some bars: the declaration after it records
  // its own again on those bars.
  ScriptRun tuple("if close % 2 == 0\n    [x, y] = [\"a\", 1]\nx = 1\n");
  types.clear();
  for (int bar = 0; bar < 4; ++bar) {
    ASSERT_EQ(tuple.run_bar(), "");
    const std::string* t = tuple.engine().variable_type(tuple.engine().names.find("x"));
    types += (t ? *t : std::string("-")) + " ";
  }
  EXPECT_EQ(types, "int int int int ");
}

TEST(StatementsTest, TheScriptListRunsAsItsStatementsDoOneByOne) {
  // The bar driver runs the script's statements as one list; run one exec_statement at a time they must
  // leave the same values, types, refusals and messages, bar by bar.
  struct ListCase {
    const char* script;
    std::vector<std::string> names;
  };
  const std::vector<ListCase> cases = {
      {"fast = close * 2\nslow = fast + 1\nslow := slow * 2\n", {"fast", "slow"}},
      // First reached on a later bar, in a branch and then at the top.
      {"if close >= 11\n    y = close\n    y := y + 1\nz = y\n", {"y", "z"}},
      {"x = 1\nx := close >= 11 ? fail() : 2\nw = 3\n", {"x", "w"}},
      {"x = close >= 12 ? void() : 1\n", {"x"}},
      {"x = close >= 12 ? pair(1, void()) : 1\n", {"x"}},
      {"var c = 0\nvarip d = 0\nc := c + close\nd := d + 1\n", {"c", "d"}},
      {"p = point(1)\np.x := close\n", {"p"}},
      {"if close % 2 == 0\n    x = 1\nelse\n    x = \"a\"\ny = x\n", {"x", "y"}},
      {"x = close % 2 == 0 ? 1 : 2\nx = \"a\"\n", {"x"}},
      {"s = 0\nfor i = 0 to 2\n    t = i * close\n    s := s + t\n", {"s", "t"}},
      {"int z = close\nfloat g = na\n[a, b] = pair(close, \"s\")\n", {"z", "g", "a", "b"}},
      // Conditions that are no bool, and one that fails on a later bar.
      {"x = 0\nif close >= 11 ? na : true\n    x := 1\nif \"\"\n    x := 2\nif close >= 12 ? fail() : false\n    x := 3\n",
       {"x"}},
      {"x = 0\nif true\n    x := close >= 11 ? fail() : 1\n", {"x"}},
  };
  for (const ListCase& c : cases) {
    ScriptRun one(c.script);
    ScriptRun list(c.script);
    list.run_as_script_list();
    auto types = [&](ScriptRun& run) {
      std::string out;
      for (const std::string& name : c.names) {
        const std::string* t = run.engine().variable_type(run.engine().names.find(name));
        out += (t ? *t : std::string("-")) + " ";
      }
      return out;
    };
    for (int bar = 0; bar < 4; ++bar) {
      const std::string expected = one.run_bar();
      ASSERT_EQ(list.run_bar(), expected) << c.script << "bar " << bar;
      if (!expected.empty()) break;
      EXPECT_EQ(list.vars(c.names), one.vars(c.names)) << c.script << "bar " << bar;
      EXPECT_EQ(types(list), types(one)) << c.script << "bar " << bar;
    }
  }
}

TEST(StatementsTest, TupleDeclarations) {
  run_table({
      {"[a, b] = pair(1, 2)\n", 1, {"a", "b"}, "a=1.0 b=2.0"},
      {"[a, b, c] = pair(1, 2)\n", 1, {"a", "b", "c"}, "a=1.0 b=2.0 c=na"},
      {"[a] = pair(1, 2)\n", 1, {"a"}, "a=1.0"},
      {"[_, b] = pair(1, 2)\n", 1, {"_", "b"}, "_=- b=2.0"},
      {"[a, b] = seq()\n", 1, {"a", "b"}, "a=1.0 b=na"},
      {"[a, b] = pair(1, void())\n", 1, {"a"}, "error: cannot use void as a value"},
      {"[a, b] = pair(fail(), 1)\n", 1, {"a"}, "error: boom"},
      // A persistent tuple declaration evaluates its value on the first bar only.
      {"var [a, b] = pair(seq(), seq())\n", 3, {"a", "b"}, "a=1.0 b=2.0 | a=1.0 b=2.0 | a=1.0 b=2.0"},
      {"[a, b] = pair(seq(), seq())\n", 2, {"a", "b"}, "a=1.0 b=2.0 | a=3.0 b=4.0"},
  });
}

TEST(StatementsTest, IfStatementsAndEnums) {
  run_table({
      // A bool condition is read as it is; the other kinds through to_bool, and a failed one passes its error.
      {"x = 0\nif 2 > 1\n    x := 1\nelse\n    x := 2\n", 1, {"x"}, "x=1.0"},
      {"x = 0\nif 1 > 2\n    x := 1\nelse\n    x := 2\n", 1, {"x"}, "x=2.0"},
      {"x = 0\nif 3\n    x := 1\nelse\n    x := 2\n", 1, {"x"}, "x=1.0"},
      {"x = 0\nif 0\n    x := 1\nelse\n    x := 2\n", 1, {"x"}, "x=2.0"},
      {"x = 0\nif fail()\n    x := 1\n", 1, {"x"}, "error: boom"},
      {"x = 0\nif na\n    x := 1\nelse\n    x := 2\n", 1, {"x"}, "x=2.0"},
      {"x = 0\nif \"a\"\n    x := 1\n", 1, {"x"}, "x=1.0"},
      {"x = 0\nif \"\"\n    x := 1\n", 1, {"x"}, "x=0.0"},
      {"x = 0\nif arr(1)\n    x := 1\n", 1, {"x"}, "error: cannot coerce array to bool"},
      {"x = 0\nif true\n    x := fail()\n    x := 2\n", 1, {"x"}, "error: boom"},
      // A declaration in a branch is an ordinary variable of the scope.
      {"if true\n    y = 3\n", 1, {"y"}, "y=3.0"},
  });
  ScriptRun run(
      "enum Side\n    buy = seq()\n    sell\nenum Bad\n    one = 1\n    two = fail()\n    three = 3\n");
  EXPECT_EQ(run.run_bar(), "error: boom");
  Engine& e = run.engine();
  auto member = [&](const char* key) -> std::string {
    const Value* v = e.enum_members.find(e.names.find(key));
    return v ? testing::short_text(*v) : "-";
  };
  EXPECT_EQ(member("Side.buy"), "1.0");
  EXPECT_EQ(member("Side.sell"), "\"sell\"");
  EXPECT_EQ(member("Bad.one"), "1.0");
  EXPECT_EQ(member("Bad.three"), "-");
  // Members are evaluated again on every execution.
  EXPECT_EQ(run.run_bar(), "error: boom");
  EXPECT_EQ(member("Side.buy"), "2.0");
}

TEST(StatementsTest, BlockValues) {
  run_table({
      // The value of a list is that of its last statement that left one.
      {"x = if true\n    a = 1\n    a + 1\nelse\n    3\n", 1, {"x"}, "x=2.0"},
      {"x = if true\n    a = 1\n    y = a + 5\n", 1, {"x"}, "x=6.0"},
      {"x = if true\n    7\n    if false\n        8\n", 1, {"x"}, "x=7.0"},
      {"x = if true\n    7\n    if true\n        a = 1\n        b = 9\n", 1, {"x"}, "x=9.0"},
      {"x = if true\n    p = point(1)\n    p.x := 4\n", 1, {"x"}, "x=4.0"},
      {"x = if true\n    [a, b] = pair(1, 2)\n", 1, {"x"}, "x=2.0"},
      {"x = if true\n    [a, _] = pair(1, 2)\n", 1, {"x"}, "x=1.0"},
      {"x = if true\n    5\n    enum E\n        a = 1\n", 1, {"x"}, "x=5.0"},
  });
}

// A call frame set up by hand, the way a user-function call sets one up: the caller's scope set aside, an
// empty scope for the callee and the frame's scoped names.
struct ManualFrame {
  ManualFrame(Engine& e, std::uint32_t frame_id) : e_(e) {
    e.frames.push_back(CallFrame{&scope_record(e, frame_id), frame_id, 0});
    e.saved_scopes.push_back(std::move(e.store.variables));
    e.store.variables = VariableScope();
  }
  ~ManualFrame() {
    e_.store.variables = std::move(e_.saved_scopes.back());
    e_.saved_scopes.pop_back();
    e_.frames.pop_back();
  }
  Engine& e_;
};

TEST(StatementsTest, InsideACallWritesTheCallsLocals) {
  ScriptRun run("x = 1\nf() =>\n    x := 5\n    y = 6\n    [a, b] = pair(7, 8)\n");
  ASSERT_EQ(run.run_bar(), "");
  Engine& e = run.engine();
  const auto& body = e.program.statements[1].as<FunctionDecl>().body;
  OptValue last;
  {
    ManualFrame frame(e, 900);
    for (const Statement& s : body) {
      auto r = exec_block_value(e, s);
      ASSERT_TRUE(r.ok()) << r.error().to_string();
      if (r->has_value()) last = *r;
    }
    auto local = [&](const char* name) -> std::string {
      const Value* v = e.store.variables.find(e.names.find(std::string("__user_call_900_") + name));
      return v ? testing::short_text(*v) : "-";
    };
    EXPECT_EQ(local("x"), "5.0");
    EXPECT_EQ(local("y"), "6.0");
    EXPECT_EQ(local("b"), "8.0");
    EXPECT_EQ(e.store.variables.find(e.names.find("x")), nullptr);
  }
  // The script's x is untouched; the tuple declaration as last statement gives its last element, read in
  // the function's own scope.
  EXPECT_EQ(run.vars({"x"}), "x=1.0");
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(testing::short_text(*last), "8.0");
}

TEST(StatementsTest, AListRunInsideACallWritesTheCallsLocals) {
  // Assignments settle at the top level; a statement list run while a call is active writes the call's
  // locals all the same.
  ScriptRun run("x = seq()\n");
  run.run_as_script_list();
  ASSERT_EQ(run.run_bar(), "");
  ASSERT_EQ(run.run_bar(), "");
  Engine& e = run.engine();
  {
    ManualFrame frame(e, 902);
    ASSERT_TRUE(run_script_statements(e, e.program.statements).ok());
    const Value* local = e.store.variables.find(e.names.find("__user_call_902_x"));
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(testing::short_text(*local), "3.0");
  }
  EXPECT_EQ(run.vars({"x"}), "x=2.0");
}

TEST(StatementsTest, VarLocalsAreRecordedUnderScopedNames) {
  ScriptRun run(
      "f() =>\n    var c = 0\n    varip d = 0\n    [p, q] = pair(1, 2)\n    var [r, s] = pair(1, 2)\n");
  Engine& e = run.engine();
  const auto& body = e.program.statements[0].as<FunctionDecl>().body;
  {
    ManualFrame frame(e, 901);
    for (const Statement& s : body) ASSERT_TRUE(exec_statement(e, s).ok());
  }
  auto flags = [&](const char* name) {
    NameId n = e.names.find(std::string("__user_call_901_") + name);
    return std::string(e.is_var_name(n) ? "var" : "") + (e.is_varip_name(n) ? "ip" : "");
  };
  EXPECT_EQ(flags("c"), "var");
  EXPECT_EQ(flags("d"), "varip");
  EXPECT_EQ(flags("p"), "");
  EXPECT_EQ(flags("r"), "var");

  // At top level only varip is recorded.
  ScriptRun top("var c = 0\nvarip d = 0\nvarip [p, q] = pair(1, 2)\n");
  ASSERT_EQ(top.run_bar(), "");
  Engine& t = top.engine();
  auto top_flags = [&](const char* name) {
    NameId n = t.names.find(name);
    return std::string(t.is_var_name(n) ? "var" : "") + (t.is_varip_name(n) ? "ip" : "");
  };
  EXPECT_EQ(top_flags("c"), "");
  EXPECT_EQ(top_flags("d"), "ip");
  EXPECT_EQ(top_flags("q"), "ip");
}

}  // namespace
}  // namespace duru
