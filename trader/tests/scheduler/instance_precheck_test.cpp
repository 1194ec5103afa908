// The instance precheck: which checks each kind of account and market runs, their order and texts, and what
// the exchange is asked.
#include "scheduler/instance_precheck.hpp"

#include <functional>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "broker/broker_test_support.hpp"
#include "common/engine_digest.hpp"
#include "instance_fixture.hpp"

namespace duru::trader::testing {
namespace {

using nlohmann::json;

// The tests pass a JSON configuration to precheck_instance and compare one string with the
// expected one: the error text, or "ok " and the environment from the report. Before the call a
// test sets what the venue will answer and adds the account whose ID goes into the configuration.
// The venue records what it is asked in venue_->calls, so the first test can also compare the
// requests and their order. A refusal with an empty list was decided before the venue was asked.
const std::string kMarketEntryScript =
    script_with("\"S\", pyramiding = 0", "if close > open\n    strategy.entry(\"L\", strategy.long, 2)\n");
const std::string kExitScript = kLimitEntryScript + "strategy.exit(\"X\", \"L\", stop = 1)\n";

// The appended line is not indented, so it stands outside the if block of the limit script.
// Against the 1h chart of base_configuration, "5" is a lower timeframe, "60" the equal one and
// "240" a higher one.
std::string requesting(const std::string& timeframe) {
  return kLimitEntryScript + "h = request.security(syminfo.tickerid, \"" + timeframe + "\", close)\n";
}

class InstancePrecheck : public BrokerTest {
 protected:
  void SetUp() override {
    BrokerTest::SetUp();
    venue_->rules = btc_instrument_rules("BTCUSDT");
  }
  // Folds success and failure into one string, so a table row needs one expected text. A
  // successful report must also carry success = true and the current engine digest, checked here
  // for each caller.
  std::string precheck(const json& configuration) {
    const Result<json> report = precheck_instance(context(), configuration);
    if (!report) return report.error().to_string();
    EXPECT_EQ(report->at("success"), true);
    EXPECT_EQ(report->at("engine_version"), get_engine_digest());
    return "ok " + report->at("environment").get<std::string>();
  }
};

TEST_F(InstancePrecheck, ChecksByVenueEnvironmentAndMarket) {
  // Expected of the live gate swap account in hedge mode. Its call list ends at the position mode,
  // so the refusal comes before the leverage is read; binance in the same mode passes.
  const std::string spot_hedge = "Gate hedge execution is outside verified capabilities";
  const std::string leverage =
      "automatic execution requires observed leverage 1; adjust it outside this program and precheck again";
  // Decided without asking the venue, unlike the bracket refusal below, which comes after the
  // instrument rules are fetched. The okx row runs the same script on a live spot account and
  // passes.
  const std::string market_buy =
      "this exchange has no exact base-quantity spot market buy; use a provable fixed limit entry";
  const std::string bracket = "this release has no verified native spot bracket; strategy.exit is rejected before "
                              "activation";
  // Starts with the separator so that it can be appended to settings as one expected list:
  // position mode, leverage, then rules.
  const std::string rules_swap = "|get_instrument_rules BTCUSDT futures";
  const std::string settings = "get_position_mode BTCUSDT futures|get_leverage_configuration BTCUSDT futures";
  // Leverage 5 stops a live swap but has no effect in the spot and offline rows, where the
  // settings are not read. An empty market leads to the same futures requests as "swap".
  const struct {
    std::string exchange;
    std::string environment;
    std::string market;  // "" leaves "asset_type" out
    std::string source;
    LeverageConfiguration leverage;
    PositionMode mode;
    std::string expected;
    std::string calls;  // joined with "|"
  } cases[] = {
      // An offline account skips the venue settings, the spot market-buy and the spot bracket checks.
      {"gate", "offline", "spot", kMarketEntryScript + "strategy.exit(\"X\", \"L\", stop = 1)\n", 5,
       PositionMode::Hedge, "ok offline", ""},
      {"binance", "offline", "swap", kExitScript, 5, PositionMode::Hedge, "ok offline", ""},
      {"binance", "live", "swap", kLimitEntryScript, 5, PositionMode::OneWay, leverage, settings},
      {"binance", "live", "", kLimitEntryScript, 1, PositionMode::Hedge, "ok live", settings + rules_swap},
      {"gate", "live", "swap", kLimitEntryScript, 1, PositionMode::Hedge, spot_hedge,
       "get_position_mode BTCUSDT futures"},
      {"gate", "demo", "swap", kLimitEntryScript, 1, PositionMode::OneWay, "ok demo", settings + rules_swap},
      {"okx", "demo", "spot", kExitScript, 5, PositionMode::Hedge, bracket, "get_instrument_rules BTCUSDT spot"},
      {"okx", "demo", "swap", kExitScript, 1, PositionMode::Hedge, "ok demo", settings + rules_swap},
      {"bitget", "live", "spot", kLimitEntryScript, 5, PositionMode::Hedge, "ok live",
       "get_instrument_rules BTCUSDT spot"},
      {"bitget", "live", "spot", kMarketEntryScript, 1, PositionMode::OneWay, market_buy, ""},
      {"gate", "live", "spot", kMarketEntryScript, 1, PositionMode::OneWay, market_buy, ""},
      {"okx", "live", "spot", kMarketEntryScript, 1, PositionMode::OneWay, "ok live",
       "get_instrument_rules BTCUSDT spot"},
  };
  for (const auto& c : cases) {
    const std::string trace = c.exchange + " " + c.environment + " " + c.market + " " + c.expected;
    venue_->calls.clear();
    venue_->leverage = c.leverage;
    venue_->position_mode = c.mode;
    json configuration = base_configuration(c.source);
    configuration["account_id"] = add_account(c.exchange, c.environment);
    if (!c.market.empty()) configuration["asset_type"] = c.market;
    EXPECT_EQ(precheck(configuration), c.expected) << trace;
    std::string calls;
    for (const std::string& call : venue_->calls) calls += (calls.empty() ? "" : "|") + call;
    EXPECT_EQ(calls, c.calls) << trace;
  }
}

TEST_F(InstancePrecheck, RefusalsInOrderWithTheirTexts) {
  const std::string offline = add_account("binance", "offline");
  const std::string disabled = add_account("binance", "offline", false);
  const std::string live = add_account("binance", "live");
  using Edit = std::function<void(json&)>;
  const struct {
    const char* name;
    Edit edit;
    std::string expected;
  } cases[] = {
      {"valid", [](json&) {}, "ok offline"},
      {"configuration first", [](json& c) { c["budget"] = "0"; c["account_id"] = "none"; },
       "budget must be positive"},
      {"account missing", [](json& c) { c["account_id"] = "none"; }, "account not found"},
      {"account disabled", [&](json& c) { c["account_id"] = disabled; }, "account disabled"},
      {"upper-case market", [](json& c) { c["asset_type"] = "SPOT"; }, "unsupported market"},
      {"lower timeframe", [](json& c) { c["source"] = requesting("5"); c["warmup"] = 2000; },
       "cross/lower/equal-timeframe request is outside the live scope"},
      {"equal timeframe", [](json& c) { c["source"] = requesting("60"); },
       "cross/lower/equal-timeframe request is outside the live scope"},
      {"higher timeframe", [](json& c) { c["source"] = requesting("240"); }, "ok offline"},
      {"no exact feed", [](json& c) { c["source"] = requesting("2D"); },
       "requested timeframe has no exact supported exchange feed: 2D"},
      {"misspelt name",
       [](json& c) { c["source"] = kLimitEntryScript + "if close < slwo\n    strategy.close(\"L\")\n"; },
       "Duru name error: undeclared identifier 'slwo' at line 5"},
      {"venue settings unreadable", [&](json& c) { c["account_id"] = live; }, "venue down"},
  };
  // Stays in force for the whole table. The offline rows still get their own results because they
  // do not ask for the position mode; the live row does and returns this error.
  venue_->position_mode = EngineError("venue down");
  for (const auto& c : cases) {
    json configuration = base_configuration();
    configuration["account_id"] = offline;
    c.edit(configuration);
    EXPECT_EQ(precheck(configuration), c.expected) << c.name;
  }
  // The venue's own rules refusal comes back unchanged.
  venue_->position_mode = PositionMode::OneWay;
  // The position mode has to answer first: the settings are read before the rules, so the table's
  // error would otherwise be returned.
  venue_->rules = EngineError("rules unavailable");
  json configuration = base_configuration();
  configuration["account_id"] = live;
  EXPECT_EQ(precheck(configuration), "rules unavailable");
}

TEST_F(InstancePrecheck, TheReportIsTheSameForTheSameConfiguration) {
  json configuration = base_configuration();
  configuration["account_id"] = add_account("okx", "live");
  const Result<json> first = precheck_instance(context(), configuration);
  const Result<json> second = precheck_instance(context(), configuration);
  ASSERT_TRUE(first.ok()) << first.error().to_string();
  ASSERT_TRUE(second.ok());
  // Compares whole reports, so a value that changes from call to call, such as the current time,
  // would fail here.
  EXPECT_EQ(*first, *second);
  EXPECT_EQ(first->at("rules").at("native_symbol"), "BTCUSDT");
  EXPECT_EQ(first->at("environment"), "live");
}

}  // namespace
}  // namespace duru::trader::testing
