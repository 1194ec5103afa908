// Name rewriting of consumer and library code, the library code rules, and linked names read back.
#include "libraries/library_checks.hpp"

#include <gtest/gtest.h>

#include "libraries/linked_names.hpp"
#include "syntax/dump.hpp"
#include "expr_test_support.hpp"

namespace duru {
namespace {

using testing::assign;
using testing::expr_stmt;
using testing::parse_expr;

// Expressions, type texts and whole statements are run through the library checks, which rewrite
// names in place or return an error, and the tests compare the resulting dump or message. One
// context plays a consumer, whose aliases lead to linked names, and another plays a library, with
// its own renames and the names the consumer declares. Small helpers parse the text, run the check
// and fold success and failure into one string, so most tests are tables of input and result. The
// linked names themselves are first taken apart and built again. Admitted requests are read back
// from the context they were recorded in.
TEST(LinkedNamesTest, StripAndSibling) {
  struct Case {
    const char* text;
    const char* stripped;
    std::optional<std::string> sibling_of_g;
  };
  // A prefix needs "$library", at least one digit, a "$" and a name after it; other texts come
  // back unchanged and have no sibling. For "$library12$export$f" stripping leaves "export$f",
  // while the sibling drops the export part and gives "$library12$g".
  const Case cases[] = {
      {"$library0$f", "f", "$library0$g"},
      {"$library12$export$f", "export$f", "$library12$g"},
      {"$library$f", "$library$f", std::nullopt},      // no digits
      {"$library1x$f", "$library1x$f", std::nullopt},  // a non-digit
      {"$library3$", "$library3$", std::nullopt},      // nothing after the "$"
      {"$library3", "$library3", std::nullopt},
      {"library0$f", "library0$f", std::nullopt},
      {"f", "f", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(strip_library_prefix(c.text), c.stripped) << c.text;
    EXPECT_EQ(library_sibling_name(c.text, "g"), c.sibling_of_g) << c.text;
  }
  // A valid prefix is not enough: an empty sibling name gives no result either.
  EXPECT_EQ(library_sibling_name("$library0$f", ""), std::nullopt);
  EXPECT_EQ(linked_member_name(7, "x"), "$library7$x");
  EXPECT_EQ(linked_export_name(7, "x"), "$library7$export$x");
}

// The alias ta has the name of a built-in namespace, which lets the tests cover the fallback to
// built-in members.
LibraryCheckContext consumer_context() {
  LibraryCheckContext c;
  c.aliases["mylib"] = {{"f", "$library0$f"}, {"Point", "$library0$Point"}, {"K", "$library0$K"}};
  c.aliases["ta"] = {{"foo2", "$library1$foo2"}};
  return c;
}

// The rewritten expression's dump, or "error: " and the message.
std::string check_expr(LibraryCheckContext& c, std::string_view text, const NameScope& scope = {}) {
  // A new context for each call restarts the ids, which the expected dumps rely on.
  ParseContext ctx;
  Expression e = parse_expr(ctx, text);
  auto status = check_library_expression(c, e, scope);
  return status ? dump_expression(e) : "error: " + status.error().to_string();
}

// The parser gives each dotted step an id, so mylib is 1, mylib.f is 2, x is 3 and the call is 4.
// The rewritten callee keeps the id of the path it replaces.
TEST(LibraryChecksTest, ConsumerAliasesResolve) {
  LibraryCheckContext c = consumer_context();
  EXPECT_EQ(check_expr(c, "mylib.f(x)"),
            "Call#4\n  callee: Identifier#2 $library0$f\n  arg: Identifier#3 x\n");
  // The alias and the export fold into one linked name and the remaining segment stays, so the
  // result is still a path.
  EXPECT_EQ(check_expr(c, "mylib.K.y"), "Path#3 $library0$K.y\n");
  // An alias has to be followed by a member.
  EXPECT_EQ(check_expr(c, "mylib"), "error: library namespace 'mylib' is not a runtime value");
  EXPECT_EQ(check_expr(c, "mylib.g"), "error: library 'mylib': 'g' is not exported");
  EXPECT_EQ(check_expr(c, "f(mylib.g)"), "error: library 'mylib': 'g' is not exported");
  // An alias named ta still reaches the built-in members it does not export.
  EXPECT_EQ(check_expr(c, "ta.sma"), "Path#2 ta.sma\n");
  EXPECT_EQ(check_expr(c, "ta.foo2"), "Identifier#2 $library1$foo2\n");
  EXPECT_EQ(check_expr(c, "ta.foo"), "error: library 'ta': 'foo' is not exported");
  // The fallback to built-ins covers ta.sma but not a longer path, where sma is looked up as an
  // export.
  EXPECT_EQ(check_expr(c, "ta.sma.x"), "error: library 'ta': 'sma' is not exported");
  // A local of the alias's name hides the alias; size paths are only rewritten in library code.
  EXPECT_EQ(check_expr(c, "mylib.g", {"mylib"}), "Path#2 mylib.g\n");
  EXPECT_EQ(check_expr(c, "size.small"), "Path#2 size.small\n");
}

TEST(LibraryChecksTest, TypeTextsKeepEverythingButNames) {
  LibraryCheckContext c = consumer_context();
  struct Case {
    const char* text;
    const char* result;
  };
  // Brackets, commas and spaces must survive exactly. The text chart.point has a dot too, but
  // chart is no alias, so it stays as it is.
  const Case cases[] = {
      {"array<mylib.Point>", "array<$library0$Point>"},
      {"map<string, mylib.Point>", "map<string, $library0$Point>"},
      {"mylib.Point[]", "$library0$Point[]"},
      {"float", "float"},
      {"chart.point", "chart.point"},
      {"array<mylib.Nope>", "error: library 'mylib': 'Nope' is not exported"},
  };
  for (const auto& t : cases) {
    std::string text = t.text;
    // The text is rewritten in place, so on success the variable itself holds the result.
    auto status = rewrite_type_text(c, text);
    EXPECT_EQ(status ? text : "error: " + status.error().to_string(), t.result) << t.text;
  }
}

// The assignment to mylib hides the alias for the next top-level statement, yet the body of g
// still reaches the library.
TEST(LibraryChecksTest, ConsumerTopLevelNamesHideAliasesOnlyAtTopLevel) {
  LibraryCheckContext c = consumer_context();
  ParseContext ctx;
  std::vector<Statement> code;
  code.push_back(assign("mylib", parse_expr(ctx, "1")));
  code.push_back(assign("a", parse_expr(ctx, "mylib.f")));
  FunctionDecl f{"g", {}, {}};
  f.body.push_back(expr_stmt(parse_expr(ctx, "mylib.f")));
  code.push_back(Statement{std::move(f)});
  ASSERT_TRUE(check_library_statements(c, code, {}, true).ok());
  // The path is left as written, since mylib is now the consumer's own variable.
  EXPECT_EQ(dump_expression(code[1].as<Assign>().value), "Path#3 mylib.f\n");
  EXPECT_EQ(dump_expression(code[2].as<FunctionDecl>().body[0].as<ExprStmt>().expression),
            "Identifier#5 $library0$f\n");
}

// The defaults describe a library and consumer whose requests are admitted. The admission test
// changes the version and the two flags, and the other tests keep them.
LibraryCheckContext library_context(std::uint8_t version = 6, bool lib_dynamic = true,
                                    bool consumer_dynamic = true) {
  LibraryCheckContext c;
  c.library_mode = true;
  c.library = LibraryCheckRecord{"me/tools/2", "abc", {}, lib_dynamic, consumer_dynamic, version};
  // These are the library's own top-level names. An assignment to a name missing here fails at top
  // level.
  c.renames = {
      {"K", "$library0$K"}, {"f", "$library0$f"}, {"m", "$library0$m"}, {"Point", "$library0$Point"}};
  c.method_renames = {{"m", "$library0$m"}};
  // The name state has no rename, and reading it from a function is an error.
  c.non_const_globals = {"state"};
  // A built-in namespace such as ta can be shadowed by the consumer as well, which makes ta.sma
  // unusable in the library.
  c.consumer_globals = {"shared", "ta"};
  c.consumer_methods = {"cm"};
  c.aliases["dep"] = {{"h", "$library1$h"}};
  return c;
}

// A library function f(p) whose body holds the given expression statements; the walk's result and the
// rewritten function dump.
std::string check_function(LibraryCheckContext& c, std::vector<std::string> body,
                           std::vector<std::string> params = {"p"}, ParseContext* shared = nullptr) {
  // A caller that passes its own context can read the next free id afterwards and so work out the
  // id of the call.
  ParseContext local;
  ParseContext& ctx = shared ? *shared : local;
  FunctionDecl f{"f", {}, {}};
  for (auto& p : params) f.parameters.push_back(Parameter{p, "float", std::nullopt, std::nullopt});
  for (const auto& text : body) {
    if (auto arrow = text.find(":="); arrow != std::string::npos) {
      // For "K := 2" the arrow is at 2, so the name is the first character and the value starts at
      // 5. The last argument marks a reassignment.
      f.body.push_back(assign(text.substr(0, arrow - 1), parse_expr(ctx, text.substr(arrow + 3)), true));
    } else if (auto eq = text.find(" = "); eq != std::string::npos && eq < text.find('(')) {
      // A " = " counts as an assignment only before the first parenthesis. This keeps a named
      // argument such as currency = 'USD' inside its call, and a text without parentheses passes
      // because the failed search gives the largest position.
      f.body.push_back(assign(text.substr(0, eq), parse_expr(ctx, text.substr(eq + 3))));
    } else {
      f.body.push_back(expr_stmt(parse_expr(ctx, text)));
    }
  }
  std::vector<Statement> code;
  code.push_back(Statement{std::move(f)});
  // The function is the only statement and is called f, which is among the renames, so a
  // successful dump starts with its linked name.
  auto status = check_library_statements(c, code, {}, true);
  return status ? dump_statement(code[0]) : "error: " + status.error().to_string();
}

TEST(LibraryChecksTest, LibraryCodeRules) {
  struct Case {
    std::vector<std::string> body;
    const char* result;  // the error, or a text the dump must contain
  };
  // Reassigning K is refused because it is a library global, but a local K declared first or a
  // parameter may be reassigned, and so may the unknown name other. The path size.small becomes a
  // text while size.medium stays a path.
  const Case cases[] = {
      {{"K := 2"}, "error: library function cannot modify global K"},
      {{"K = 1", "K := 2"}, "Assign K reassign"},  // a local declared first
      {{"p := 2"}, "Assign p reassign"},
      {{"other := 2"}, "Assign other reassign"},
      {{"x = K + state"},
       "error: exported library code references non-const global 'state' (including a dependency on "
       "unsupported "
       "constant initialization)"},
      {{"shared + 1"},
       "error: unsupported library builtin/global isolation: 'shared' is shadowed by the consumer; no "
       "cross-module "
       "capture was permitted"},
      {{"ta.sma(close, 3)"},
       "error: unsupported library builtin/global isolation: 'ta' is shadowed by the consumer; no "
       "cross-module "
       "capture was permitted"},
      {{"input.int(3)"}, "error: input() calls in offline library functions are forbidden"},
      {{"input(3)"}, "error: input() calls in offline library functions are forbidden"},
      {{"size.small"}, "String#2 \"size.small\""},
      {{"size.medium"}, "Path#2 size.medium"},
      {{"K * dep.h(p)"}, "Identifier#1 $library0$K"},
      {{"f(p)"}, "callee: Identifier#1 $library0$f"},
      {{"p.m()"}, "callee: Path#2 p.$library0$m"},
      {{"f(p).m()"}, "callee: Member#4 .$library0$m"},
      {{"p.cm()"},
       "error: unsupported cross-module method capture: library receiver method 'cm' is also declared by the "
       "consumer"},
      {{"array.new<Point>()"}, "Call#3 <$library0$Point>"},
  };
  for (const auto& c : cases) {
    // The walk receives the context by reference and may record requests in it, so each case gets
    // its own.
    LibraryCheckContext ctx = library_context();
    std::string got = check_function(ctx, c.body);
    // The first seven characters are "error: ". Errors are compared whole, while a dump only has
    // to contain the given piece.
    if (std::string_view(c.result).substr(0, 7) == "error: ") {
      EXPECT_EQ(got, c.result) << c.body.back();
    } else {
      EXPECT_NE(got.find(c.result), std::string::npos) << c.body.back() << "\n" << got;
    }
  }
  // A size path is resolved as usual when size is a local.
  LibraryCheckContext ctx = library_context();
  // The parameter named size keeps the path from turning into a text.
  EXPECT_NE(check_function(ctx, {"size.small"}, {"size"}).find("Path#2 size.small"), std::string::npos);
}

TEST(LibraryChecksTest, TopLevelLibraryAssignmentsTakeLinkedNames) {
  LibraryCheckContext c = library_context();
  ParseContext ctx;
  std::vector<Statement> code;
  code.push_back(assign("K", parse_expr(ctx, "1")));
  code.push_back(assign("L", parse_expr(ctx, "2")));
  // K has a linked name and L has none, so the walk stops at the second statement.
  auto status = check_library_statements(c, code, {}, true);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().to_string(), "unlinked library global L");
  // Rewriting goes statement by statement and is not undone on failure, so K already has its
  // linked name.
  EXPECT_EQ(code[0].as<Assign>().target.segments[0], "$library0$K");
}

TEST(LibraryChecksTest, RequestAdmission) {
  // This is the shared start of the first two results. Each adds the version and both flags as the
  // context holds them.
  const std::string long_message =
      "error: unsupported offline library request semantics: only a Duru v6 dynamic consumer and Duru v6 "
      "dynamic "
      "library are currently supported; me/tools/2 has version ";
  struct Case {
    std::uint8_t version;
    bool lib_dynamic, consumer_dynamic;
    std::string body;
    std::vector<std::string> params;
    std::string result;
  };
  // After the two refusals for the settings, the cases use an admitted setting and break one rule
  // of the call each. A parameter named close turns the built-in series into a local binding, K is
  // a library global, and a parameter named request hides the namespace.
  const std::vector<Case> cases = {
      {5,
       false,
       true,
       "request.security(p, 'D', close)",
       {"p"},
       long_message + "5 dynamic_requests=false, consumer_dynamic=true"},
      {6,
       true,
       false,
       "request.security(p, 'D', close)",
       {"p"},
       long_message + "6 dynamic_requests=true, consumer_dynamic=false"},
      {6,
       true,
       true,
       "request.security_lower_tf(p, '1', close)",
       {"p"},
       "error: unsupported offline library request semantics: request.security_lower_tf"},
      {6,
       true,
       true,
       "request.security<float>(p, 'D', close)",
       {"p"},
       "error: library request.security does not accept type arguments"},
      {6,
       true,
       true,
       "request.security(p, 'D')",
       {"p"},
       "error: library request.security requires symbol, timeframe and expression"},
      {6,
       true,
       true,
       "request.security(p, 'D', close)",
       {"close"},
       "error: request expression references lexical binding close; independence not proven"},
      {6,
       true,
       true,
       "request.security(p, 'D', K)",
       {"p"},
       "error: request expression references lexical binding K; independence not proven"},
      {6,
       true,
       true,
       "request.security(p, 'D', close)",
       {"request"},
       "error: unsupported shadowed library request namespace"},
  };
  for (const auto& c : cases) {
    LibraryCheckContext ctx = library_context(c.version, c.lib_dynamic, c.consumer_dynamic);
    EXPECT_EQ(check_function(ctx, {c.body}, c.params), c.result) << c.body;
  }
}

// The kind depends on the arguments: close[1] gives 0, syminfo.cftc_code gives 1, and adding a
// currency to that gives 2.
TEST(LibraryChecksTest, AdmittedRequestsAreRecordedWithTheirKind) {
  struct Case {
    const char* call;
    std::uint8_t kind;
  };
  const Case cases[] = {
      {"request.security(p, 'D', close[1])", 0},
      {"request.security(p, 'D', syminfo.cftc_code)", 1},
      {"request.security(p, 'D', syminfo.cftc_code, currency = 'USD')", 2},
  };
  for (const auto& c : cases) {
    LibraryCheckContext ctx = library_context();
    ParseContext pc;
    // Fourteen characters cover "FunctionDecl $", which shows both that the walk succeeded and
    // that the function took its linked name.
    ASSERT_EQ(check_function(ctx, {c.call}, {"p"}, &pc).substr(0, 14), "FunctionDecl $") << c.call;
    ASSERT_EQ(ctx.requests.size(), 1u);
    const auto& [key, r] = *ctx.requests.begin();
    EXPECT_EQ(key, r.call_id);
    EXPECT_EQ(r.call_id, pc.next_expr_id - 1);  // the call is the last node completed
    EXPECT_EQ(r.library_reference, "me/tools/2");
    EXPECT_EQ(r.library_sha256, "abc");
    // The record keeps the name written in the library, although the declaration has been renamed
    // by now.
    EXPECT_EQ(r.function_name, "f");
    EXPECT_TRUE(r.library_dynamic_requests);
    EXPECT_EQ(r.library_version, 6);
    EXPECT_EQ(r.request_kind, c.kind) << c.call;
  }
}

TEST(LibraryChecksTest, RequestOutsideAFunctionAndConflictingRecords) {
  LibraryCheckContext ctx = library_context();
  ParseContext pc;
  std::vector<Statement> code;
  EnumDecl e{"Point", {}};
  // The request is the value of an enum member, so there is no enclosing function to record it
  // under.
  e.members.push_back(EnumMember{"a", parse_expr(pc, "request.security('X', 'D', close)")});
  code.push_back(Statement{std::move(e)});
  auto status = check_library_statements(ctx, code, {}, true);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().to_string(), "unsupported request outside a linked library function");

  // A second record under the same call id must be identical.
  LibraryCheckContext again = library_context();
  ParseContext pc2;
  // A new parse context gives the same text the same ids, so the second walk over this library
  // context meets the call id of the first.
  ASSERT_EQ(check_function(again, {"request.security(p, 'D', close)"}, {"p"}, &pc2).substr(0, 12),
            "FunctionDecl");
  // Changing one field makes the stored record differ from the one the next walk produces.
  again.requests.begin()->second.function_name = "other";
  ParseContext pc3;
  EXPECT_EQ(check_function(again, {"request.security(p, 'D', close)"}, {"p"}, &pc3),
            "error: conflicting cloned library request identity");
}

}  // namespace
}  // namespace duru
