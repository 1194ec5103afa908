// The read, account and confirm routes through the server, over a seeded ledger.
#include <regex>

#include <nlohmann/json.hpp>

#include "broker/fake_exchange_adapter.hpp"
#include "ledger/record_position.hpp"
#include "ledger/records.hpp"
#include "ledger/symbol_locks.hpp"
#include "service/live_server_fixture.hpp"

namespace duru::trader::testing {
namespace {

using nlohmann::json;

// Drives the live API over real HTTP requests and compares status codes and exact JSON bodies with
// a ledger whose contents are known. The fixture seeds that ledger before the server starts, and
// the tests then add accounts through the routes or write records straight into the ledger the
// server is reading. Calls to live accounts end in a scripted fake venue shared with the test, so
// a venue failure can be switched on between two requests. Deletions take two steps: a token is
// fetched for an action and payload, then sent back inside the body of the request it confirms.
std::string error_body(const std::string& message) { return json{{"error", message}}.dump(); }

class LiveRoutesTest : public LiveServerFixture {
 protected:
  void seed(Ledger& ledger) override {
    // The ids go in out of order so that the sorted listing in ReadRoutes cannot come from
    // insertion order.
    for (const std::string id : {"b", "a", "c"}) {
      ASSERT_TRUE(put_record(ledger, "instances", id, {{"id", id}, {"status", "stopped"}}).ok());
    }
    ASSERT_TRUE(put_record(ledger, "instances", "d", {{"id", "d"}, {"status", "draft"}}).ok());
    ASSERT_TRUE(put_record(ledger, "deployments", "dep",
                           {{"id", "dep"}, {"status", "prepared"}, {"instance_id", "d"}, {"start_requested", false}})
                    .ok());
    // 250 events are more than the 200 one reply carries, so reading them takes two requests.
    for (int i = 0; i < 250; ++i) ASSERT_TRUE(append_event(ledger, "seeded", {{"n", i}}).ok());
  }
  // The fixture's SetUp calls this after opening and seeding the ledger, so ledger_ can be
  // dereferenced here.
  BrokerContext broker_context() override {
    return BrokerContext{*ledger_, fake_adapter_opener(venue_), MarketDataContext{}};
  }
  // This returns a value, so it cannot use ASSERT, which needs a void function. A reply other than
  // 200 is recorded as a failure with its body and gives a null json instead of parsing an error
  // as the answer.
  json ok(const LiveReply& reply) {
    EXPECT_EQ(reply.status, 200) << reply.body;
    return reply.status == 200 ? json::parse(reply.body) : json();
  }
  // The token is tied to both arguments, so the payload must equal what the confirmed route later
  // compares: its body without the token, and with whatever the route fills in.
  std::string confirm(const std::string& action, const json& payload) {
    const json answer = ok(send("POST", "confirm", json{{"action", action}, {"payload", payload}}.dump()));
    return answer.value("confirmation_token", "");
  }
  std::string create_account(const std::string& name, const std::string& environment = "offline") {
    json body = {{"name", name}, {"exchange", "okx"}, {"environment", environment}};
    // Credentials are sent just for accounts that are not offline.
    if (environment != "offline") body.update({{"api_key", "k"}, {"secret_key", "s"}, {"passphrase", "p"}});
    return ok(send("POST", "accounts", body.dump())).value("id", "");
  }

