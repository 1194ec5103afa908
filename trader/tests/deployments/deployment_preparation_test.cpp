// Deployment preparation: the template check, the request's fields, the limits the budget gives, the overrides,
// the stored deployment and its instance, replays and refusals that leave the ledger unchanged.
#include "deployments/deployment_preparation.hpp"

#include <functional>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "broker/broker_test_support.hpp"
#include "common/canonical_json.hpp"
#include "deployments/deployment_fields.hpp"
#include "deployments/deployment_instance_id.hpp"
#include "deployments/deployment_test_support.hpp"
#include "deployments/frozen_configuration.hpp"
#include "deployments/live_template.hpp"
#include "ledger/records.hpp"
#include "scheduler/instance_fixture.hpp"

namespace duru::trader::testing {
namespace {

using nlohmann::json;
using Edit = std::function<void(json&)>;

// Drives deployment preparation from a complete, valid request: each table row edits a fresh copy
// and gives the exact answer expected. The template, decimal and id checks run without a ledger.
// The fixture tests call prepare_deployment over a test ledger and a fake venue, then read the
// records and the event cursor to see what was written. A refused request must leave both alone,
// while a refusal by the precheck is stored as a failed deployment. The constant is the instance
// id derived from kDeploymentId, which lets tests look the instance up or occupy its place
// beforehand.
const std::string kInstanceId = "7dedb586-23c9-403d-8e2d-c3f8a60ddf5c";

// Checks run in a fixed order and the first that fails names the error. A row aimed at a late
// check must therefore keep the earlier ones satisfied, often by changing the same value in the
// template and in its origin.
TEST(LiveTemplate, ChecksInOrderWithTheirTexts) {
  const std::string mismatch = "backtest origin/configuration mismatch";
  const std::string canonical_id = "typed input call ID must be canonical";
  // A library entry must carry the digest of its own source, so the accepted row computes it from
  // this text with sha256_hex.
  const std::string library_source = "//@version=5\nlibrary(\"L\")\n";
  // Call IDs must be written canonically and lie in 1 to 4294967295, which is 2^32 - 1: "01" and
  // "+1" are refused for their form, "0" and "4294967296" for their value. The symbol is compared
  // after normalisation, so "btc-usdt-swap" matches BTCUSDT. The simulation is compared by kind as
  // well as value, so 1000.0 does not match 1000, but an extra null member counts as missing.
  const struct {
    const char* name;
    Edit edit;
    std::string expected;
  } cases[] = {
      {"complete", [](json&) {}, "ok"},
      {"no exchange", [](json& t) { t.erase("exchange"); }, "ok"},
      {"not an object", [](json& t) { t = nullptr; }, "template must be an object"},
      {"unknown key", [](json& t) { t["status"] = "x"; }, "unknown or controlled template field"},
      {"schema", [](json& t) { t["schema"] = "duru-live-template-v2"; }, "invalid backtest template identity"},
      {"run", [](json& t) { t["run_id"] = "run-2"; }, "invalid backtest template identity"},
      {"run not text", [](json& t) { t["run_id"] = 1; }, "invalid backtest template identity"},
      {"no source", [](json& t) { t.erase("source"); }, "source is required"},
      {"source too long", [](json& t) { t["source"] = std::string(1048577, 'x'); }, "backtest source digest mismatch"},
      {"no digest", [](json& t) { t["source_sha256"] = ""; }, "source_sha256 is required"},
      {"digest upper case",
       [](json& t) {
         // The digest is compared as exact text, so the same hexadecimal value in upper case is
         // refused.
         std::string digest = t["source_sha256"];
         // The cast to unsigned char is needed because std::toupper is undefined for negative
         // values other than EOF.
         for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         t["source_sha256"] = digest;
       },
       "backtest source digest mismatch"},
      {"no fingerprint", [](json& t) { t.erase("fingerprint"); }, "fingerprint is required"},
      {"fingerprint of 256 bytes",
       [](json& t) {
         // All three copies of the fingerprint change together, so they still agree and only the
         // length is tested: 256 bytes is the longest accepted.
         t["fingerprint"] = t["source_revision"] = t["origin"]["fingerprint"] = std::string(256, 'f');
       },
       "ok"},
      {"fingerprint of 257 bytes",
       [](json& t) {
         // One byte more is refused, with the same text as a revision that differs from the
         // fingerprint.
         t["fingerprint"] = t["source_revision"] = t["origin"]["fingerprint"] = std::string(257, 'f');
       },
       "invalid immutable backtest revision"},
      {"revision differs", [](json& t) { t["source_revision"] = "rev-2"; }, "invalid immutable backtest revision"},
      {"origin not an object", [](json& t) { t["origin"] = json::array(); }, mismatch},
      {"origin run", [](json& t) { t["origin"]["run_id"] = "run-2"; }, mismatch},
      {"origin digest", [](json& t) { t["origin"].erase("source_sha256"); }, mismatch},
      {"origin revision", [](json& t) { t["origin"]["fingerprint"] = "rev-2"; }, mismatch},
      {"simulation float for integer",
       [](json& t) { t["origin"]["simulation"]["initialCapital"] = 1000.0; }, mismatch},
      {"simulation with a null member", [](json& t) { t["origin"]["simulation"]["extra"] = nullptr; }, "ok"},
      {"origin timeframe", [](json& t) { t["origin"]["market_source"]["timeframe"] = "5m"; },
       "backtest origin timeframe mismatch"},
      {"origin symbol missing", [](json& t) { t["origin"]["market_source"].erase("symbol"); },
       "symbol is required"},
      {"origin symbol in another form", [](json& t) { t["origin"]["market_source"]["symbol"] = "btc-usdt-swap"; },
       "ok"},
      {"origin symbol not USDT", [](json& t) { t["origin"]["market_source"]["symbol"] = "BTCEUR"; },
       "only USDT instruments supported"},
      {"origin symbol other", [](json& t) { t["origin"]["market_source"]["symbol"] = "ETHUSDT"; },
       "backtest origin symbol mismatch"},
      {"properties not an object",
       [](json& t) { t["strategy_properties"] = t["origin"]["simulation"] = json::array(); },
       "effective strategy properties are required"},
      {"a property missing",
       [](json& t) {
         t["strategy_properties"].erase("closeEntriesRule");
         // The origin's simulation must follow the edit. Otherwise the comparison of the two would
         // answer with the mismatch text before the completeness check is reached.
         t["origin"]["simulation"] = t["strategy_properties"];
       },
       "complete effective strategy properties are required"},
      {"a property too many",
       [](json& t) { t["strategy_properties"]["extra"] = t["origin"]["simulation"]["extra"] = 1; },
       "complete effective strategy properties are required"},
      {"params not an object", [](json& t) { t["params"] = json::array(); },
       "typed params and locked libraries are required"},
      {"no libraries", [](json& t) { t.erase("libraries"); }, "typed params and locked libraries are required"},
      {"input id at the top", [](json& t) { t["params"]["4294967295"] = {{"type", "int"}, {"value", 1}}; }, "ok"},
      {"input id too large", [&](json& t) { t["params"]["4294967296"] = {{"type", "int"}, {"value", 1}}; },
       canonical_id},
      {"input id 01", [&](json& t) { t["params"]["01"] = {{"type", "int"}, {"value", 1}}; }, canonical_id},
      {"input id +1", [&](json& t) { t["params"]["+1"] = {{"type", "int"}, {"value", 1}}; }, canonical_id},
      {"input id 0", [&](json& t) { t["params"]["0"] = {{"type", "int"}, {"value", 1}}; }, canonical_id},
      {"input id -1", [&](json& t) { t["params"]["-1"] = {{"type", "int"}, {"value", 1}}; }, canonical_id},
      {"input not an object", [](json& t) { t["params"]["1"] = 5; }, "typed input must be an object"},
      {"input extra key", [](json& t) { t["params"]["1"] = {{"type", "int"}, {"value", 1}, {"x", 1}}; },
       "unknown or controlled typed input field"},
      {"input without value", [](json& t) { t["params"]["1"] = {{"type", "int"}}; },
       "typed input type/value is required"},
      {"library", [&](json& t) { t["libraries"]["u/L/1"] = {{"source", library_source}, {"sha256", sha256_hex(library_source)}}; },
       "ok"},
      {"library digest", [&](json& t) { t["libraries"]["u/L/1"] = {{"source", library_source}, {"sha256", "00"}}; },
       "locked library digest mismatch"},
      {"library extra key",
       [&](json& t) { t["libraries"]["u/L/1"] = {{"source", library_source}, {"sha256", "00"}, {"x", 1}}; },
       "unknown or controlled locked library field"},
      {"library without source", [](json& t) { t["libraries"]["u/L/1"] = {{"sha256", "00"}}; },
       "source is required"},
      {"market", [](json& t) { t["asset_type"] = "futures"; }, "backtest market type is unsupported"},
      {"timeframe",
       [](json& t) { t["timeframe"] = t["origin"]["market_source"]["timeframe"] = "2m"; },
       "unsupported fixed timeframe: 2m"},
  };
  for (const auto& c : cases) {
    // A new template for each row keeps one row's edit from leaking into the next.
    json live = live_template(kLimitEntryScript);
    c.edit(live);
    // "run-1" is the run the template must belong to; the row that sets "run-2" fails against it.
    const Status status = check_live_template(live, "run-1");
    EXPECT_EQ(status ? "ok" : status.error().to_string(), c.expected) << c.name;
  }
}

TEST(DeploymentFields, ClosedKeysAndPlainDecimals) {
  // The list says which keys may appear, not which must, so an empty object passes.
  EXPECT_TRUE(reject_unknown_fields(json::object(), {"a"}, "thing").ok());
  EXPECT_TRUE(reject_unknown_fields(json{{"a", 1}}, {"a", "b"}, "thing").ok());
  // Keys are matched with case, so "A" is unknown although "a" is allowed.
  EXPECT_EQ(reject_unknown_fields(json{{"a", 1}, {"A", 1}}, {"a"}, "thing").error().to_string(),
            "unknown or controlled thing field");
  EXPECT_EQ(reject_unknown_fields(nullptr, {"a"}, "start authorization").error().to_string(),
            "start authorization must be an object");

  // Three refusals are told apart. A value that is missing, empty or not text is "required". Text
  // with a character other than digits and a dot, including a sign, blank or exponent, is not
  // plain. Digits and dots that form no number, or need more than 28 decimal places, are invalid
  // or over-precision. Accepted text keeps trailing zeros, as in "100.50", but loses leading ones,
  // so "007" reads as 7.
  const struct {
    json value;
    std::string expected;
  } cases[] = {
      {"100.50", "100.50"},
      {"007", "7"},
      {"0.0000000000000000000000000001", "0.0000000000000000000000000001"},
      {"0.00000000000000000000000000001", "invalid or over-precision amount"},
      {"1.2.3", "invalid or over-precision amount"},
      {".", "invalid or over-precision amount"},
      {"-1", "amount must be a plain decimal string"},
      {"+1", "amount must be a plain decimal string"},
      {"1e3", "amount must be a plain decimal string"},
      {" 1", "amount must be a plain decimal string"},
      {"1_000", "amount must be a plain decimal string"},
      {"", "amount is required"},
      {1000, "amount is required"},
      {nullptr, "amount is required"},
  };
  for (const auto& c : cases) {
    const Result<Decimal> value = read_plain_decimal_field(json{{"amount", c.value}}, "amount");
    EXPECT_EQ(value ? value->to_string() : value.error().to_string(), c.expected) << c.value.dump();
  }
}

TEST(DeploymentInstanceId, DerivedFromTheDeploymentId) {
  EXPECT_EQ(derive_deployment_instance_id(kDeploymentId), kInstanceId);
  // Deriving twice must give the same id. A repeated preparation relies on this to arrive at the
  // same instance record.
  EXPECT_EQ(derive_deployment_instance_id(kDeploymentId), derive_deployment_instance_id(kDeploymentId));
  EXPECT_NE(derive_deployment_instance_id("3f2c1a9e-8b7d-4c6e-9f01-23456789abce"), kInstanceId);
}

// Adds one offline account and a lock to the broker fixture. The members are set up anew for each
// test, so a deployment ID used in one test is still free in the next.
class DeploymentPreparation : public BrokerTest {
 protected:
  void SetUp() override {
    // The base setup has to come first, because adding the account uses the ledger it provides.
    BrokerTest::SetUp();
    account_ = add_account("binance", "offline");
  }
  Result<json> prepare(const json& request) { return prepare_deployment(context(), lock_, request); }
  // Reads the cursor of the whole event stream. Tests take it before and after a call, and an
  // equal value means that the call appended no event.
  std::int64_t event_count() { return events_after(*ledger_, 0)->at("cursor").get<std::int64_t>(); }
  // The account is read when the request is built, so this works only after SetUp has filled it
  // in.
  json request(const std::string& source = kLimitEntryScript) { return deployment_request(account_, source); }

