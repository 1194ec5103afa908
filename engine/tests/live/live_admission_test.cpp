// Live admission: the declaration and settings refusals, the order of the checks, and the requirements an
// admitted script reports.
#include "live/live_admission.hpp"

#include <gtest/gtest.h>

#include <string>

#include "setup/strategy_declaration_reader.hpp"
#include "support/sha256.hpp"
#include "syntax/script_parser.hpp"

namespace duru {
namespace {

// The requirements in the inspector's line form, or "error: " and the refusal.
std::string describe(const Result<LiveRequirements>& r) {
  // The refusal is returned first because the fields read below exist only in a successful result.
  if (!r) return "error: " + r.error().to_string();
  // The two flags are bools, which std::to_string prints as 0 or 1.
  std::string out = "exit=" + std::to_string(r->has_exit) + " unproven=" + std::to_string(r->has_unproven_entry_limit) +
                    " warmup=" + std::to_string(r->warmup_bars) + " tf=";
  // A comma follows each timeframe, the last included, so two of them read "tf=60,D," and none
  // leaves the line ending in "tf=".
  for (const std::string& tf : r->requested_timeframes) out += tf + ",";
  return out;
}

// The declaration is the text between the parentheses of strategy(), and the body starts on the
// line after it. Leaving properties out means the settings are taken from the declaration itself.
std::string admit(const std::string& declaration, const std::string& body,
                  const std::optional<StrategyProperties>& properties = std::nullopt) {
  return describe(check_live_program("//@version=5\nstrategy(" + declaration + ")\n" + body, {}, properties));
}

// The script's declaration with `edit` applied, as a deployment would prepare it.
template <class Edit>
StrategyProperties properties_of(const std::string& declaration, Edit edit) {
  // A script with no body is enough here. Callers may pass a different declaration from the one
  // they give admit, which shows which of the two sources a check reads.
  auto program = parse_script("//@version=5\nstrategy(" + declaration + ")\n");
  EXPECT_TRUE(program);
  auto read = read_strategy_declaration(*program);
  EXPECT_TRUE(read);
  StrategyProperties properties = *read;
  // The edit must take its argument by reference, as the lambdas below do; one taking a copy would
  // leave the returned properties unchanged.
  edit(properties);
  return properties;
}

TEST(LiveAdmission, DeclarationAndSettings) {
  const std::string admitted = "exit=0 unproven=0 warmup=0 tf=";
  // Two messages separate the causes: this one is for a pyramiding argument written in the
  // declaration, the next for a nonzero value that comes from the default or from deployment
  // properties.
  const std::string literal_zero = "error: live unsupported pyramiding > 0 (requires literal zero)";
  const std::string specify_zero = "error: live unsupported pyramiding > 0; specify pyramiding=0";
  EXPECT_EQ(admit("\"S\", pyramiding = 0", "x = 1\n"), admitted);
  // A float literal counts as a literal zero too, so the int or float spelling does not matter.
  EXPECT_EQ(admit("\"S\", pyramiding = 0.0", "x = 1\n"), admitted);
  EXPECT_EQ(admit("\"S\", pyramiding = 1", "x = 1\n"), literal_zero);
  EXPECT_EQ(admit("\"S\", pyramiding = -0 + 0", "x = 1\n"), literal_zero);  // a zero, but not a literal
  // The call evaluates to 0 but is refused all the same: the rule looks at the written form and
  // does not compute the argument.
  EXPECT_EQ(admit("\"S\", pyramiding = math.min(0, 1)", "x = 1\n"), literal_zero);
  EXPECT_EQ(admit("\"S\"", "x = 1\n"), specify_zero);  // the declaration reader's default is 1
  EXPECT_EQ(admit("\"S\", pyramiding = 0, calc_on_order_fills = true", "x = 1\n"),
            "error: live unsupported calc_on_order_fills: only literal false is supported");
  EXPECT_EQ(admit("\"S\", pyramiding = 0, calc_on_order_fills = false, calc_on_every_tick = false", "x = 1\n"),
            admitted);
  // Both settings are unacceptable here, and the tick setting is the one reported, so it is
  // checked before pyramiding even though it is not placed by argument order.
  EXPECT_EQ(admit("\"S\", calc_on_every_tick = true, pyramiding = 1", "x = 1\n"),
            "error: live unsupported calc_on_every_tick: only literal false is supported");
  // Zero is the boundary case: the capital must be greater than it.
  EXPECT_EQ(admit("\"S\", pyramiding = 0, initial_capital = 0", "x = 1\n"),
            "error: live initial capital must be finite and positive");
  EXPECT_EQ(admit("pyramiding = 0", "x = 1\n"), "error: strategy title is required");

  // With deployment properties the declaration's pyramiding no longer counts; the properties' does.
  const auto zero = [](StrategyProperties& p) { p.pyramiding = 0; };
  const auto one = [](StrategyProperties& p) { p.pyramiding = 1; };
  EXPECT_EQ(admit("\"S\", pyramiding = 1", "x = 1\n", properties_of("\"S\", pyramiding = 1", zero)), admitted);
  EXPECT_EQ(admit("\"S\", pyramiding = 1", "x = 1\n", properties_of("\"S\", pyramiding = 1", one)), specify_zero);
  // The declaration asks for true, but the properties were read from one without the argument, and
  // the properties decide.
  EXPECT_EQ(admit("\"S\", calc_on_order_fills = true", "x = 1\n", properties_of("\"S\"", zero)), admitted);
  const auto fills = [](StrategyProperties& p) {
    p.pyramiding = 0;
    p.calc_on_order_fills = true;
  };
  // The value now comes from the properties, so the message says nothing about a literal.
  EXPECT_EQ(admit("\"S\"", "x = 1\n", properties_of("\"S\"", fills)), "error: live unsupported calc_on_order_fills");
  // Unlike the other two settings, calc_on_every_tick is still read from the declaration when
  // deployment properties are given.
  EXPECT_EQ(admit("\"S\", calc_on_every_tick = true", "x = 1\n", properties_of("\"S\"", zero)),
            "error: live unsupported calc_on_every_tick: only literal false is supported");
}

// Each check runs only when those before it passed, so a script that fails several shows the earliest.
TEST(LiveAdmission, CheckOrder) {
  // This body breaks two rules, being a risk rule and sitting inside a conditional, so it can show
  // which of them is reported.
  const std::string local_risk = "if close > 0\n    strategy.risk.max_intraday_filled_orders(5)\n";
  const std::string local_request = "if close > 0\n    d = request.security(\"X\", \"60\", close)\n";
  const std::string unbounded = "a = ta.vwap(close)\n";
  // Rows two to six each break two neighbouring checks, which fixes the order: version,
  // pyramiding, refused features, request scope, initial capital, warmup. For instance, a local
  // request beats a zero capital in one row, and the zero capital beats the unbounded ta.vwap in
  // the next. The last row repeats ta.vwap with a valid capital so that the warmup refusal itself
  // appears.
  struct Case {
    std::string declaration;
    std::string body;
    std::string expected;
  } cases[] = {
      {"\"S\", pyramiding = 1", "x = (\n", "error: "},
      {"\"S\", pyramiding = 0", "m = syminfo.mincontract\nstrategy.order(\"o\", strategy.long)\n",
       "error: Duru version error: syminfo.mincontract is unavailable in v5"},
      {"\"S\", pyramiding = 1", "strategy.order(\"o\", strategy.long)\n",
       "error: live unsupported pyramiding > 0 (requires literal zero)"},
      {"\"S\", pyramiding = 0", "strategy.order(\"o\", strategy.long)\n" + local_request,
       "error: live unsupported strategy.order"},
      {"\"S\", pyramiding = 0, initial_capital = 0", local_request,
       "error: Duru request scope error: request.security() cannot be used in loops or conditional structures"},
      {"\"S\", pyramiding = 0, initial_capital = 0", unbounded,
       "error: live initial capital must be finite and positive"},
      {"\"S\", pyramiding = 0", unbounded,
       "error: live warmup cannot prove bounded history for ta.vwap; activation is forbidden"},
  };
  for (const Case& c : cases) {
    const std::string got = admit(c.declaration, c.body);
    // Only the start of the text is compared, so the first row pins nothing beyond "error: ". When
    // got is shorter than the expected text, substr returns what there is and the comparison fails
    // normally.
    EXPECT_EQ(got.substr(0, c.expected.size()), c.expected) << c.body;
  }
  // strategy.risk rules are refused as features before the scope rule could speak.
  EXPECT_EQ(admit("\"S\", pyramiding = 0", local_risk),
            "error: live unsupported strategy.risk.max_intraday_filled_orders: historical risk rules can simulate "
            "liquidations");
}

TEST(LiveAdmission, Requirements) {
  const std::string decl = "\"S\", pyramiding = 0";
  // Timeframes are normalised and listed once in order of first use: "1D" and "D" give a single D
  // after 60, and "1W" becomes W. A named timeframe replaces a positional one, so "240" is not
  // reported. Warmup is one more than the written length: close[1] gives 2, ta.rsi(close, 14)
  // gives 15.
  struct Case {
    std::string body;
    // An entry limit is proven when it is a constant number, directly or through a name assigned
    // once. A missing limit, close, na or a reassigned name leaves it unproven, and one such entry
    // marks the whole script. An exit counts wherever it is written, even in a function that is
    // not called or under "if false".
    std::string expected;
  } cases[] = {
      {"a = request.security(syminfo.tickerid, \"60\", close)\n"
       "b = request.security(syminfo.tickerid, \"1D\", close)\n"
       "c = request.security(syminfo.tickerid, \"D\", close[1])\n",
       "exit=0 unproven=0 warmup=2 tf=60,D,"},
      {"a = request.security(syminfo.tickerid, \"240\", close, timeframe = \"W\")\n",
       "exit=0 unproven=0 warmup=0 tf=W,"},
      {"a = security(syminfo.tickerid, resolution = \"1W\", expression = close)\n", "exit=0 unproven=0 warmup=0 tf=W,"},
      {"strategy.entry(\"L\", strategy.long)\n", "exit=0 unproven=1 warmup=0 tf="},
      {"strategy.entry(\"L\", strategy.long, limit = close)\n", "exit=0 unproven=1 warmup=0 tf="},
      {"strategy.entry(\"L\", strategy.long, limit = na)\n", "exit=0 unproven=1 warmup=0 tf="},
      {"strategy.entry(\"L\", strategy.long, limit = 100.5)\n", "exit=0 unproven=0 warmup=0 tf="},
      {"price = 100.5\nstrategy.entry(\"L\", strategy.long, limit = price)\n", "exit=0 unproven=0 warmup=0 tf="},
      {"price = 100.5\nprice := 101\nstrategy.entry(\"L\", strategy.long, limit = price)\n",
       "exit=0 unproven=1 warmup=0 tf="},
      {"strategy.entry(\"L\", strategy.long, limit = 100.5)\nstrategy.entry(\"S\", strategy.short)\n",
       "exit=0 unproven=1 warmup=0 tf="},
      {"f() =>\n    strategy.exit(\"X\", \"L\", stop = 90)\n", "exit=1 unproven=0 warmup=0 tf="},
      {"if false\n    strategy.exit(\"X\", \"L\", limit = 110)\na = ta.rsi(close, 14)\n",
       "exit=1 unproven=0 warmup=15 tf="},
  };
  // The refusal text would appear in place of the fields, so a row also fails if its script is not
  // admitted.
  for (const Case& c : cases) EXPECT_EQ(admit(decl, c.body), c.expected) << c.body;
}

// A linked library request that converts currency cannot run live; a plain one can.
TEST(LiveAdmission, LibraryRequests) {
  // The request is wrapped in an exported library function and reached through an import, so it is
  // checked as linked code and not as part of the script's own text.
  auto admit_with = [](const std::string& request) {
    const std::string library = "//@version=6\nlibrary(\"req\")\nexport pull() => " + request + "\n";
    CompileOptions options;
    // The key must match the import path in the script, and the digest is computed from the same
    // string that is stored, so the two cannot drift apart when the request changes.
    options.libraries["a/req/1"] = LibrarySource{library, sha256_hex(library)};
    const std::string script = "//@version=6\nstrategy(\"S\", pyramiding = 0)\nimport a/req/1\nv = req.pull()\n";
    // admit passes empty options, so this test calls the compile entry point directly to supply
    // the library.
    auto program = compile_live_program(script, options, std::nullopt);
    // The message is returned without the "error: " prefix that describe adds, hence the bare
    // expected text below.
    return program ? std::string("ok") : program.error().to_string();
  };
  EXPECT_EQ(admit_with("request.security(\"X\", \"D\", close, currency = \"USD\")"),
            "live unsupported library request metadata or currency conversion");
  EXPECT_EQ(admit_with("request.security(\"X\", \"D\", close)"), "ok");
}

TEST(LiveAdmission, CompileReturnsTheProgram) {
  auto program = compile_live_program("//@version=5\nstrategy(\"S\", pyramiding = 0)\nx = 1\n", {}, std::nullopt);
  // Stopping here on a refusal keeps the next line from reading a program that does not exist.
  ASSERT_TRUE(program) << program.error().to_string();
  // Only "x = 1" is counted: the strategy() declaration is not among the program's statements.
  EXPECT_EQ(program->statements.size(), 1u);
}

}  // namespace
}  // namespace duru
