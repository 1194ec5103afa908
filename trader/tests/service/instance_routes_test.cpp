// The instance creation and precheck routes and deployment preparation, through the server.
#include <regex>

#include <nlohmann/json.hpp>

#include "broker/fake_exchange_adapter.hpp"
#include "common/canonical_json.hpp"
#include "deployments/deployment_test_support.hpp"
#include "deployments/frozen_configuration.hpp"
#include "ledger/records.hpp"
#include "scheduler/instance_fixture.hpp"
#include "service/live_server_fixture.hpp"

namespace duru::trader::testing {
namespace {

using nlohmann::json;

std::string error_body(const std::string& message) { return json{{"error", message}}.dump(); }

const std::regex kUuidV4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

class InstanceRoutesTest : public LiveServerFixture {
 protected:
  void SetUp() override {
    LiveServerFixture::SetUp();
    account_ = create_account("binance", "offline");
  }
  BrokerContext broker_context() override {
    return BrokerContext{*ledger_, fake_adapter_opener(venue_), MarketDataContext{}};
  }
  json ok(const LiveReply& reply) {
    EXPECT_EQ(reply.status, 200) << reply.body;
    return reply.status == 200 ? json::parse(reply.body) : json();
  }
  std::string create_account(const std::string& exchange, const std::string& environment) {
    json body = {{"name", exchange + " " + environment}, {"exchange", exchange}, {"environment", environment}};
    if (environment != "offline") body.update({{"api_key", "k"}, {"secret_key", "s"}});
    return ok(send("POST", "accounts", body.dump())).value("id", "");
  }
  // The configuration the routes are driven with: a 1m swap on BTCUSDT with a budget of 1000.
  json configuration() {
    return json{{"name", "n"},
                {"source", kLimitEntryScript},
                {"account_id", account_},
                {"symbol", "btc-usdt"},
                {"asset_type", "swap"},
                {"timeframe", "1m"},
                {"budget", "1000"},
                {"max_order_notional", "100"},
                {"max_exposure", "100"},
                {"daily_loss_limit", "50"},
                {"max_price_deviation_bps", "100"}};
  }
  json events() { return ok(get("events"))["events"]; }

  std::shared_ptr<FakeVenue> venue_ = std::make_shared<FakeVenue>();
  std::string account_;
};

TEST_F(InstanceRoutesTest, PrecheckAnswersItsReport) {
  const std::string digest = ok(get("status"))["engine_sha256"];
  EXPECT_EQ(send("POST", "instances/precheck", configuration().dump()).body,
            R"({"activation_checks_pending":["closed-bar warmup and history sufficiency",)"
            R"("account reconciliation and exclusive symbol lock","native protection capabilities"],)"
            R"("checks":["frozen source and dependency AST","required risk limits","observed instrument precision"],)"
            R"("engine_version":")" + digest + R"(","environment":"offline",)"
            R"("rules":{"base_currency":"BTC","contract_size":"1","environment":"offline","min_notional":"1",)"
            R"("min_quantity":"0.001","quantity_step":"0.001","quote_currency":"USDT","symbol":"BTCUSDT",)"
            R"("tick_size":"0.01","verified":true},"success":true,"supported":true,)"
            R"("warning":"Precheck does not authorize or submit orders; activation can still reject insufficient )"
            R"(history or account capabilities."})");

  json hourly = configuration();
  hourly["timeframe"] = "1h";
  hourly["source"] = kLimitEntryScript + "h = request.security(syminfo.tickerid, \"60\", close)\n";
  EXPECT_EQ(send("POST", "instances/precheck", hourly.dump()).body,
            error_body("cross/lower/equal-timeframe request is outside the live scope"));
  EXPECT_TRUE(ok(get("instances"))["instances"].empty());
}

