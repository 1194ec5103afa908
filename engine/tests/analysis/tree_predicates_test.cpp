// The syntax-tree predicates, asked of expressions and of the statements around them.
#include "analysis/tree_predicates.hpp"

#include <gtest/gtest.h>

#include "analysis/program_walkers.hpp"
#include "analysis/call_binding.hpp"

#include "test_scripts.hpp"

namespace duru {
namespace {

Expression parse(const std::string& text) { return testing::parse_test_expression(text); }

Statement expr_stmt(const std::string& text) {
  return Statement{ExprStmt{parse(text)}};
}

// A function declaration f(x) whose body is one expression statement.
Statement function_with_body(const std::string& body_text) {
  FunctionDecl f;
  f.name = "f";
  // The last of the three empty fields is the parameter's default value, so x has none.
  f.parameters.push_back(Parameter{"x", std::nullopt, std::nullopt, std::nullopt});
  f.body.push_back(expr_stmt(body_text));
  return Statement{std::move(f)};
}

// Only one level is returned: -f(1).b yields just the Member, not the call inside it. A call gives
// its callee first and then the argument values, without their names, and a dotted name such as
// ta.sma is a single node with no children.
TEST(SubexpressionTest, DirectChildrenInOrder) {
  struct Case {
    const char* text;
    std::vector<std::string> children;
  };
  const Case cases[] = {
      {"f(x, y = 2)", {"Identifier", "Identifier", "Number"}},
      {"a[1]", {"Identifier", "Number"}},
      {"ta.sma", {}},
      {"c ? 1 : \"s\"", {"Identifier", "Number", "String"}},
      {"-f(1).b", {"Member"}},
      {"[1, na]", {"Number", "Na"}},
      {"1 - x", {"Number", "Identifier"}},
  };
  // Indexed by the numeric value of kind(), so the order must match the order of the node kinds. A
  // kind inserted in the middle would shift the names after it.
  const char* kinds[] = {"Number", "String", "Bool",   "Na",    "Tuple", "Block",       "Identifier",
                         "Path",   "Call",   "Member", "Index", "Unary", "Conditional", "Binary"};
  for (const Case& c : cases) {
    Expression e = parse(c.text);
    std::vector<std::string> got;
    for (const Expression* sub : collect_subexpressions(e))
      got.push_back(kinds[static_cast<int>(sub->kind())]);
    EXPECT_EQ(got, c.children) << c.text;
  }
}

// Every row is put to both predicates, so a row that is true for one also shows that the other
// stays false. Both search the whole tree, as in f(g(syminfo.tickerid)). The mutator test looks at
// the last part of the callee name, whether written array.push, a.push or plain push, and needs it
// whole, so a.pushes does not match.
TEST(TreePredicatesTest, SymbolOrTimeframeAndCollectionMutators) {
  struct Case {
    const char* text;
    bool symbol_or_timeframe;
    bool mutator;
  };
  const Case cases[] = {
      {"syminfo.mintick * 2", true, false},
      {"timeframe.period", true, false},
      {"timeframe.in_seconds()", true, false},
      {"my_syminfo.x + color.red", false, false},
      {"timeframe", false, false},
      {"f(g(syminfo.tickerid))", true, false},
      {"array.push(a, x)", false, true},
      {"a.push(x)", false, true},
      {"push(x)", false, true},
      {"m.unshift(x) + 1", false, true},
      {"x > 0 ? array.get(a, 0) : array.size(a)", false, false},
      {"a.get(0).push(1)", false, false},  // a member callee has no name text; the walk goes on inside it
      {"a.pushes(1)", false, false},
      {"f(array.sort(a))", false, true},
  };
  for (const Case& c : cases) {
    Expression e = parse(c.text);
    EXPECT_EQ(expr_references_symbol_or_timeframe(e), c.symbol_or_timeframe) << c.text;
    EXPECT_EQ(expr_calls_collection_mutator(e), c.mutator) << c.text;
  }
}

TEST(TreePredicatesTest, StatementTwinsSearchFunctionBodiesButNotTypesOrEnums) {
  EXPECT_TRUE(stmt_references_symbol_or_timeframe(function_with_body("syminfo.mintick")));
  EXPECT_TRUE(stmt_calls_collection_mutator(function_with_body("a.push(x)")));
  EXPECT_FALSE(stmt_calls_collection_mutator(function_with_body("array.get(a, 0)")));

  FunctionDecl with_default;
  with_default.name = "g";
  with_default.parameters.push_back(
      Parameter{"p", std::nullopt, std::nullopt, parse("timeframe.multiplier")});
  // The function body is empty, so the answer can come only from the parameter's default value.
  EXPECT_TRUE(stmt_references_symbol_or_timeframe(Statement{with_default}));

  TypeDecl type;
  type.name = "T";
  // The field default does mention syminfo, and the enum member below does call array.push; both
  // must still be false, because the statement search does not enter these declarations.
  type.fields.push_back(TypeField{"f", std::string("float"), parse("syminfo.mintick"), false});
  EXPECT_FALSE(stmt_references_symbol_or_timeframe(Statement{type}));
  EnumDecl enumeration;
  enumeration.name = "E";
  enumeration.members.push_back(EnumMember{"a", parse("array.push(q, 1)")});
  EXPECT_FALSE(stmt_calls_collection_mutator(Statement{enumeration}));
}

// Answers from two public sets that the test fills, so a name can be put in one scope and be
// absent from the other.
class FakeEngineLocals : public EngineLocals {
 public:
  NameSet frame;
  NameSet requested;
  bool is_frame_local(std::string_view name) const override { return frame.count(name) != 0; }
  bool is_requested_call_local(std::string_view name) const override { return requested.count(name) != 0; }
};

// Each source of a yes has its own name: x is in the passed set, f in the frame and r in the
// requested scope. Any call is enough by itself, as math.abs(1) shows. In a dotted name only the
// first part counts, so x.y is true and y.x false.
TEST(TreePredicatesTest, LocalOrCallLooksInTheGivenSetTheFrameAndRequestedScopes) {
  FakeEngineLocals engine;
  engine.frame.insert("f");
  engine.requested.insert("r");
  const NameSet locals = {"x"};
  struct Case {
    const char* text;
    bool expected;
  };
  const Case cases[] = {
      {"math.abs(1)", true}, {"1 + 2", false}, {"x", true},      {"x.y", true},     {"y.x", false},
      {"f * 2", true},       {"-r", true},     {"close", false}, {"[1, q]", false}, {"a[x]", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(expr_references_local_or_call(parse(c.text), locals, engine), c.expected) << c.text;
  }
  // The passed set is empty and the body names neither f nor r, so the call alone makes this true.
  EXPECT_TRUE(stmt_references_local_or_call(function_with_body("na(1)"), {}, engine));
  EXPECT_FALSE(stmt_references_local_or_call(function_with_body("close"), {}, engine));
}

// A dependency test that answers yes for identifiers it is told are globals, unless shadowed by a local,
// and records the depths and local sets it was asked with.
class FakeScriptGlobals : public ScriptGlobalsTest {
 public:
  NameSet globals;
  bool mode_flag = false;
  // Mutable because the interface methods that record into these two lists are const.
  mutable std::vector<unsigned> depths;
  mutable std::vector<NameSet> body_locals;

  bool mode() const override { return mode_flag; }
  // Judges only the node it is handed and never looks at its children. A true answer for a nested
  // identifier therefore proves that the tree walk under test reached that node.
  bool expr_references_script_globals(const Expression& e, const NameSet& locals,
                                      unsigned depth) const override {
    depths.push_back(depth);
    const auto* id = e.get_if<Identifier>();
    return id && globals.count(id->name) != 0 && locals.count(id->name) == 0;
  }
  // Hands each statement back to the walk under test with this object as the dependency test, so
  // the two call each other until the tree is used up. The first dependent statement ends the
  // loop, and later ones are not asked.
  bool stmts_reference_script_globals(const std::vector<Statement>& statements, const NameSet& locals,
                                      unsigned depth) const override {
    body_locals.push_back(locals);
    for (const Statement& s : statements) {
      if (stmt_tree_references_script_globals(*this, locals, depth, s)) return true;
    }
    return false;
  }
};

FunctionDecl user_function(const std::string& name, const std::vector<std::string>& parameters,
                           const std::string& body, const std::string& default_of_last = "") {
  FunctionDecl f;
  f.name = name;
  for (const std::string& p : parameters)
    f.parameters.push_back(Parameter{p, std::nullopt, std::nullopt, std::nullopt});
  // An empty string means no default. When one is given, parameters must not be empty, since
  // back() on an empty vector is undefined.
  if (!default_of_last.empty()) f.parameters.back().default_value = parse(default_of_last);
  f.body.push_back(expr_stmt(body));
  return f;
}

// Only the arguments are kept, so the callee name in the text has no effect: the declaration to
// bind against is passed separately by each test. They are returned by value and outlive the
// parsed call.
std::vector<CallArg> arguments_of(const std::string& call) {
  return parse(call).as<Call>().args;
}

TEST(ScriptGlobalsWalkTest, EveryNodeIsAskedAtTheRaisedDepth) {
  FakeScriptGlobals test;
  test.globals = {"g"};
  EXPECT_TRUE(expr_tree_references_script_globals(test, {}, 3, parse("1 + f(2, -g)")));
  // Without this check the loop below would pass on an empty list, having compared nothing.
  EXPECT_FALSE(test.depths.empty());
  // Starting from depth 3, each node is asked at 4, including the g nested inside the call and the
  // minus sign, so depth does not grow with nesting inside one expression.
  for (unsigned d : test.depths) EXPECT_EQ(d, 4u);
  EXPECT_FALSE(expr_tree_references_script_globals(test, {"g"}, 0, parse("1 + f(2, -g)")));
  EXPECT_TRUE(stmt_tree_references_script_globals(test, {}, 0, function_with_body("g")));
  // Named variables, because the list passed below holds pointers to them.
  const Expression one = parse("1");
  const Expression global = parse("g");
  EXPECT_TRUE(any_references_script_globals(test, {}, 0, {&one, &global}));
  EXPECT_FALSE(any_references_script_globals(test, {}, 0, {&one}));
}

TEST(ScriptGlobalsWalkTest, UserCallsBindFallBackOnDefaultsAndSeeParametersAsLocals) {
  FakeScriptGlobals test;
  // The name a is also a global, so a * 2 comes out independent only if the parameter a hides it.
  test.globals = {"g", "a"};
  const FunctionDecl uses_parameter = user_function("f", {"a"}, "a * 2");
  const FunctionDecl uses_global = user_function("f", {"a"}, "g * a");
  const FunctionDecl global_default = user_function("f", {"a", "b"}, "a", "g");

  EXPECT_FALSE(user_call_references_script_globals(test, {}, 0, arguments_of("f(1)"), uses_parameter));
  // Stops the test here, since back() on an empty vector is undefined.
  ASSERT_FALSE(test.body_locals.empty());
  EXPECT_EQ(test.body_locals.back(), NameSet{"a"});
  EXPECT_TRUE(user_call_references_script_globals(test, {}, 0, arguments_of("f(1)"), uses_global));
  // A call that does not bind depends on everything.
  EXPECT_TRUE(user_call_references_script_globals(test, {}, 0, arguments_of("f(1, 2)"), uses_parameter));
  // The default counts only when no argument reaches its parameter.
  EXPECT_TRUE(user_call_references_script_globals(test, {}, 0, arguments_of("f(1)"), global_default));
  // The argument b = 2 reaches the second parameter, so its default g is not consulted, and the
  // body uses only the parameter a.
  EXPECT_FALSE(user_call_references_script_globals(test, {}, 0, arguments_of("f(1, b = 2)"), global_default));

  FunctionDecl method = uses_parameter;
  // With the mode off, a method is judged like a plain function. Turning the mode on makes the
  // same call dependent, although its body and arguments have not changed.
  method.is_method = true;
  EXPECT_FALSE(user_call_references_script_globals(test, {}, 0, arguments_of("f(1)"), method));
  test.mode_flag = true;
  EXPECT_TRUE(user_call_references_script_globals(test, {}, 0, arguments_of("f(1)"), method));
}

// The match is on exact case and needs the opening bracket, so "Array<float>" and a bare "array"
// are refused. The map rows differ in the space after the comma, and both are accepted.
TEST(TreePredicatesTest, CollectionTypeTexts) {
  for (const char* yes : {"array<float>", "matrix<int>", "map<string,float>", "map<string, int>"}) {
    EXPECT_TRUE(is_collection_type_text(yes)) << yes;
  }
  for (const char* no : {"array", "matrix", "float", "map", "Array<float>", ""}) {
    EXPECT_FALSE(is_collection_type_text(no)) << no;
  }
}

// For f(1) the second overload drops out because b has no value, while the third fills c from its
// default. For f(1, b = 2) only the second has a parameter named b. Three arguments fit none of
// them, and the result is empty.
TEST(TreePredicatesTest, BindableOverloadsKeepsTheFittingDeclarationsInOrder) {
  const std::vector<FunctionDecl> overloads = {user_function("f", {"a"}, "a"),
                                               user_function("f", {"a", "b"}, "a"),
                                               user_function("f", {"a", "c"}, "a", "0")};
  auto names = [&](const std::string& call) {
    std::vector<std::size_t> kept;
    for (const FunctionDecl* d : bindable_overloads(overloads, arguments_of(call))) {
      // Subtracting the start of the vector gives the declaration's index. This holds only because
      // the returned pointers point into overloads itself and not at copies.
      kept.push_back(static_cast<std::size_t>(d - overloads.data()));
    }
    return kept;
  };
  EXPECT_EQ(names("f(1)"), (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(names("f(1, 2)"), (std::vector<std::size_t>{1, 2}));
  EXPECT_EQ(names("f(1, b = 2)"), (std::vector<std::size_t>{1}));
  EXPECT_EQ(names("f(1, 2, 3)"), (std::vector<std::size_t>{}));
}

}  // namespace
}  // namespace duru
