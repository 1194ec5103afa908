// Choosing among overloads by argument types and written qualifiers, the single-declaration shortcut,
// parameter types of a bound call and the written call context.
#include "interpreter/overload_selection.hpp"

#include <gtest/gtest.h>

#include "interpreter/statement_executor.hpp"
#include "interpreter/static_typing.hpp"
#include "interpreter/typed_call_binding.hpp"
#include "script_run.hpp"

namespace duru {
namespace {

using testing::ScriptRun;

// The call that is the value of the script's last statement.
const Call& last_call(Engine& e) {
  return e.program.statements.back().as<Assign>().value.as<Call>();
}

// Which overload of the called name a call picks: its position among the declarations of the name (1 for
// the first), "none", or "error: " and the message.
std::string chosen(const std::string& body) {
  ScriptRun run(body);
  if (!run.parsed()) return "parse error";
  Engine& e = run.engine();
  const auto& statements = e.program.statements;
  for (std::size_t i = 0; i + 1 < statements.size(); ++i) EXPECT_TRUE(exec_statement(e, statements[i]).ok());
  const Call& call = last_call(e);
  std::optional<TypeName> receiver;
  std::string name;
  if (const auto* m = call.callee->get_if<Member>()) {
    name = m->name;
    receiver = TypeName(infer_type_fresh(e, *m->object));
  } else if (const auto* p = call.callee->get_if<Path>()) {
    // z.m(...) with a variable z: a method call on z.
    name = p->segments.back();
    const std::string* type = e.variable_type(e.names.find(p->segments[0]));
    receiver = type ? TypeName(*type) : TypeName();
  } else {
    name = *expression_name_text(*call.callee);
  }
  auto r = resolve_user_function(e, name, call.args, receiver);
  if (!r) return "error: " + r.error().to_string();
  if (!*r) return "none";
  const auto& overloads = e.user_function_table.find(name)->second;
  for (std::size_t i = 0; i < overloads.size(); ++i)
    if (overloads[i] == *r) return std::to_string(i + 1);
  return "?";
}

TEST(OverloadSelectionTest, TypesDecide) {
  const char* by_type = "f(float x) => 1\nf(int x) => 2\n";
  const char* untyped = "f(x) => 1\nf(float x) => 2\n";
  struct Case {
    std::string body;
    const char* expected;
  } cases[] = {
      {std::string(by_type) + "y = f(1)", "2"},
      {std::string(by_type) + "y = f(1.5)", "1"},
      {std::string(by_type) + "y = f(na)",
       "error: ambiguous overload of f: argument types are not uniquely resolved"},
      {std::string(by_type) + "y = f(\"s\")", "none"},
      {std::string(by_type) + "y = f(x = 1)", "2"},
      {std::string(untyped) + "y = f(2)", "2"},
      {std::string(untyped) + "y = f(\"s\")", "1"},
      // Candidates whose binding fails drop out.
      {"f(a) => 1\nf(a, b) => 2\ny = f(1, 2)", "2"},
      {"f(float a) => 1\nf(a, b) => 2\ny = f(1, 2)", "2"},
      // A single plain untyped declaration: binding alone decides.
      {"g(a) => 1\ny = g(1)", "1"},
      {"g(a) => 1\ny = g(1, 2)", "none"},
      {"y = h(1)", "none"},
      // A method call considers methods only; a plain call may run a method.
      {"m(float a, int b) => 1\nmethod m(float this, int b) => 2\nz = 1.5\ny = z.m(2)", "2"},
      {"method m(float this, int b) => 1\ny = m(1.5, 2)", "1"},
      {"method m(float this) => 1\nm(string this) => 2\nz = \"s\"\ny = z.m()", "none"},
      {"method m(float this) => 1\nm(string this) => 2\ny = \"s\".m()", "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(chosen(c.body), c.expected) << c.body;
}

TEST(OverloadSelectionTest, QualifiersDecideBetweenEqualTypes) {
  const char* decls = "f(simple float x) => 1\nf(series float x) => 2\n";
  // close is series: only the series overload takes it. A literal is const: both take it, the simple one
  // at the lower cost.
  EXPECT_EQ(chosen(std::string(decls) + "y = f(close)"), "2");
  EXPECT_EQ(chosen(std::string(decls) + "y = f(1.5)"), "1");
  // A series argument never reaches a const parameter.
  EXPECT_EQ(chosen("f(const float x) => 1\nf(int x, int y = 0) => 2\ny = f(close)"), "none");
}

TEST(OverloadSelectionTest, ParameterTypesOfABoundCall) {
  ScriptRun run("h(float a, b, c = \"s\", d) => 1\ny = h(1, 2, d = na)");
  Engine& e = run.engine();
  const Call& call = last_call(e);
  const FunctionDecl& decl = *e.user_function_table.find("h")->second[0];
  auto binding = bind_call_arguments(decl, call.args, false);
  ASSERT_TRUE(binding.ok());
  auto types = bind_method_call(e, decl, call.args, std::nullopt, *binding);
  ASSERT_EQ(types.size(), 4u);
  EXPECT_EQ(types[0], "float");
  EXPECT_EQ(types[1], "int");
  EXPECT_EQ(types[2], "string");
  EXPECT_EQ(types[3], std::nullopt);
}

TEST(OverloadSelectionTest, WrittenCallContext) {
  ScriptRun run("y = 1");
  Engine& e = run.engine();
  auto context = [&]() -> std::string {
    auto r = current_written_call_context(e);
    if (!r) return "error: " + r.error().to_string();
    return written_call_context_text(*r);
  };
  EXPECT_EQ(context(), "[]");
  CallFrame outer;
  outer.node_id = 10;
  CallFrame inner;
  inner.node_id = 20;
  e.frames = {outer, inner};
  e.written_context_entries = {{0, 5}, {1, 15}, {2, 25}};
  EXPECT_EQ(context(), "[5, 10, 15, 20, 25]");
  e.written_context_entries = {{1, 15}, {0, 5}};
  EXPECT_EQ(context(),
            "error: Duru qualifier requested written context is outside its active ordinary caller");
  e.frames.clear();
  e.written_context_entries = {{1, 15}};
  EXPECT_EQ(context(),
            "error: Duru qualifier requested written context is outside its active ordinary caller");
}

}  // namespace
}  // namespace duru