  // The adapter opener holds the same object, so a test changes what the server meets by writing
  // to this pointer's venue.
  std::shared_ptr<FakeVenue> venue_ = std::make_shared<FakeVenue>();
};

TEST_F(LiveRoutesTest, SnapshotAndAccountTest) {
  const std::string offline = create_account("paper");
  EXPECT_EQ(get("snapshot?symbol=BTCUSDT&asset_type=swap").body, error_body("account_id required"));
  EXPECT_EQ(get("snapshot?account_id=" + offline + "&symbol=BTCEUR").body,
            error_body("only USDT instruments supported"));
  const json snapshot = ok(get("snapshot?account_id=" + offline + "&symbol=btc-usdt-swap&asset_type=swap"));
  EXPECT_EQ(snapshot["errors"], json::array());
  EXPECT_EQ(snapshot["environment"], "offline");
  EXPECT_EQ(get("snapshot?account_id=none").body, error_body("account not found"));
  // The history parts go on after the positions the query names, newest first; a cursor that is no position
  // is refused.
  for (const auto& [id, time] : {std::pair{"f1", 20}, std::pair{"f2", 10}}) {
    ASSERT_TRUE(put_record(*ledger_, "fills", id, {{"trade_id", id}, {"account_id", offline}, {"timestamp", time}}).ok());
  }
  for (const char* id : {"o1", "o2"}) {
    ASSERT_TRUE(put_record(*ledger_, "orders", id, {{"operation_id", id}, {"account_id", offline}, {"status", "filled"}}).ok());
  }
  const json whole = ok(get("snapshot?account_id=" + offline));
  EXPECT_EQ(whole["trades"].size(), 2U);
  EXPECT_FALSE(whole.contains("next_trades_after"));
  EXPECT_FALSE(whole.contains("next_history_after"));
  // Trades run from time 20 to 10, so going on after f1 leaves f2. The two orders carry no
  // timestamp and are placed at time 0, where the higher id comes first; going on after o2
  // therefore leaves o1.
  const json later = ok(get("snapshot?account_id=" + offline + "&trades_after=" + record_position_text({20, "f1"}) +
                            "&history_after=" + record_position_text({0, "o2"})));
  EXPECT_EQ(later["trades"], json::array({{{"trade_id", "f2"}, {"account_id", offline}, {"timestamp", 10}}}));
  EXPECT_EQ(later["history"], json::array({{{"operation_id", "o1"}, {"account_id", offline}, {"status", "filled"}}}));
  // A position is a number, a dot and an even run of hex digits. The entries break one part at a
  // time: no number, a leading zero, a sign, an odd digit count, letters that are not hex, an
  // exponent, and a number too large to hold.
  for (const char* bad : {"o1", "", "20", ".6631", "020.6631", "-0.6631", "+20.6631", "20.663", "20.66zz", "1e3.6631",
                          "99999999999999999999.6631"}) {
    EXPECT_EQ(get("snapshot?account_id=" + offline + "&history_after=" + bad).body,
              error_body("invalid history_after cursor")) << bad;
    EXPECT_EQ(get("snapshot?account_id=" + offline + "&trades_after=" + bad).body,
              error_body("invalid trades_after cursor")) << bad;
  }

  // The body of an account test has no effect on its result.
  EXPECT_EQ(send("POST", "accounts/" + offline + "/test", "{\"ignored\":1}").body,
            R"({"environment":"offline","errors":[],"success":true})");
  const std::string live = create_account("venue", "live");
  EXPECT_EQ(send("POST", "accounts/" + live + "/test").body, R"({"environment":"live","errors":[],"success":true})");
  // From here the venue fails to give balances. The account test still answers with its usual
  // body, listing the failed part in errors and turning success to false, rather than with an
  // error body.
  venue_->balances = EngineError("venue down");
  EXPECT_EQ(send("POST", "accounts/" + live + "/test").body,
            R"({"environment":"live","errors":["balances unavailable"],"success":false})");
  EXPECT_EQ(send("POST", "accounts/none/test").body, error_body("account not found"));
  EXPECT_EQ(send("POST", "accounts/" + live + "/probe").body, error_body("live API route not found"));
}

TEST_F(LiveRoutesTest, ReadRoutes) {
  const json first = ok(get("events"));
  EXPECT_EQ(first["events"].size(), 200u);
  // The cursor is the sequence number of the last event returned, ready to be sent as the next
  // "after": 200 here, then 250 once the remaining 50 are read.
  EXPECT_EQ(first["cursor"], 200);
  const json rest = ok(get("events?after=200"));
  EXPECT_EQ(rest["events"].size(), 50u);
  EXPECT_EQ(rest["cursor"], 250);
  // The last repeat wins, so events 249 and 250 come back; a cursor of 10 would have filled a
  // page.
  EXPECT_EQ(ok(get("events?after=10&after=248"))["events"].size(), 2u);
  // The plus has to be escaped, because a bare one is decoded to a space and a cursor with a space
  // is refused.
  EXPECT_EQ(ok(get("events?after=%2B248"))["events"].size(), 2u);
  // A cursor that is no sequence number is refused, as the snapshot's are.
  for (const char* bad : {"abc", "-5", "", "99999999999999999999"}) {
    const auto reply = get(std::string("events?after=") + bad);
    EXPECT_EQ(reply.status, 400) << bad;
    EXPECT_EQ(reply.body, error_body("invalid after cursor")) << bad;
  }

  const json instances = ok(get("instances"));
  std::vector<std::string> ids;
  for (const json& instance : instances["instances"]) ids.push_back(instance["id"]);
  EXPECT_EQ(ids, std::vector<std::string>({"a", "b", "c", "d"}));

  EXPECT_EQ(ok(get("capabilities")), ok(get("status"))["capabilities"]);
  EXPECT_EQ(ok(get("deployments/dep"))["status"], "prepared");
  // The reply embeds the instance record that the deployment's instance_id names.
  EXPECT_EQ(ok(get("deployments/dep"))["instance"]["id"], "d");
  EXPECT_EQ(get("deployments/none").body, error_body("deployment not found"));

  // Routes match on whole words and an exact word count, so prefixes, longer words and extra
  // segments all fail. An account can be changed or deleted by id, but reading "accounts/x" is no
  // route.
  for (const std::string path : {"deployments", "deployments/dep/x", "statu", "status1", "capabilitie", "nothing",
                                 "accounts/x", "instances/x"}) {
    const LiveReply reply = get(path);
    EXPECT_EQ(reply.status, 400) << path;
    EXPECT_EQ(reply.body, error_body("live API route not found")) << path;
  }
}

TEST_F(LiveRoutesTest, AccountsAreCreatedListedAndChanged) {
  const std::string b = create_account("second");
  const std::string a = create_account("first");
  const json listed = ok(get("accounts"))["accounts"];
  ASSERT_EQ(listed.size(), 2u);
  // Accounts are listed by ascending id and not by creation, so the test compares ids without
  // expecting "second" to come first.
  EXPECT_LT(listed[0]["id"].get<std::string>(), listed[1]["id"].get<std::string>());
  EXPECT_EQ(ok(get("status"))["accounts"], listed);

  // The id in the body is ignored in favour of the one in the path. Exchange and environment are
  // repeated unchanged because a different value is refused, as the bybit request below shows.
  const json changed = ok(send("PATCH", "accounts/" + a, R"({"name":"renamed","exchange":"okx","environment":"offline","id":"ignored"})"));
  EXPECT_EQ(changed["name"], "renamed");
  EXPECT_EQ(changed["id"], a);
  EXPECT_EQ(send("PATCH", "accounts/none", R"({"name":"x","exchange":"okx","environment":"offline"})").body,
            error_body("account not found"));
  EXPECT_EQ(send("PATCH", "accounts/" + a, R"({"name":"x","exchange":"bybit","environment":"offline"})").body,
            error_body("exchange and environment cannot change; create a separate account"));
  // A body the decoder refuses stores nothing.
  const LiveReply missing_name = send("POST", "accounts", R"({"exchange":"okx","environment":"offline"})");
  EXPECT_EQ(missing_name.status, 400);
  EXPECT_EQ(ok(get("accounts"))["accounts"].size(), 2u);
  EXPECT_NE(b, a);
}

TEST_F(LiveRoutesTest, AccountDeletionNeedsAConfirmationOfTheCompletedBody) {
  const std::string id = create_account("doomed");
  const std::string path = "accounts/" + id;
  EXPECT_EQ(send("DELETE", path).body, error_body("confirmation_token is required"));

  // A token for {} does not match the body the route completes with the path id.
  std::string token = confirm("account.delete", json::object());
  // The route adds the path id, so it checks {"id": id} against a token given for {}.
  EXPECT_EQ(send("DELETE", path, json{{"confirmation_token", token}}.dump()).body,
            error_body("confirmation expired or payload changed"));
  // The body's own "id" is replaced by the path id before the check.
  token = confirm("account.delete", {{"id", id}, {"note", 1}});
  // With the id replaced and the token taken out, the body is {"id": id, "note": 1}, just what was
  // confirmed. The extra member "note" counts in that comparison too.
  EXPECT_EQ(send("DELETE", path, json{{"id", "other"}, {"note", 1}, {"confirmation_token", token}}.dump()).body,
            json({{"deleted", id}}).dump());
  EXPECT_EQ(ok(get("accounts"))["accounts"].size(), 0u);

  for (const std::string body : {"[]", "\"x\"", "1", "true"}) {
    // The account is already gone, yet the answer is about the body's type, so that check comes
    // before the account is looked up.
    EXPECT_EQ(send("DELETE", path, body).body, error_body("account delete body must be an object")) << body;
  }
  // A null body is taken as {}: it needs a token it cannot carry.
  EXPECT_EQ(send("DELETE", path, "null").body, error_body("confirmation_token is required"));
}

TEST_F(LiveRoutesTest, ARefusedDeletionHasUsedItsToken) {
  const std::string id = create_account("busy");
  // The lock alone is enough to hold the account; no instance record named "instance-1" is
  // written.
  ASSERT_TRUE(acquire_symbol_lock(*ledger_, id, "swap", "BTCUSDT", "instance-1").ok());
  const std::string token = confirm("account.delete", {{"id", id}});
  const std::string body = json{{"confirmation_token", token}}.dump();
  EXPECT_EQ(send("DELETE", "accounts/" + id, body).body,
            error_body("account has an active or unresolved instance"));
  // The token is used up before the lock is examined, so the same request now fails on the token
  // instead. A caller has to confirm again after a refused deletion.
  EXPECT_EQ(send("DELETE", "accounts/" + id, body).body, error_body("confirmation missing or already used"));
  EXPECT_EQ(ok(get("accounts"))["accounts"].size(), 1u);
}

TEST_F(LiveRoutesTest, ConfirmRoute) {
  const json answer = ok(send("POST", "confirm", R"({"action":"order","payload":{"a":1}})"));
  EXPECT_EQ(answer["expires_in_seconds"], 60);
  // The pattern is a version 4 UUID in lower case: the third group starts with 4 and the fourth
  // with 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(answer["confirmation_token"].get<std::string>(),
                               std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  // A missing action and an empty one get the same answer, while a non-empty word that is not
  // known gets its own.
  EXPECT_EQ(send("POST", "confirm", R"({"payload":{}})").body, error_body("action is required"));
  EXPECT_EQ(send("POST", "confirm", R"({"action":""})").body, error_body("action is required"));
  EXPECT_EQ(send("POST", "confirm", R"({"action":"instance.pause"})").body,
            error_body("unknown confirmation action"));
}

}  // namespace
}  // namespace duru::trader::testing