TEST_F(InstanceRoutesTest, CreationRefusesRuntimeKeysAndStoresADraft) {
  const std::size_t before = events().size();
  EXPECT_EQ(send("POST", "instances", "[]").body, error_body("instance configuration must be an object"));
  EXPECT_EQ(send("POST", "instances", R"({"name":"x","status":"running"})").body,
            error_body("runtime state, ownership, pending intents and unknown fields cannot be supplied in instance "
                       "configuration"));
  json with_id = configuration();
  with_id["id"] = "chosen";
  EXPECT_EQ(send("POST", "instances", with_id.dump()).status, 400);
  // An empty object passes the key check and is refused by the precheck.
  EXPECT_EQ(send("POST", "instances", "{}").body, error_body("name is required"));
  json unknown_account = configuration();
  unknown_account["account_id"] = "none";
  EXPECT_EQ(send("POST", "instances", unknown_account.dump()).body, error_body("account not found"));
  EXPECT_TRUE(ok(get("instances"))["instances"].empty());
  EXPECT_EQ(events().size(), before);

  const json record = ok(send("POST", "instances", configuration().dump()));
  const std::string id = record.value("id", "");
  EXPECT_TRUE(std::regex_match(id, kUuidV4)) << id;
  EXPECT_EQ(record["status"], "draft");
  EXPECT_EQ(record["symbol"], "BTCUSDT");
  EXPECT_EQ(record["engine_version"], ok(get("status"))["engine_sha256"]);
  EXPECT_EQ(ok(get("instances"))["instances"], json::array({record}));
  const json last = events().back();
  EXPECT_EQ(last["kind"], "instance.created");
  EXPECT_EQ(last["data"], json({{"id", id}, {"source_sha256", record["source_sha256"]}}));

  const json second = ok(send("POST", "instances", configuration().dump()));
  EXPECT_NE(second["id"], record["id"]);
}

TEST_F(InstanceRoutesTest, DeploymentsArePreparedOnceAndAnsweredAgain) {
  const json body = deployment_request(account_, kLimitEntryScript);
  // Key order and white space of the body do not change its hash: the keys go out in reverse order here.
  std::string text = "{";
  for (auto it = body.crbegin(); it != body.crend(); ++it) {
    if (text.size() > 1) text += " ,\n ";
    text += json(it.key()).dump() + " : " + it.value().dump(1);
  }
  text += "}";
  const LiveReply first = send("POST", "deployments/prepare", text);
  const json answer = ok(first);
  EXPECT_EQ(answer["status"], "prepared");
  EXPECT_EQ(answer["instance_id"], "7dedb586-23c9-403d-8e2d-c3f8a60ddf5c");
  EXPECT_EQ(answer["request_hash"], json_sha256_hex(body));
  EXPECT_EQ(answer["confirmation_payload"]["configuration_fingerprint"], configuration_fingerprint(answer["config"]));
  const json& instance = answer["instance"];
  for (const char* key : {"budget", "max_order_notional", "max_exposure"}) EXPECT_EQ(instance[key], "1000") << key;
  EXPECT_EQ(instance["daily_loss_limit"], "50");
  EXPECT_EQ(instance["daily_loss"], "50");
  EXPECT_EQ(instance["max_price_deviation_bps"], "100");
  EXPECT_EQ(instance["max_entry_deviation_bps"], "100");
  EXPECT_EQ(instance["warmup"], 1000);
  EXPECT_EQ(instance["warmup_bars"], 1000);
  EXPECT_EQ(answer["differences"]["exchange_changed"], false);
  EXPECT_EQ(ok(get("deployments/" + kDeploymentId)), answer);

  EXPECT_EQ(send("POST", "deployments/prepare", body.dump()).body, first.body);
  json changed = body;
  changed["budget"] = "999";
  EXPECT_EQ(send("POST", "deployments/prepare", changed.dump()).body,
            error_body("deployment ID already used for different configuration"));
  changed = body;
  changed["deployment_id"] = "3F2C1A9E-8B7D-4C6E-9F01-23456789ABCD";
  EXPECT_EQ(send("POST", "deployments/prepare", changed.dump()).body,
            error_body("deployment ID must be a canonical UUID"));
  changed["deployment_id"] = "deployment-1";
  EXPECT_EQ(send("POST", "deployments/prepare", changed.dump()).body, error_body("deployment ID is not a UUID"));
}

TEST_F(InstanceRoutesTest, ARefusingPrecheckIsAFailedDeploymentAnswered200) {
  venue_->leverage = 5;
  json body = deployment_request(create_account("binance", "live"), kLimitEntryScript);
  const json answer = ok(send("POST", "deployments/prepare", body.dump()));
  EXPECT_EQ(answer["status"], "failed");
  EXPECT_TRUE(answer["instance_id"].is_null());
  EXPECT_EQ(answer["precheck"]["success"], false);
  EXPECT_TRUE(ok(get("instances"))["instances"].empty());
  EXPECT_EQ(ok(get("deployments/" + kDeploymentId)), answer);
}

}  // namespace
}  // namespace duru::trader::testing
