// The live program walk's order and the argument lookup.
#include "live/live_walk.hpp"

#include <gtest/gtest.h>

#include <string>

#include "syntax/script_parser.hpp"

namespace duru {
namespace {

// Writes the walk's trace: names, literals and call names in visiting order; stops below calls of "skip".
class Trace : public LiveVisitor {
 public:
  std::string out;
  // The return value steers the walk: true goes on into the children, false leaves them out but
  // continues with what follows, and an error ends the whole walk.
  Result<bool> visit(const Expression& e) override {
    if (const auto* id = e.get_if<Identifier>()) out += id->name + " ";
    if (const auto* n = e.get_if<NumberLiteral>()) out += std::to_string(static_cast<int>(n->value)) + " ";
    if (const auto* call = e.get_if<Call>()) {
      // A callee that is not a plain name or path gives no value and is traced as "?". An empty
      // optional also compares unequal to "skip" and "fail", so such calls are always walked.
      const std::optional<std::string> name = live_callee_name(*call);
      out += (name ? *name : std::string("?")) + "( ";
      if (name == "skip") return false;
      if (name == "fail") return EngineError("stopped");
    }
    return true;
  }
};

// On an error the trace written so far is kept and the message follows after "| ", which shows
// exactly how far the walk got.
std::string trace(const std::string& declaration, const std::string& body) {
  auto program = parse_script("//@version=5\nstrategy(" + declaration + ")\n" + body);
  if (!program) return "parse: " + program.error().to_string();
  Trace t;
  Status walked = live_walk_program(*program, t);
  return walked ? t.out : t.out + "| " + walked.error().to_string();
}

TEST(LiveWalk, VisitsInTheOneOrder) {
  // The declaration's arguments come before the body. The string "S" leaves no trace because the
  // visitor writes only names, numbers and calls.
  EXPECT_EQ(trace("\"S\", initial_capital = a0", "b = 1\n"), "a0 1 ");
  EXPECT_EQ(trace("\"S\"",
                  "if c1\n    t = 2\nelse\n    e = 3\n"
                  "for i = f1 to f2 by f3\n    body1 = 4\n"
                  "for x in it\n    body2 = 5\n"
                  "while w\n    body3 = 6\n"
                  "g(p = d1) =>\n    r = 7\n"
                  "v = m.field[o1] + -u ? k1 : k2\n"),
            "c1 2 3 f1 f2 f3 4 it 5 w 6 d1 7 o1 u k1 k2 ");  // m.field is a path
  // h appears twice: once for the call itself and once as the callee, which is visited before the
  // arguments. Arguments follow in source order, named or not.
  EXPECT_EQ(trace("\"S\"", "v = h(a1, n = a2, [t1, t2])\n"), "h( h a1 a2 t1 t2 ");
  EXPECT_EQ(trace("\"S\"", "v = x.method(a1)\n"), "x.method( a1 ");
  EXPECT_EQ(trace("\"S\"", "v = f(1).g(a1)\n"), "?( f( f 1 a1 ");  // a member callee has no name
  // Neither the callee nor a1 is visited after the false, but a2 beside the call still is.
  EXPECT_EQ(trace("\"S\"", "v = skip(a1) + a2\n"), "skip( a2 ");
  EXPECT_EQ(trace("\"S\"", "v = fail(a1)\nw = a2\n"), "fail( | stopped");
  EXPECT_EQ(trace("\"S\"", "v = if c\n    inner(1)\nelse\n    2\n"), "c inner( inner 1 2 ");
}

TEST(LiveWalk, FindCallArgument) {
  auto program = parse_script("//@version=5\nstrategy(\"S\")\nv = f(p0, n1 = a, p1, timeframe = b, p2)\n");
  ASSERT_TRUE(program);
  // The strategy declaration is not among the statements, so index 0 is the assignment to v.
  const Call& call = program->statements[0].as<Assign>().value.as<Call>();
  auto name_of = [](const Expression* e) { return e ? e->as<Identifier>().name : std::string("none"); };
  EXPECT_EQ(name_of(find_call_argument(call.args, "timeframe", 1)), "b");  // named wins over position 1
  EXPECT_EQ(name_of(find_call_argument(call.args, "symbol", 0)), "p0");
  EXPECT_EQ(name_of(find_call_argument(call.args, "x", 1)), "p1");  // positions skip named arguments
  EXPECT_EQ(name_of(find_call_argument(call.args, "x", 2)), "p2");
  // There are three positional arguments, at positions 0 to 2, so position 3 finds nothing and
  // returns null.
  EXPECT_EQ(name_of(find_call_argument(call.args, "x", 3)), "none");
  // The search compares argument labels, not values: p0 is passed by position and therefore has no
  // name to match.
  EXPECT_EQ(name_of(find_named_argument(call.args, "p0")), "none");
  EXPECT_EQ(positional_argument_count(call.args), 3u);
}

}  // namespace
}  // namespace duru
