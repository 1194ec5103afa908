// An engine given the binder checks refuses a binding that no longer holds before its first bar.
#include "setup/chart_binding_hooks.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "interpreter/chart_constants.hpp"
#include "interpreter/engine_construction.hpp"
#include "interpreter/eval_harness.hpp"
#include "setup/chart_binders.hpp"
#include "syntax/script_parser.hpp"

namespace duru {
namespace {

// Drives init_chart_constants with the real binder checks plugged in and compares the resulting
// status text with a table. A case starts from a fresh binding for one symbol, gets currency,
// instrument type, timezone and metadata through the normal binders, and then has its own change
// applied to the finished binding. The engine built around it holds a tiny parsed script, one
// candle and the case's account currency, so the outcome turns on the binding and that currency.
TEST(ChartBindingHooks, ChartConstantsCheckTheBindingAndTheFxFeed) {
  const std::string X = "EX:BTCUSDT";
  struct Case {
    const char* name;
    std::function<void(ChartBinding&)> change;
    std::optional<std::string> account_currency;
    const char* expected;
  } cases[] = {
      {"nothing bound", [](ChartBinding&) {}, std::nullopt, "ok"},
      {"bound as the live program binds", [](ChartBinding&) {}, "USDT", "ok"},
      {"symbol changed after binding", [](ChartBinding& b) { b.symbol = "EX:OTHER"; }, std::nullopt,
       "chart symbol changed after timezone binding"},
      {"FX feed without a chart currency",
       [](ChartBinding& b) {
         b.currency.reset();
         b.account_fx = AccountFxFeed{"USDT", "EUR", {}};
       },
       "EUR", "FX feed needs explicit chart currency"},
      {"account currency differs without a feed", [](ChartBinding&) {}, "EUR",
       "strategy account and chart quote currencies differ; provide a complete, explicit FX feed"},
  };
  for (const Case& c : cases) {
    ChartBinding chart = new_chart_binding(X);
    // The case name selects the setup here, so renaming that entry in the table without this
    // string would make it bind everything.
    if (std::string(c.name) != "nothing bound") {
      ASSERT_TRUE(bind_chart_currency(chart, X, "USDT").ok());
      ASSERT_TRUE(bind_chart_instrument_type(chart, X, "crypto").ok());
      ASSERT_TRUE(bind_chart_timezone(chart, X, "UTC").ok());
      ASSERT_TRUE(bind_symbol_metadata(chart, X, SymbolMetadata{"", 0.01, 0.001, 1.0}).ok());
    }
    // Must follow the binders: it writes fields directly and so reaches states they refuse, such
    // as an FX feed with no chart currency.
    c.change(chart);
    auto program = parse_script("//@version=5\nindicator(\"t\")\nx = 1\n");
    ASSERT_TRUE(program.ok());
    RunStrategySettings declaration;
    declaration.account_currency = c.account_currency;
    testing::TestServices services;
    auto engine = create_engine(std::move(*program), declaration, {Candle{1704067200000, 1, 1, 1, 1, 0}}, chart, "D",
                                services);
    // Set before init_chart_constants, which is the call expected to report what these checks
    // find.
    engine->chart_hooks = &chart_binding_hooks();
    const Status s = init_chart_constants(*engine);
    EXPECT_EQ(s ? std::string("ok") : s.error().to_string(), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace duru
