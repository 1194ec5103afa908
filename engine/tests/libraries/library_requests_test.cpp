// Binding of library request.security arguments and the independence proof of the requested expression.
#include "libraries/library_requests.hpp"

#include <gtest/gtest.h>

#include "expr_test_support.hpp"

namespace duru {
namespace {

using testing::parse_expr;

// "ok <expression text>" / "ok currency <expression text>" or "error: " and the message.
std::string bind(std::string_view call_text) {
  // ctx and call are named locals rather than temporaries, so the parsed argument list is still
  // alive when the bound expression is read at the end.
  ParseContext ctx;
  Expression call = parse_expr(ctx, call_text);
  auto bound = bind_library_request_arguments(call.as<Call>().args);
  if (!bound) return "error: " + bound.error().to_string();
  return std::string("ok ") + (bound->has_currency ? "currency " : "") +
         *expression_name_text(*bound->expression);
}

// Bound calls are checked by the name text of the expression slot, which is why the accepted rows
// differ in that argument: close, high, low, open.
TEST(LibraryRequestBindingTest, SlotsByPositionAndName) {
  struct Case {
    const char* call;
    const char* result;
  };
  // Position 3 is the expression and position 7 the currency: in the third row low lands in the
  // first and cur in the second, giving "ok currency low". Eight positional arguments still bind
  // and nine do not. A positional argument after a named one gets the same order/count message. A
  // slot filled by position and again by name is a duplicate, and a missing symbol is refused just
  // like a missing expression.
  const Case cases[] = {
      {"request.security(s, tf, close)", "ok close"},
      {"request.security(symbol = s, timeframe = tf, expression = high)", "ok high"},
      {"request.security(s, tf, low, false, false, false, cur, 5)", "ok currency low"},
      {"request.security(s, tf, expression = open, currency = c)", "ok currency open"},
      {"request.security(s, timeframe = tf, close)",
       "error: unsupported library request.security positional argument order/count"},
      {"request.security(s, tf, close, a, b, c, d, e, f)",
       "error: unsupported library request.security positional argument order/count"},
      {"request.security(s, tf, close, timeframe = tf)",
       "error: duplicate library request.security argument timeframe"},
      {"request.security(s, tf = t, expression = close)",
       "error: unknown library request.security argument tf"},
      {"request.security(s, tf)",
       "error: library request.security requires symbol, timeframe and expression"},
      {"request.security(timeframe = tf, expression = close)",
       "error: library request.security requires symbol, timeframe and expression"},
  };
  for (const auto& c : cases) EXPECT_EQ(bind(c.call), c.result) << c.call;
}

// "meta", "plain" or "error: " and the message.
std::string prove(std::string_view text, std::set<std::string> names = {}) {
  // The context outlives the parse because its float_literal_ids are handed to the proof, which
  // otherwise could not tell 1.0 from 1 once both are numbers.
  ParseContext ctx;
  Expression e = parse_expr(ctx, text);
  auto proof = prove_request_independence(e, names, ctx.float_literal_ids, true);
  if (!proof) return "error: " + proof.error().to_string();
  // A successful proof holds a bool: true means the expression reads request metadata, as
  // syminfo.cftc_code does, and false means it does not.
  return *proof ? "meta" : "plain";
}

TEST(LibraryRequestProofTest, ProvenAndRefusedShapes) {
  // Refusals fall in two groups: shape when the expression itself is not recognised, and history
  // when the base is fine but its offset is not a plain integer literal.
  const std::string shape = "error: unsupported library request expression shape; independence not proven";
  const std::string history = "error: only fixed nonnegative integer-literal request history is proven";
  struct Case {
    const char* text;
    std::string result;
  };
  // An offset is judged by how it is written, so 1.0 and 1e0 are refused although both equal 1,
  // and -1 fails too. In f(close)[1] the offset is acceptable, so the unknown base gives the shape
  // message. A tuple passes only as the whole expression: nested, indexed, negated or added to, it
  // is refused. One metadata element makes the whole tuple "meta".
  const Case cases[] = {
      {"close[1]", "plain"},
      {"(high + low) / 2", "plain"},
      {"close > open ? high : low", "plain"},
      {"[open, close]", "plain"},
      {"[open, syminfo.cftc_code]", "meta"},
      {"syminfo.cftc_code", "meta"},
      {"close[1][2]", "plain"},
      {"-close[1]", "plain"},
      {"not -volume[0]", "plain"},
      {"'a'", "plain"},
      {"na", "plain"},
      {"close[1.0]", history},
      {"close[1e0]", history},
      {"close[-1]", history},
      {"close[n]", history},
      {"close[1][x]", history},
      {"ta.sma(close, 14)", shape},
      {"hl2", shape},
      {"time", shape},
      {"syminfo.ticker", shape},
      {"[[open], close]", shape},
      {"[open, close] + 1", shape},
      {"[open, close][1]", shape},
      {"-[open]", shape},
      {"f(close)[1]", shape},
      {"close[1].x", shape},
  };
  for (const auto& c : cases) EXPECT_EQ(prove(c.text), c.result) << c.text;
}

// Both expressions are accepted when the name set is empty or lacks their names, so the set alone
// causes these refusals.
TEST(LibraryRequestProofTest, ForbiddenNamesAreLexicalBindings) {
  EXPECT_EQ(prove("close + 1", {"close"}),
            "error: request expression references lexical binding close; independence not proven");
  // Shadowing syminfo has its own message, different from the one for a shadowed price series.
  EXPECT_EQ(prove("syminfo.cftc_code", {"syminfo"}), "error: request expression syminfo is shadowed");
  // A name outside the set that is not a price series is still an unknown shape.
  EXPECT_EQ(prove("x", {"close"}),
            "error: unsupported library request expression shape; independence not proven");
}

TEST(LibraryRequestProofTest, NonFiniteLiteralsAreRefused) {
  // The nodes are built by hand, which puts infinity and NaN directly into a literal without going
  // through the parser.
  for (double v : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    Expression e{NumberLiteral{v}, 1};
    auto proof = prove_request_independence(e, {}, {}, true);
    // The assertion ends the test on a success, so error() below is read only from a failed
    // result.
    ASSERT_FALSE(proof.ok());
    EXPECT_EQ(proof.error().to_string(),
              "unsupported library request expression shape; independence not proven");
  }
  // Negative zero is a whole, not negative offset.
  Expression index{Index{Expression{Identifier{"close"}, 1}, Expression{NumberLiteral{-0.0}, 2}}, 3};
  // The empty id set leaves the offset unmarked as a float literal. It is then accepted on its
  // value, since -0.0 compares equal to 0.
  EXPECT_TRUE(prove_request_independence(index, {}, {}, true).ok());
}

}  // namespace
}  // namespace duru