  std::string account_;
  FifoAsyncLock lock_;
};

TEST_F(DeploymentPreparation, StoresTheDeploymentItsInstanceAndTheEvent) {
  const json body = request();
  const Result<json> answer = prepare(body);
  ASSERT_TRUE(answer.ok()) << answer.error().to_string();
  EXPECT_EQ(answer->at("status"), "prepared");
  EXPECT_EQ(answer->at("instance_id"), kInstanceId);
  // The hash covers the request body as sent. It is what separates a repeat of the same request
  // from a different one under the same deployment ID.
  EXPECT_EQ(answer->at("request_hash"), json_sha256_hex(body));

  // The outer value() unwraps the ledger's result and the star unwraps the record inside it, which
  // must exist.
  const json instance = *get_record(*ledger_, "instances", kInstanceId).value();
  EXPECT_EQ(answer->at("instance"), instance);
  // The frozen config and the instance start out identical; later changes to the instance do not
  // belong in the config.
  EXPECT_EQ(answer->at("config"), instance);
  EXPECT_EQ(answer->at("confirmation_payload"),
            json({{"deployment_id", kDeploymentId}, {"configuration_fingerprint", configuration_fingerprint(instance)}}));
  EXPECT_EQ(answer->at("origin"), body["template"]["origin"]);
  EXPECT_EQ(answer->at("precheck").at("success"), true);
  EXPECT_TRUE(answer->at("created_at").is_number_integer());

  // A budget of 1000 gives an order and an exposure limit of 1000 each, and a daily loss of 5
  // percent, 1000 x 0.05 = 50. Loss, price deviation and warmup are each stored under two names
  // that must hold the same value.
  const json expected_configuration = {
      {"name", "Deployed"},           {"source_name", "trend.duru"},     {"source_revision", "rev-1"},
      {"parameters", json::object()}, {"libraries", json::object()},     {"account_id", account_},
      {"symbol", "BTCUSDT"},          {"asset_type", "swap"},            {"timeframe", "1m"},
      {"budget", "1000"},             {"max_order_notional", "1000"},    {"max_exposure", "1000"},
      {"daily_loss_limit", "50"},     {"daily_loss", "50"},              {"max_price_deviation_bps", "100"},
      {"max_entry_deviation_bps", "100"}, {"warmup", 1000},             {"warmup_bars", 1000},
      {"leverage", 1},                {"deployment_id", kDeploymentId}, {"status", "draft"},
      {"id", kInstanceId},            {"strategy_properties", template_strategy_properties()}};
  // Only the listed members are compared, so the instance may carry others, such as the account
  // snapshot checked next.
  for (const auto& [key, value] : expected_configuration.items()) EXPECT_EQ(instance.at(key), value) << key;
  // The comparison is of the whole object, so the snapshot holds these four members and nothing
  // else from the account.
  EXPECT_EQ(instance.at("account_snapshot"),
            json({{"environment", "offline"}, {"exchange", "binance"}, {"id", account_}, {"name", "binance offline"}}));
  EXPECT_EQ(instance.at("account_revision"), *compute_account_revision(*ledger_, account_));

  // The raw pieces join into one JSON text. The backtest capital is a number and the live budget
  // is text, and the comparison covers every member, so a reworded explanation fails here too.
  EXPECT_EQ(answer->at("differences"),
            json::parse(R"({"daily_loss":"realized P&L less actual fees triggers pause; it is not a guaranteed loss cap or automatic flatten",)"
                        R"("exchange_changed":false,"execution_timing":"closed-bar signals execute after the real close; no backtest close/next-open fill guarantee",)"
                        R"("initial_capital":{"backtest":1000,"live_budget":"1000"},"live_exchange":"binance","live_symbol":"BTCUSDT",)"
                        R"("margin":"backtest margins are source configuration, not venue leverage; observed live leverage must remain 1",)"
                        R"("original_exchange":"binance","original_symbol":"BTCUSDT",)"
                        R"("simulation_only":["commissionType","commissionValue","slippageTicks","backtestFillLimitsAssumption"],)"
                        R"("symbol_changed":false})"));

  const json events = events_after(*ledger_, 0)->at("events");
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back()["kind"], "deployment.prepared");
  // The event carries the deployment as stored, so a reader of the stream gets the complete
  // record.
  EXPECT_EQ(events.back()["data"], *get_record(*ledger_, "deployments", kDeploymentId).value());

