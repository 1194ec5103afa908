// The instance routes (creation, precheck, start, pause, resume, stop) and the deployment routes (preparation,
// start), through the server; activation runs over scripted scheduler operations.
#include <regex>

#include <nlohmann/json.hpp>

#include "broker/fake_exchange_adapter.hpp"
#include "common/canonical_json.hpp"
#include "deployments/deployment_test_support.hpp"
#include "deployments/frozen_configuration.hpp"
#include "ledger/records.hpp"
#include "scheduler/activation_operations.hpp"
#include "scheduler/instance_fixture.hpp"
#include "service/live_server_fixture.hpp"

namespace duru::trader::testing {
namespace {

using nlohmann::json;

// Drives the instance and deployment routes over HTTP against a running server and compares status
// codes, exact error texts and stored records. The fixture opens an offline account, points the
// server at scripted scheduler operations and fetches confirmation tokens; a test then posts
// configurations or control actions and reads the outcome back through the API or the ledger. A
// token has to be fetched for the same action and payload that the later request stands for. The
// venue and the operations are shared with the server, so a test changes them before the request
// that should meet the change.
std::string error_body(const std::string& message) { return json{{"error", message}}.dump(); }

// Lower-case version 4 UUIDs: the third group starts with 4, and the fourth with 8, 9, a or b for
// the variant bits. It is used with regex_match, so the whole id has to fit.
const std::regex kUuidV4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

// Both shared objects are built with the fixture, before SetUp runs, so broker_context() has a
// venue to hand out by then.
class InstanceRoutesTest : public LiveServerFixture {
 protected:
  // The base comes first: creating the account already sends a request to the server, and state_
  // is used right after.
  void SetUp() override {
    LiveServerFixture::SetUp();
    account_ = create_account("binance", "offline");
    const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    // Rounds the clock down to a whole minute and steps back one more, which gives the start of
    // the last finished bar. With kMinute at 60000 ms, a clock of 125000 gives 125000 - 5000 -
    // 60000 = 60000.
    operations_->newest_bar = now - now % kMinute - kMinute;
    // The fixture keeps its own pointer to the same object, so a test can script a failure or look
    // at the recorded calls later.
    state_->scheduler_operations = operations_;
  }
  // The order matters: sessions are told to stop, their threads get up to 60 seconds to end, and
  // the base is taken down last, when they should no longer be using its state.
  void TearDown() override {
    ASSERT_TRUE(stop_engine_sessions(state_->runtime_registry));
    EXPECT_TRUE(state_->session_threads.wait_until_none(std::chrono::seconds(60)));
    LiveServerFixture::TearDown();
  }
  // A confirmation token for the action and payload.
  std::string token(const std::string& action, const json& payload) {
    // If the confirm route refuses, ok() records the failure and returns null; turning the missing
    // token into a string then throws, which ends the test at this point.
    return ok(send("POST", "confirm", json{{"action", action}, {"payload", payload}}.dump()))["confirmation_token"];
  }
  // The body with the token for it (without its own token) added.
  std::string confirmed(const std::string& action, const json& payload, json body) {
    // The body is a copy, so the caller's JSON stays unchanged. A null body becomes an object on
    // this access, which lets callers pass nullptr for "nothing but the token".
    body["confirmation_token"] = token(action, payload);
    return body.dump();
  }
  // A draft instance made through the API; its id.
  std::string create_draft() { return ok(send("POST", "instances", configuration().dump()))["id"]; }
  // Every adapter opened through this context works on venue_, so a leverage set there by a test
  // is what a later precheck finds. The market data context is left at its defaults.
  BrokerContext broker_context() override {
    return BrokerContext{*ledger_, fake_adapter_opener(venue_), MarketDataContext{}};
  }
  // Returns null for a status other than 200 instead of parsing the body. It uses EXPECT because
  // gtest's ASSERT macros return without a value and do not compile in a function that returns
  // one.
  json ok(const LiveReply& reply) {
    EXPECT_EQ(reply.status, 200) << reply.body;
    return reply.status == 200 ? json::parse(reply.body) : json();
  }
  std::string create_account(const std::string& exchange, const std::string& environment) {
    json body = {{"name", exchange + " " + environment}, {"exchange", exchange}, {"environment", environment}};
    // An offline account is created without keys; for other environments placeholder keys are
    // added to the same body.
    if (environment != "offline") body.update({{"api_key", "k"}, {"secret_key", "s"}});
    return ok(send("POST", "accounts", body.dump())).value("id", "");
  }
  // The configuration the routes are driven with: a 1m swap on BTCUSDT with a budget of 1000.
  json configuration() {
    // The symbol goes out as "btc-usdt" and comes back as BTCUSDT in the created record. Amounts
    // are JSON strings, not numbers.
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
  // Newest last: the creation test takes back() as the event of the request it has just made.
  json events() { return ok(get("events"))["events"]; }

  std::shared_ptr<FakeVenue> venue_ = std::make_shared<FakeVenue>();
  std::shared_ptr<ActivationOperations> operations_ = std::make_shared<ActivationOperations>();
  std::string account_;
};

TEST_F(InstanceRoutesTest, PrecheckAnswersItsReport) {
  const std::string digest = ok(get("status"))["engine_sha256"];
  // The raw body is compared, not parsed JSON, so the order of the keys and the absence of white
  // space are checked as well. The digest is read from the status route, which ties the two
  // answers together.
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

  // The bundled live strategy passes the precheck on the paper account.
  json bundled = configuration();
  bundled["source"] = bundled_example("live_trend.duru");
  const json report = ok(send("POST", "instances/precheck", bundled.dump()));
  EXPECT_EQ(report["success"], true) << report;
  EXPECT_EQ(report["supported"], true) << report;

  // The script asks for "60" while the instance itself runs on 1h. The two timeframes are equal,
  // and an equal-timeframe request is refused just like a lower one.
  json hourly = configuration();
  hourly["timeframe"] = "1h";
  hourly["source"] = kLimitEntryScript + "h = request.security(syminfo.tickerid, \"60\", close)\n";
  EXPECT_EQ(send("POST", "instances/precheck", hourly.dump()).body,
            error_body("cross/lower/equal-timeframe request is outside the live scope"));
  // Two accepted prechecks and one refused have left no instance behind.
  EXPECT_TRUE(ok(get("instances"))["instances"].empty());
}

TEST_F(InstanceRoutesTest, CreationRefusesRuntimeKeysAndStoresADraft) {
  // Taken as a baseline, since creating the account in SetUp may already have logged something.
  // The count is compared again after the refusals.
  const std::size_t before = events().size();
  EXPECT_EQ(send("POST", "instances", "[]").body, error_body("instance configuration must be an object"));
  EXPECT_EQ(send("POST", "instances", R"({"name":"x","status":"running"})").body,
            error_body("runtime state, ownership, pending intents and unknown fields cannot be supplied in instance "
                       "configuration"));
  // The rest of this configuration is valid, so the refusal can come from the supplied id alone.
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
  // The list holds exactly the record that the creation answered, so the answer and the stored
  // draft agree in every field.
  EXPECT_EQ(ok(get("instances"))["instances"], json::array({record}));
  const json last = events().back();
  EXPECT_EQ(last["kind"], "instance.created");
  // Whole-object equality: the event carries the id and the hash of the source, and would fail
  // here if it also carried the script or the limits.
  EXPECT_EQ(last["data"], json({{"id", id}, {"source_sha256", record["source_sha256"]}}));

  // Creation is not idempotent: the same configuration sent twice makes two instances, unlike the
  // preparation of a deployment, which is keyed by its ID.
  const json second = ok(send("POST", "instances", configuration().dump()));
  EXPECT_NE(second["id"], record["id"]);
}

TEST_F(InstanceRoutesTest, DeploymentsArePreparedOnceAndAnsweredAgain) {
  const json body = deployment_request(account_, kLimitEntryScript);
  // Key order and white space of the body do not change its hash: the keys go out in reverse order here.
  std::string text = "{";
  // nlohmann's default object keeps its keys sorted, so walking it backwards gives them in
  // descending order. The text is put together by hand because dumping a json object would sort
  // them again. The size check leaves out the separator while the text is still "{".
  for (auto it = body.crbegin(); it != body.crend(); ++it) {
    if (text.size() > 1) text += " ,\n ";
    text += json(it.key()).dump() + " : " + it.value().dump(1);
  }
  text += "}";
  const LiveReply first = send("POST", "deployments/prepare", text);
  const json answer = ok(first);
  EXPECT_EQ(answer["status"], "prepared");
  // A fixed literal can be expected because the instance id has to come out the same on each run
  // for this request; drafts made through the instances route get a fresh id each time.
  EXPECT_EQ(answer["instance_id"], "7dedb586-23c9-403d-8e2d-c3f8a60ddf5c");
  EXPECT_EQ(answer["request_hash"], json_sha256_hex(body));
  EXPECT_EQ(answer["confirmation_payload"]["configuration_fingerprint"], configuration_fingerprint(answer["config"]));
  const json& instance = answer["instance"];
  // The three limits share one expected value, so the key is printed to tell which of them failed.
  for (const char* key : {"budget", "max_order_notional", "max_exposure"}) EXPECT_EQ(instance[key], "1000") << key;
  // From here on the same value is expected under two names: the daily loss 50, the price
  // deviation 100 and the warmup 1000. Changing one name of a pair without the other breaks this
  // test.
  EXPECT_EQ(instance["daily_loss_limit"], "50");
  EXPECT_EQ(instance["daily_loss"], "50");
  EXPECT_EQ(instance["max_price_deviation_bps"], "100");
  EXPECT_EQ(instance["max_entry_deviation_bps"], "100");
  EXPECT_EQ(instance["warmup"], 1000);
  EXPECT_EQ(instance["warmup_bars"], 1000);
  EXPECT_EQ(answer["differences"]["exchange_changed"], false);
  EXPECT_EQ(ok(get("deployments/" + kDeploymentId)), answer);

  // This body has different key order and spacing from the first, yet the answer is the same byte
  // for byte: the request is recognised and the stored result is given again.
  EXPECT_EQ(send("POST", "deployments/prepare", body.dump()).body, first.body);
  json changed = body;
  changed["budget"] = "999";
  EXPECT_EQ(send("POST", "deployments/prepare", changed.dump()).body,
            error_body("deployment ID already used for different configuration"));
  // Starts again from the unchanged body, so the altered budget plays no part in the ID checks.
  // The upper-case ID is a UUID in the wrong spelling, while "deployment-1" is none at all, and
  // each has its own message.
  changed = body;
  changed["deployment_id"] = "3F2C1A9E-8B7D-4C6E-9F01-23456789ABCD";
  EXPECT_EQ(send("POST", "deployments/prepare", changed.dump()).body,
            error_body("deployment ID must be a canonical UUID"));
  changed["deployment_id"] = "deployment-1";
  EXPECT_EQ(send("POST", "deployments/prepare", changed.dump()).body, error_body("deployment ID is not a UUID"));
}

TEST_F(InstanceRoutesTest, ARefusingPrecheckIsAFailedDeploymentAnswered200) {
  // Has to be set before the preparation, whose precheck it makes fail. The live account is made
  // here because the one from SetUp is offline.
  venue_->leverage = 5;
  json body = deployment_request(create_account("binance", "live"), kLimitEntryScript);
  const json answer = ok(send("POST", "deployments/prepare", body.dump()));
  EXPECT_EQ(answer["status"], "failed");
  EXPECT_TRUE(answer["instance_id"].is_null());
  EXPECT_EQ(answer["precheck"]["success"], false);
  EXPECT_TRUE(ok(get("instances"))["instances"].empty());
  // The refusal is kept under the deployment ID and can be read back, which is why the request
  // itself counts as a success.
  EXPECT_EQ(ok(get("deployments/" + kDeploymentId)), answer);
}

TEST_F(InstanceRoutesTest, ControlActionsConsumeConfirmationsBoundToThePath) {
  const std::string id = create_draft();
  const std::string path = "instances/" + id + "/";
  // No token is sent, yet the answer complains about the action: the action name is checked first.
  EXPECT_EQ(send("POST", path + "launch").body, error_body("unknown instance action"));
  EXPECT_EQ(send("POST", path + "start", "{}").body, error_body("confirmation_token is required"));

  // A token survives every refusal made before it is consumed.
  const std::string start_token = token("instance.start", {{"id", id}});
  for (const json& body : {json::array({1}), json("x"), json(7), json(true)}) {
    SCOPED_TRACE(body.dump());
    EXPECT_EQ(send("POST", path + "start", body.dump()).body, error_body("instance authorization must be an object"));
  }
  // Each id in the body must be the path's id as a string: a foreign id, the number 5, a right
  // "instance_id" beside a wrong "id", and a wrong "instance_id" alone. The third case shows that
  // one right field does not make up for the other.
  for (const json& body : {json{{"id", "other"}}, json{{"id", 5}}, json{{"instance_id", id}, {"id", "other"}},
                           json{{"instance_id", "other"}}}) {
    SCOPED_TRACE(body.dump());
    json with_token = body;
    with_token["confirmation_token"] = start_token;
    EXPECT_EQ(send("POST", path + "start", with_token.dump()).body,
              error_body("instance authorization/path mismatch"));
  }
  const json started = ok(send("POST", path + "start", json{{"confirmation_token", start_token}}.dump()));
  EXPECT_EQ(started["status"], "running");
  // The same request once more: the successful start has used up the token, and this is reported
  // rather than that the instance is already running.
  EXPECT_EQ(send("POST", path + "start", json{{"confirmation_token", start_token}}.dump()).body,
            error_body("confirmation missing or already used"));

  // Pause needs no token and takes any body; resume of a running instance is refused after its token is used.
  EXPECT_EQ(send("POST", path + "resume", confirmed("instance.resume", {{"id", id}}, json::object())).body,
            error_body("instance is not resumable"));
  EXPECT_EQ(ok(send("POST", path + "pause", "[1]"))["status"], "paused");
  // A token is bound to the payload as the route completes it: {"id"} unless the body names "instance_id".
  EXPECT_EQ(send("POST", path + "stop", confirmed("instance.stop", {{"instance_id", id}}, json::object())).body,
            error_body("confirmation expired or payload changed"));
  const json stopped =
      ok(send("POST", path + "stop", confirmed("instance.stop", {{"instance_id", id}}, {{"instance_id", id}})));
  EXPECT_EQ(stopped["status"], "stopped");
  EXPECT_EQ(stopped["stop_requested"], false);
  EXPECT_EQ(send("POST", path + "pause").body, error_body("instance is not active"));
}

TEST_F(InstanceRoutesTest, ADraftStopsWithATokenForItsPathId) {
  const std::string id = create_draft();
  // Every unreserved token pending and a flood of stop confirmations for another instance leave this stop room.
  for (int i = 0; i < 256; ++i) ASSERT_TRUE(create_confirmation(state_->confirmations, "order", {{"n", i}}).ok());
  // These go through the confirm route, where ok() expects a token each time, so the flood is
  // itself accepted and not turned away.
  for (int i = 0; i < 80; ++i) token("instance.stop", {{"id", "another"}});
  // The null body becomes an object holding just the token, and the route fills in the id from the
  // path, which matches the confirmed payload.
  const json stopped = ok(send("POST", "instances/" + id + "/stop", confirmed("instance.stop", {{"id", id}}, nullptr)));
  EXPECT_EQ(stopped["status"], "stopped");
  // Nothing was started for a draft, so stopping it must not reach the scheduler operations.
  EXPECT_TRUE(operations_->calls.empty());
}

TEST_F(InstanceRoutesTest, DeploymentsStartOnlyThroughTheirConfirmedFrozenPayload) {
  const json prepared = ok(send("POST", "deployments/prepare", deployment_request(account_, kLimitEntryScript).dump()));
  const std::string instance_id = prepared["instance_id"];
  const json payload = prepared["confirmation_payload"];
  const std::string path = "deployments/" + kDeploymentId + "/start";

  // The deployment's instance cannot be started on its own, and the refusal leaves the token usable.
  const std::string instance_token = token("instance.start", {{"id", instance_id}});
  EXPECT_EQ(send("POST", "instances/" + instance_id + "/start", json{{"confirmation_token", instance_token}}.dump()).body,
            error_body("backtest deployments require configuration-bound deployment.start authorization"));

  const std::string start_token = token("deployment.start", payload);
  // A start body repeats the frozen payload and adds the token. One more field, here a note, is
  // refused.
  json extra = payload;
  extra["confirmation_token"] = start_token;
  extra["note"] = "x";
  EXPECT_EQ(send("POST", path, extra.dump()).body, error_body("unknown or controlled start authorization field"));
  // The token belongs to the real payload, but the fingerprint in the body is "0". The comparison
  // with the frozen configuration fails before the token is consumed, so start_token still works
  // for the real start below.
  json other = payload;
  other["configuration_fingerprint"] = "0";
  other["confirmation_token"] = start_token;
  EXPECT_EQ(send("POST", path, other.dump()).body,
            error_body("deployment authorization does not match the complete frozen configuration"));
  // A well-formed ID that was not prepared. No token is sent either, so the lookup comes before
  // the token check.
  EXPECT_EQ(send("POST", "deployments/3f2c1a9e-8b7d-4c6e-9f01-000000000000/start", payload.dump()).body,
            error_body("deployment not found"));

  json body = payload;
  body["confirmation_token"] = start_token;
  const json started = ok(send("POST", path, body.dump()));
  EXPECT_EQ(started["status"], "running");
  EXPECT_EQ(started["start_requested"], true);
  EXPECT_TRUE(started["started_at"].is_number_integer());
  EXPECT_EQ(started["instance"]["status"], "running");
  // Asked again, the start answers the state as it is now, whatever the token.
  body["confirmation_token"] = "no-such-token";
  EXPECT_EQ(ok(send("POST", path, body.dump())), ok(get("deployments/" + kDeploymentId)));
}

TEST_F(InstanceRoutesTest, AFailedDeploymentStartIsAnsweredAsTheDeploymentsState) {
  const json prepared = ok(send("POST", "deployments/prepare", deployment_request(account_, kLimitEntryScript).dump()));
  // Set after the preparation and before the start, since the takeover runs as part of the start.
  // The text has to come back unchanged as the deployment's error.
  operations_->failing["takeover"] = "external open order exists; cannot take over this symbol";
  const json payload = prepared["confirmation_payload"];
  const json answer = ok(send("POST", "deployments/" + kDeploymentId + "/start",
                              confirmed("deployment.start", payload, payload)));
  EXPECT_EQ(answer["status"], "recovery_required");
  EXPECT_EQ(answer["error"], "external open order exists; cannot take over this symbol");
  EXPECT_EQ(answer["instance"]["status"], "recovery_required");
  // Read from the ledger because the route's status differs from the stored one: the deployment
  // record says "failed", while the answer shows the "recovery_required" of its instance.
  // start_requested stays true after the failure.
  const json stored = *get_record(*ledger_, "deployments", kDeploymentId).value();
  EXPECT_EQ(stored["status"], "failed");
  EXPECT_EQ(stored["start_requested"], true);
}

TEST_F(InstanceRoutesTest, AFailedPrecheckDeploymentCannotStart) {
  venue_->leverage = 5;
  const json prepared =
      ok(send("POST", "deployments/prepare", deployment_request(create_account("binance", "live"), kLimitEntryScript).dump()));
  ASSERT_EQ(prepared["status"], "failed");
  // Even a failed preparation answers with a payload, and a token is granted for it. It is the
  // start route that turns the request down.
  const json payload = prepared["confirmation_payload"];
  EXPECT_EQ(send("POST", "deployments/" + kDeploymentId + "/start", confirmed("deployment.start", payload, payload)).body,
            error_body("deployment precheck did not succeed"));
}

}  // namespace
}  // namespace duru::trader::testing