  // The same body again is answered with the present state and writes nothing, even with the account disabled.
  AccountInput disabled;
  disabled.name = "binance offline";
  disabled.exchange = "binance";
  disabled.environment = "offline";
  disabled.enabled = false;
  ASSERT_TRUE(upsert_account(*ledger_, account_, disabled).ok());
  // The cursor is read after the account is disabled, so the comparison below covers the repeated
  // request alone.
  const std::int64_t before = event_count();
  const Result<json> again = prepare(body);
  ASSERT_TRUE(again.ok()) << again.error().to_string();
  EXPECT_EQ(*again, *answer);
  EXPECT_EQ(event_count(), before);
  json changed = body;
  changed["budget"] = "1001";
  // The ID is checked before the account: the account is disabled by now, yet the answer is about
  // the reused ID.
  EXPECT_EQ(prepare(changed).error().to_string(), "deployment ID already used for different configuration");
}

TEST_F(DeploymentPreparation, RequestChecksInOrder) {
  const std::string disabled = add_account("binance", "offline", false);
  // Each row breaks one thing in a valid request. The timeframe may be left out, but an explicit
  // null is refused like a different value. The deployment ID must be in canonical form, so upper
  // case, missing hyphens and braces fail although they parse as UUIDs. The warmup override must
  // be an integer from 1000 to 100000; text and 1000.0 are refused as well.
  const struct {
    const char* name;
    Edit edit;
    // Two budgets are refused because their 5 percent has no exact decimal. For 10^-28 it is 5 x
    // 10^-30, which needs 30 places where 28 are possible. For 79228162514264337593543950335,
    // which is 2^96 - 1, it ends in .75, and keeping both places needs a coefficient of about 3.96
    // x 10^29, above the 96-bit limit of about 7.9 x 10^28.
    std::string expected;
  } cases[] = {
      {"not an object", [](json& r) { r = json::array(); }, "deployment request must be an object"},
      {"unknown key", [](json& r) { r["status"] = "prepared"; }, "unknown or controlled deployment request field"},
      {"no id", [](json& r) { r.erase("deployment_id"); }, "deployment_id is required"},
      {"id not a UUID", [](json& r) { r["deployment_id"] = "dep-1"; }, "deployment ID is not a UUID"},
      {"id upper case", [](json& r) { r["deployment_id"] = "3F2C1A9E-8B7D-4C6E-9F01-23456789ABCD"; },
       "deployment ID must be a canonical UUID"},
      {"id unhyphenated", [](json& r) { r["deployment_id"] = "3f2c1a9e8b7d4c6e9f0123456789abcd"; },
       "deployment ID must be a canonical UUID"},
      {"id in braces", [](json& r) { r["deployment_id"] = "{3f2c1a9e-8b7d-4c6e-9f01-23456789abcd}"; },
       "deployment ID must be a canonical UUID"},
      {"no run", [](json& r) { r.erase("run_id"); }, "run_id is required"},
      {"no template", [](json& r) { r.erase("template"); }, "template must be an object"},
      {"template of another run", [](json& r) { r["run_id"] = "run-2"; }, "invalid backtest template identity"},
      {"other timeframe", [](json& r) { r["timeframe"] = "5m"; },
       "live timeframe must equal the source backtest timeframe"},
      {"null timeframe", [](json& r) { r["timeframe"] = nullptr; },
       "live timeframe must equal the source backtest timeframe"},
      {"no account", [](json& r) { r.erase("account_id"); }, "account_id is required"},
      {"unknown account", [](json& r) { r["account_id"] = "none"; }, "account not found"},
      {"disabled account", [&](json& r) { r["account_id"] = disabled; }, "account disabled"},
      {"budget number", [](json& r) { r["budget"] = 1000; }, "budget is required"},
      {"budget zero", [](json& r) { r["budget"] = "0.00"; }, "budget must be positive"},
      {"budget negative", [](json& r) { r["budget"] = "-5"; }, "budget must be a plain decimal string"},
      {"budget exponent", [](json& r) { r["budget"] = "1e3"; }, "budget must be a plain decimal string"},
      {"budget blank", [](json& r) { r["budget"] = " 100"; }, "budget must be a plain decimal string"},
      {"budget in the 28th place", [](json& r) { r["budget"] = "0.0000000000000000000000000001"; },
       "budget precision cannot represent an exact 5 percent daily loss threshold"},
      {"budget at the 96-bit top", [](json& r) { r["budget"] = "79228162514264337593543950335"; },
       "budget precision cannot represent an exact 5 percent daily loss threshold"},
      {"no symbol", [](json& r) { r.erase("symbol"); }, "symbol is required"},
      {"symbol not USDT", [](json& r) { r["symbol"] = "BTCEUR"; }, "only USDT instruments supported"},
      {"overrides null", [](json& r) { r["risk_overrides"] = nullptr; }, "risk override must be an object"},
      {"override controlled", [](json& r) { r["risk_overrides"] = {{"max_price_deviation_bps", "1"}}; },
       "unknown or controlled risk override field"},
      {"override negative", [](json& r) { r["risk_overrides"] = {{"max_exposure", "-1"}}; },
       "max_exposure must be a plain decimal string"},
      {"warmup 999", [](json& r) { r["risk_overrides"] = {{"warmup_bars", 999}}; },
       "warmup override must be an integer 1000..100000"},
      {"warmup 100001", [](json& r) { r["risk_overrides"] = {{"warmup_bars", 100001}}; },
       "warmup override must be an integer 1000..100000"},
      {"warmup text", [](json& r) { r["risk_overrides"] = {{"warmup_bars", "1000"}}; },
       "warmup override must be an integer 1000..100000"},
      {"warmup float", [](json& r) { r["risk_overrides"] = {{"warmup_bars", 1000.0}}; },
       "warmup override must be an integer 1000..100000"},
      {"warmup past the history",
       [](json& r) {
         // 21 averages of 5000 bars, each over the one before: 105000 bars before the last is real.
         std::string body = "a0 = ta.sma(close, 5000)\n";
         // Appends a1 to a20, each averaging the one before; for i = 1 the line is "a1 =
         // ta.sma(a0, 5000)". With a0 that makes 21 averages.
         for (int i = 1; i < 21; ++i)
           body += "a" + std::to_string(i) + " = ta.sma(a" + std::to_string(i - 1) + ", 5000)\n";
         // The template is rebuilt around the new script, because swapping the source alone would
         // fail on its digest before the warmup is looked at.
         r["template"] = live_template(script_with("\"S\", pyramiding = 0", body));
       },
       "verifiable warmup exceeds the supported history limit"},
  };
  for (const auto& c : cases) {
    json body = request();
    c.edit(body);
    // Taken anew for each row, so a failure points to the row that wrote an event.
    const std::int64_t before = event_count();
    const Result<json> answer = prepare(body);
    EXPECT_EQ(answer ? "prepared" : answer.error().to_string(), c.expected) << c.name;
    EXPECT_EQ(event_count(), before) << c.name;
  }
  // Checked once after all rows: none of the refusals left a deployment or an instance behind.
  EXPECT_TRUE(list_records(*ledger_, "deployments")->empty());
  EXPECT_TRUE(list_records(*ledger_, "instances")->empty());
}

TEST_F(DeploymentPreparation, BudgetLimitsOverridesAndWarmup) {
  // An average over 2500 bars asks for more warmup than the default of 1000, which lets a row set
  // the script's need against an override.
  const std::string sma2500 = script_with("\"S\"", "m = ta.sma(close, 2500)\n");
  // The budget keeps the scale it was written with, so "100.00" stays and is copied to the order
  // and exposure limits. The computed loss is reduced, giving "5", and a budget of 0.01 gives
  // 0.0005. A warmup override can raise the value but not go below what the script needs: 2500
  // stands against an override of 1000.
  const struct {
    const char* name;
    Edit edit;
    json expected;  // members of the instance record
  } cases[] = {
      {"budget 100", [](json& r) { r["budget"] = "100"; },
       {{"budget", "100"}, {"max_order_notional", "100"}, {"max_exposure", "100"}, {"daily_loss_limit", "5"}}},
      {"budget keeps its scale", [](json& r) { r["budget"] = "100.00"; },
       {{"budget", "100.00"}, {"max_order_notional", "100.00"}, {"max_exposure", "100.00"},
        {"daily_loss_limit", "5"}, {"daily_loss", "5"}}},
      {"a cent", [](json& r) { r["budget"] = "0.01"; }, {{"daily_loss_limit", "0.0005"}}},
      {"decimal overrides normalised",
       [](json& r) {
         // Overrides are stored without trailing zeros, so "50.500" becomes "50.5". The loss and
         // deviation overrides also set their second names, daily_loss_limit and
         // max_price_deviation_bps.
         r["risk_overrides"] = {{"max_order_notional", "50.500"}, {"max_exposure", "700.0"}, {"daily_loss", "10.0"},
                                {"max_entry_deviation_bps", "25"}};
       },
       {{"budget", "1000"}, {"max_order_notional", "50.5"}, {"max_exposure", "700"}, {"daily_loss_limit", "10"},
        {"daily_loss", "10"}, {"max_price_deviation_bps", "25"}, {"max_entry_deviation_bps", "25"}}},
      {"warmup override", [](json& r) { r["risk_overrides"] = {{"warmup_bars", 100000}}; },
       {{"warmup", 100000}, {"warmup_bars", 100000}}},
      {"the script's warmup wins",
       [&](json& r) {
         r["template"] = live_template(sma2500);
         r["risk_overrides"] = {{"warmup_bars", 1000}};
       },
       {{"warmup", 2500}, {"warmup_bars", 2500}}},
      {"another live symbol", [](json& r) { r["symbol"] = "eth-usdt"; }, {{"symbol", "ETHUSDT"}}},
      {"the same timeframe", [](json& r) { r["timeframe"] = "1m"; }, {{"timeframe", "1m"}}},
  };
  int n = 0;
  for (const auto& c : cases) {
    json body = request();
    c.edit(body);
    // Each row needs its own ID, because all rows share one ledger and a used ID with another body
    // is refused. The prefix leaves room for one digit, so an eleventh row would no longer form a
    // valid UUID.
    body["deployment_id"] = "00000000-0000-4000-8000-00000000000" + std::to_string(n++);
    const Result<json> answer = prepare(body);
    ASSERT_TRUE(answer.ok()) << c.name << ": " << answer.error().to_string();
    EXPECT_EQ(answer->at("status"), "prepared") << c.name;
    // Only the members a row names are compared, so each row states just what its edit affects.
    for (const auto& [key, value] : c.expected.items()) EXPECT_EQ(answer->at("instance").at(key), value) << c.name;
  }
}

TEST_F(DeploymentPreparation, DifferencesFromTheBacktest) {
  json body = request();
  body["symbol"] = "ETHUSDT";
  // The template's exchange is optional. Without it the original is reported as null and the
  // exchange counts as changed, since there is nothing for it to equal.
  body["template"].erase("exchange");
  const Result<json> answer = prepare(body);
  ASSERT_TRUE(answer.ok()) << answer.error().to_string();
  const json& differences = answer->at("differences");
  EXPECT_EQ(differences["symbol_changed"], true);
  EXPECT_EQ(differences["original_symbol"], "BTCUSDT");
  EXPECT_EQ(differences["live_symbol"], "ETHUSDT");
  EXPECT_EQ(differences["exchange_changed"], true);
  EXPECT_TRUE(differences["original_exchange"].is_null());
  EXPECT_EQ(differences["live_exchange"], "binance");
}

TEST_F(DeploymentPreparation, APrecheckRefusalIsStoredAsFailed) {
  // The precheck requires an observed leverage of 1, so 5 makes it refuse.
  venue_->leverage = 5;
  json body = request();
  // A live account is used here so that the precheck meets the leverage reported by the fake
  // venue.
  body["account_id"] = add_account("binance", "live");
  const Result<json> answer = prepare(body);
  // A refusal by the precheck is not an error of the call: the answer is ok and the outcome is in
  // its status.
  ASSERT_TRUE(answer.ok()) << answer.error().to_string();
  EXPECT_EQ(answer->at("status"), "failed");
  EXPECT_TRUE(answer->at("instance_id").is_null());
  EXPECT_FALSE(answer->contains("instance"));
  EXPECT_EQ(answer->at("precheck"),
            json({{"success", false},
                  {"supported", false},
                  {"error", "automatic execution requires observed leverage 1; adjust it outside this program and "
                            "precheck again"}}));
  // The answer is the stored record itself, with no instance merged in, because none was created.
  EXPECT_EQ(*answer, *get_record(*ledger_, "deployments", kDeploymentId).value());
  EXPECT_TRUE(list_records(*ledger_, "instances")->empty());
  // Its instance id is still the derived one inside the frozen configuration.
  EXPECT_EQ(answer->at("config").at("id"), kInstanceId);
  // A repeat is answered with the failed record; the id can never be prepared again with another body.
  EXPECT_EQ(*prepare(body), *answer);
  // With the leverage put right the precheck would no longer object, so the refusal below comes
  // from the ID being bound to the first body.
  venue_->leverage = 1;
  body["budget"] = "2000";
  EXPECT_EQ(prepare(body).error().to_string(), "deployment ID already used for different configuration");
}

// What another writer does while the precheck reads the venue (here: when the precheck opens the account's
// adapter) is found before anything is written.
TEST_F(DeploymentPreparation, ChangesDuringThePrecheckAreFound) {
  const std::string live = add_account("binance", "live");
  // Both rows run on one ledger and under one deployment ID. The row that stores a deployment must
  // stay last, because after it the ID is taken before a preparation begins.
  const struct {
    const char* name;
    // The ASSERT macros return from the enclosing function on failure, so these callbacks must
    // return void.
    std::function<void()> meanwhile;
    std::string expected;
  } cases[] = {
      {"account edited",
       [&] {
         AccountInput input;
         // The new name alone changes the account's revision. Preparation compares the revision
         // again after the precheck and refuses when it has moved.
         input.name = "renamed";
         input.exchange = "binance";
         input.environment = "live";
         input.api_key = "key";
         input.secret_key = "secret";
         ASSERT_TRUE(upsert_account(*ledger_, live, input).ok());
       },
       "account changed during preparation; retry with a new deployment ID"},
      {"deployment stored",
       [&] { ASSERT_TRUE(put_record(*ledger_, "deployments", kDeploymentId, {{"id", kDeploymentId}}).ok()); },
       "deployment concurrently prepared; query its status"},
  };
  for (const auto& c : cases) {
    const AdapterOpener venue = fake_adapter_opener(venue_);
    // This opener makes the other writer's change first and then hands out the fake adapter. The
    // change therefore lands after preparation has read the account and looked up the ID, but
    // before it stores anything. It captures by reference, so the context must not outlive this
    // pass of the loop.
    const BrokerContext broker{*ledger_, [&](Exchange exchange, const ApiCredentials& credentials, bool demo) {
                                 c.meanwhile();
                                 return venue(exchange, credentials, demo);
                               },
                               MarketDataContext{}};
    json body = request();
    body["account_id"] = live;
    const std::int64_t before = event_count();
    const Result<json> answer = prepare_deployment(broker, lock_, body);
    EXPECT_EQ(answer ? "prepared" : answer.error().to_string(), c.expected) << c.name;
    // The change made inside the opener falls between the two readings as well, so the equality
    // holds only because those direct ledger writes append no event.
    EXPECT_EQ(event_count(), before) << c.name;
    EXPECT_TRUE(list_records(*ledger_, "instances")->empty()) << c.name;
  }
}

TEST_F(DeploymentPreparation, AnOccupiedInstanceIdIsRefused) {
  // The instance ID is known beforehand because it is derived from the deployment ID, so its place
  // can be taken before the request is made.
  ASSERT_TRUE(put_record(*ledger_, "instances", kInstanceId, {{"id", kInstanceId}}).ok());
  EXPECT_EQ(prepare(request()).error().to_string(), "deployment instance ID already occupied");
  // The occupied record is not taken over, and no deployment is stored that would point to an
  // instance it did not create.
  EXPECT_TRUE(list_records(*ledger_, "deployments")->empty());
}

}  // namespace
}  // namespace duru::trader::testing
