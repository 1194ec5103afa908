// The manual trading routes through the server: orders, protections, cancels with the adoption of untracked
// orders, position closes, and the guard of a symbol an instance owns, each behind its confirmation.
#include <nlohmann/json.hpp>

#include "broker/durable_order_submission.hpp"
#include "broker/durable_protection.hpp"
#include "broker/offline_bar_fixture.hpp"
#include "broker/fake_exchange_adapter.hpp"
#include "ledger/records.hpp"
#include "ledger/symbol_locks.hpp"
#include "service/live_server_fixture.hpp"

namespace duru::trader::testing {
namespace {

using nlohmann::json;

constexpr const char* kPause = "pause and reconcile the strategy before manual trading this symbol";
// The refusal over the paused owner's active protection "bracket-1", naming the cancel that settles it.
const std::string kOwnedProtection =
    "cancel and confirm the owned protection before manual position changes; unknown protection requires "
    "reconciliation (protection bracket-1 is active; cancel it with \"order_id\":\"bracket-1\",\"order_kind\":"
    "\"conditional\")";
constexpr const char* kUsed = "confirmation missing or already used";

class ManualTradingRoutesTest : public LiveServerFixture {
 protected:
  void SetUp() override {
    LiveServerFixture::SetUp();
    account_ = create_account("offline");
  }
  BrokerContext broker_context() override {
    return BrokerContext{*ledger_, fake_adapter_opener(venue_), MarketDataContext{}};
  }
  std::string create_account(const std::string& environment) {
    json body = {{"name", "binance " + environment}, {"exchange", "binance"}, {"environment", environment}};
    if (environment != "offline") body.update({{"api_key", "k"}, {"secret_key", "s"}});
    const LiveReply reply = send("POST", "accounts", body.dump());
    EXPECT_EQ(reply.status, 200) << reply.body;
    return json::parse(reply.body).value("id", "");
  }
  // A manual market buy of 0.02 BTCUSDT swap on the offline account.
  json order_body(json patch = json::object()) const {
    json body = {{"account_id", account_}, {"action", "open"},      {"asset_type", "swap"},
                 {"leverage", 1},          {"operation_id", "m-0001"}, {"order_type", "market"},
                 {"quantity", "0.02"},     {"side", "buy"},          {"symbol", "BTCUSDT"}};
    body.merge_patch(patch);
    return body;
  }
  json protection_body(json patch = json::object()) const {
    json body = {{"account_id", account_},     {"asset_type", "swap"},       {"operation_id", "p-0001"},
                 {"quantity", "0.02"},         {"side", "sell"},             {"symbol", "BTCUSDT"},
                 {"stop_loss_price", "90"},    {"take_profit_price", "110"}};
    body.merge_patch(patch);
    return body;
  }
  std::string token(const std::string& action, const json& payload) {
    const LiveReply reply = send("POST", "confirm", json{{"action", action}, {"payload", payload}}.dump());
    EXPECT_EQ(reply.status, 200) << reply.body;
    return json::parse(reply.body).value("confirmation_token", "");
  }
  // The route with `body` and the given token; the answer, or {"error": message}.
  json call(const std::string& path, json body, const std::string& confirmation) {
    body["confirmation_token"] = confirmation;
    const LiveReply reply = send("POST", path, body.dump());
    EXPECT_TRUE(reply.status == 200 || reply.status == 400) << reply.status << " " << reply.body;
    return json::parse(reply.body);
  }
  // The route with `body` under a fresh confirmation of `action` for it.
  json confirmed(const std::string& path, const std::string& action, const json& body) {
    return call(path, body, token(action, body));
  }
  static json error(const std::string& message) { return json{{"error", message}}; }
  json stored(const std::string& kind, const std::string& id) {
    const Result<std::optional<json>> value = get_record(*ledger_, kind, id);
    return value && *value ? **value : json();
  }
  // The account's BTCUSDT swap positions as the snapshot shows them.
  json positions() {
    const LiveReply reply = get("snapshot?account_id=" + account_ + "&symbol=BTCUSDT&asset_type=swap");
    EXPECT_EQ(reply.status, 200) << reply.body;
    return json::parse(reply.body).value("positions", json());
  }

  std::shared_ptr<FakeVenue> venue_ = std::make_shared<FakeVenue>();
  std::string account_;
};

TEST_F(ManualTradingRoutesTest, OrdersAndProtectionsOnAnUnownedSymbol) {
  json order = confirmed("orders", "order", order_body());
  EXPECT_EQ(order["operation_id"], "m-0001");
  EXPECT_EQ(order["exchange_order_id"], "offline-m-0001");
  EXPECT_EQ(order["status"], "filled");
  EXPECT_EQ(order["avg_price"], "100");
  EXPECT_TRUE(order.value("instance_id", json("absent")).is_null());
  json shown = positions();
  ASSERT_EQ(shown.size(), 1u) << shown;
  EXPECT_EQ(shown[0]["side"], "long");
  EXPECT_EQ(shown[0]["size"], "0.02");

  // Ownership is never the caller's to name, not even as null.
  json named = order_body({{"operation_id", "m-0002"}});
  named["instance_id"] = nullptr;
  EXPECT_EQ(confirmed("orders", "order", named), error("instance ownership is server controlled"));
  json named_protection = protection_body();
  named_protection["instance_id"] = nullptr;
  EXPECT_EQ(confirmed("tpsl", "tpsl", named_protection), error("instance ownership is server controlled"));
  // "SPOT" is no market.
  EXPECT_EQ(confirmed("tpsl", "tpsl", protection_body({{"asset_type", "SPOT"}})), error("unsupported market"));

  json protection = confirmed("tpsl", "tpsl", protection_body());
  EXPECT_EQ(protection["status"], "active");
  EXPECT_EQ(protection["order_id"], "offline-protection-p-0001");
  EXPECT_TRUE(protection.value("instance_id", json()).is_null());
  const std::string stop_loss = protection["stop_loss_order_id"];

  // Only the exact word "conditional" looks for a protection; anything else is an order cancel.
  const json order_kind = {{"account_id", account_}, {"order_id", stop_loss}, {"symbol", "btc-usdt"},
                           {"order_kind", "Conditional"}};
  EXPECT_EQ(confirmed("cancel", "cancel", order_kind), error("offline order not found"));
  json by_leg = order_kind;
  by_leg["order_kind"] = "conditional";
  json cancelled = confirmed("cancel", "cancel", by_leg);
  EXPECT_EQ(cancelled["operation_id"], "p-0001");
  EXPECT_EQ(cancelled["status"], "cancelled");
  EXPECT_EQ(stored("protections", "p-0001"), cancelled);
  by_leg["order_id"] = "nothing";
  EXPECT_EQ(confirmed("cancel", "cancel", by_leg),
            error("untracked protection: cancellation requires a locally persisted protection ID"));
  by_leg["order_id"] = "p-0001";
  by_leg["asset_type"] = "spot";
  EXPECT_EQ(confirmed("cancel", "cancel", by_leg), error("cancel symbol/market differs from tracked protection"));
}

TEST_F(ManualTradingRoutesTest, LaxOrderFieldsAreRefusedByNameAndNothingIsStored) {
  struct Case {
    const char* key;
    json value;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"asset_type", nullptr, "asset_type must be a string"},
      {"asset_type", 1, "asset_type must be a string"},
      {"asset_type", json::array({"swap"}), "asset_type must be a string"},
      {"order_type", 1, "order_type must be a string"},
      {"order_type", json::object(), "order_type must be a string"},
      {"leverage", "abc", "leverage must be a non-negative integer"},
      {"leverage", "-1", "leverage must be a non-negative integer"},
      {"leverage", "0", "leverage must be a non-negative integer"},
      {"leverage", "1e3", "leverage must be a non-negative integer"},
      {"leverage", "1", "leverage must be a non-negative integer"},
      {"leverage", -1, "leverage must be a non-negative integer"},
      {"leverage", 1e3, "leverage must be a non-negative integer"},
      {"leverage", true, "leverage must be a non-negative integer"},
      {"leverage", 0, "offline fixture supports unlevered exposure only"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string operation = "lax-" + std::to_string(++n);
    json body = order_body({{"operation_id", operation}});
    body[c.key] = c.value;
    EXPECT_EQ(confirmed("orders", "order", body), error(c.message)) << c.key << " " << c.value;
    EXPECT_TRUE(stored("orders", operation).is_null()) << c.key << " " << c.value;
  }
  // Left out, the words take their defaults and the leverage is 1.
  json plain = order_body({{"operation_id", "lax-plain"}});
  for (const char* key : {"asset_type", "order_type", "leverage"}) plain.erase(key);
  const json order = confirmed("orders", "order", plain);
  EXPECT_EQ(order["status"], "filled") << order;
  EXPECT_EQ(order["asset_type"], "swap");
  EXPECT_EQ(order["order_type"], "market");
  EXPECT_EQ(order["leverage"], 1);
}

TEST_F(ManualTradingRoutesTest, CancelFindsTrackedOrdersAndRefusesWhatItCannotAdopt) {
  struct Missing {
    json body;
    const char* expected;
  };
  const std::vector<Missing> missing = {
      {json::object(), "account_id is required"},
      {{{"account_id", account_}, {"symbol", "BTCUSDT"}}, "order_id is required"},
      {{{"account_id", account_}, {"order_id", ""}, {"symbol", "BTCUSDT"}}, "order_id is required"},
      {{{"account_id", account_}, {"order_id", "x"}}, "symbol is required"},
      {{{"account_id", account_}, {"order_id", "x"}, {"symbol", "BTCEUR"}}, "only USDT instruments supported"},
  };
  for (const Missing& m : missing) EXPECT_EQ(call("cancel", m.body, "unused"), error(m.expected)) << m.body;

  for (const char* id : {"m-lim1", "m-lim2"}) {
    const json limit = order_body({{"operation_id", id}, {"order_type", "limit"}, {"price", "90"}});
    EXPECT_EQ(confirmed("orders", "order", limit)["status"], "accepted") << id;
  }
  const json cancel = {{"account_id", account_}, {"order_id", "offline-m-lim1"}, {"symbol", "BTCUSDT"}};
  json cancelled = confirmed("cancel", "cancel", cancel);
  EXPECT_EQ(cancelled["operation_id"], "m-lim1");
  EXPECT_EQ(cancelled["status"], "cancelled");
  // The second one by its operation ID, on the wrong symbol or market.
  for (const json& patch : {json{{"symbol", "ETHUSDT"}}, json{{"asset_type", "spot"}}}) {
    json other = cancel;
    other["order_id"] = "m-lim2";
    other.merge_patch(patch);
    EXPECT_EQ(confirmed("cancel", "cancel", other), error("cancel symbol/market differs from tracked order")) << patch;
  }
  EXPECT_EQ(stored("orders", "m-lim2")["status"], "accepted");

  // An unknown order of an offline account: the token is spent before the ledger is searched.
  json unknown = cancel;
  unknown["order_id"] = "elsewhere";
  const std::string spent = token("cancel", unknown);
  EXPECT_EQ(call("cancel", unknown, spent), error("offline order not found"));
  EXPECT_EQ(call("cancel", unknown, spent), error(kUsed));

  // An untracked order on a symbol an instance holds is never adopted.
  ASSERT_TRUE(put_record(*ledger_, "instances", "I", {{"id", "I"}, {"status", "paused"}}).ok());
  ASSERT_TRUE(acquire_symbol_lock(*ledger_, account_, "swap", "BTCUSDT", "I").ok());
  EXPECT_EQ(confirmed("cancel", "cancel", unknown), error("external order cannot be adopted by a strategy instance"));
}

// Adoption against a scripted venue: the order's identity is proved before anything is written, the record
// is written once, and the cancel then runs as for any tracked order.
TEST_F(ManualTradingRoutesTest, UntrackedVenueOrdersAreAdoptedForCancellation) {
  const std::string live = create_account("live");
  InstrumentRules rules;
  rules.symbol = "BTCUSDT";
  rules.base_currency = "BTC";
  rules.quote_currency = "USDT";
  rules.contract_size = *Decimal::parse("0.01");
  venue_->rules = rules;
  venue_->order_fills = {std::vector<ExchangeFill>{}};
  const auto venue_order = [](const char* symbol, const char* id, const char* native) {
    ExchangeOrderStatus status;
    status.exchange_order_id = id;
    status.symbol = symbol;
    status.native_status = native;
    status.client_order_id = "web-1";
    status.quantity = *Decimal::parse("2");
    status.side = OrderSide::Sell;
    return status;
  };
  const json cancel = {{"account_id", live}, {"order_id", "X1"}, {"symbol", "BTCUSDT"}, {"operation_id", "adopt-1"}};
  struct Case {
    std::deque<Result<ExchangeOrderStatus>> statuses;
    json patch;
    const char* expected;
  };
  const std::vector<Case> refused = {
      {{EngineError("binance API error: -2013 Order does not exist.")}, json::object(),
       "external order identity not verified"},
      {{venue_order("ETHUSDT", "X1", "NEW")}, json::object(), "external order identity mismatch"},
      {{venue_order("BTCUSDT", "X2", "NEW")}, json::object(), "external order identity mismatch"},
      {{venue_order("BTCUSDT", "X1", "NEW")}, {{"operation_id", ""}}, "operation_id is required"},
  };
  for (const Case& c : refused) {
    venue_->order_statuses = c.statuses;
    json body = cancel;
    body.merge_patch(c.patch);
    EXPECT_EQ(confirmed("cancel", "cancel", body), error(c.expected)) << c.expected;
    EXPECT_TRUE(stored("orders", "adopt-1").is_null());
  }
  venue_->calls.clear();
  venue_->order_statuses = {venue_order("BTCUSDT", "X1", "NEW"), venue_order("BTCUSDT", "X1", "NEW"),
                            venue_order("BTCUSDT", "X1", "CANCELED")};
  venue_->cancellation = CancelOrderResult{"binance", "BTCUSDT", "X1"};
  json cancelled = confirmed("cancel", "cancel", cancel);
  EXPECT_EQ(cancelled["status"], "cancelled") << cancelled;
  EXPECT_EQ(venue_->calls.at(0), "get_order_status BTCUSDT futures X1 -");
  // The adopted record as written; the cancellation's reconciliation adds to it.
  const json adopted = {{"account_id", live},       {"action", "open"},           {"asset_type", "swap"},
                        {"client_order_id", "web-1"}, {"exchange_order_id", "X1"},   {"external_cancel_only", true},
                        {"instance_id", nullptr},   {"operation_id", "adopt-1"},  {"quantity", "0.02"},
                        {"side", "sell"},           {"symbol", "BTCUSDT"}};
  const json record = stored("orders", "adopt-1");
  for (const auto& [key, value] : adopted.items()) EXPECT_EQ(record.value(key, json("absent")), value) << key;

  // A new operation ID finds the adopted order by its exchange ID; an operation ID already taken is refused.
  json again = cancel;
  again["operation_id"] = "adopt-2";
  EXPECT_EQ(confirmed("cancel", "cancel", again), cancelled);
  json reused = cancel;
  reused["order_id"] = "X3";
  venue_->order_statuses = {venue_order("BTCUSDT", "X3", "NEW")};
  EXPECT_EQ(confirmed("cancel", "cancel", reused), error("cancellation operation ID reused"));
}

TEST_F(ManualTradingRoutesTest, PositionCloseSendsAMarketClose) {
  ASSERT_EQ(confirmed("orders", "order", order_body())["status"], "filled");
  // The close and its own order go through with every unreserved token pending and the reserve flooded with stop
  // confirmations of one instance.
  for (int i = 0; i < 256; ++i) ASSERT_TRUE(create_confirmation(state_->confirmations, "order", {{"n", i}}).ok());
  for (int i = 0; i < 80; ++i) token("instance.stop", {{"id", "I"}});
  const json close = order_body({{"operation_id", "m-close"}, {"side", "sell"}, {"order_type", "limit"}});
  const std::string spent = token("position.close", close);
  json closed = call("positions/close", close, spent);
  EXPECT_EQ(closed["action"], "close");
  EXPECT_EQ(closed["order_type"], "market");
  EXPECT_EQ(closed["status"], "filled");
  json flat = positions();
  ASSERT_EQ(flat.size(), 1u) << flat;
  EXPECT_EQ(flat[0]["side"], "flat");
  EXPECT_EQ(call("positions/close", close, spent), error(kUsed));
  now_ = now_.load() + std::chrono::seconds(60);
  // A token for an order is not one for a position close.
  EXPECT_EQ(call("positions/close", close, token("order", close)), error("confirmation expired or payload changed"));
}

// A close that leaves the symbol flat takes the position's protection with it; one that leaves some of it
// does not.
TEST_F(ManualTradingRoutesTest, PositionCloseThatFlattensCancelsTheProtection) {
  ASSERT_EQ(confirmed("orders", "order", order_body({{"quantity", "0.5"}}))["status"], "filled");
  json protection = confirmed("tpsl", "tpsl", protection_body({{"quantity", "0.5"}, {"side", "long"}}));
  ASSERT_EQ(protection["status"], "active") << protection;

  const json part = order_body({{"operation_id", "m-part"}, {"side", "sell"}, {"quantity", "0.2"}});
  json closed = confirmed("positions/close", "position.close", part);
  EXPECT_EQ(closed["status"], "filled") << closed;
  EXPECT_EQ(closed["protections"], json::array()) << closed;
  EXPECT_EQ(stored("protections", "p-0001")["status"], "active");

  const json rest = order_body({{"operation_id", "m-rest"}, {"side", "sell"}, {"quantity", "0.3"}});
  closed = confirmed("positions/close", "position.close", rest);
  EXPECT_EQ(closed["status"], "filled") << closed;
  ASSERT_EQ(closed["protections"].size(), 1u) << closed;
  EXPECT_EQ(closed["protections"][0]["operation_id"], "p-0001");
  EXPECT_EQ(closed["protections"][0]["status"], "cancelled");
  EXPECT_EQ(stored("protections", "p-0001")["status"], "cancelled");
  EXPECT_EQ(stored("protections", "p-0001")["reconciliation_complete"], true);
  const LiveReply reply = get("snapshot?account_id=" + account_ + "&symbol=BTCUSDT&asset_type=swap");
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(json::parse(reply.body)["protective_orders"], json::array()) << reply.body;
}

// The colon belongs to the server's own leg IDs ("p9:stop_loss"): a caller's ID with one is refused on every
// route, so a protection's leg can never be stood in for, and the leg fills and closes the position alone.
TEST_F(ManualTradingRoutesTest, ColonOperationIdsAreRefusedAndProtectionLegsStayTheirOwn) {
  const std::string refused =
      "operation_id must not contain \":\" (reserved for the server's own order and leg IDs)";
  ASSERT_EQ(confirmed("orders", "order", order_body({{"quantity", "1"}}))["status"], "filled");
  const json stand_in = order_body({{"operation_id", "p9:stop_loss"}, {"side", "sell"}, {"action", "close"},
                                    {"order_type", "limit"}, {"price", "95"}, {"quantity", "1"}});
  EXPECT_EQ(confirmed("orders", "order", stand_in), error(refused));
  EXPECT_EQ(confirmed("positions/close", "position.close", stand_in), error(refused));
  EXPECT_EQ(confirmed("tpsl", "tpsl", protection_body({{"operation_id", "p9:take_profit"}})), error(refused));
  EXPECT_EQ(confirmed("cancel", "cancel",
                      json{{"account_id", account_}, {"order_id", "x"}, {"symbol", "BTCUSDT"},
                           {"operation_id", "c:1"}}),
            error(refused));
  EXPECT_TRUE(stored("orders", "p9:stop_loss").is_null());

  json protection = confirmed("tpsl", "tpsl", protection_body({{"operation_id", "p9"}, {"side", "long"},
                                                               {"quantity", "1"}}));
  ASSERT_EQ(protection["status"], "active") << protection;
  // A bar through 90 fills the stop-loss leg, and the long of 1 is closed.
  const Candle bar{4'000'000'000'000, 95, 96, 89, 92, 1};
  ASSERT_TRUE(step_offline_fixture(*ledger_, account_, "BTCUSDT", "swap", bar).ok());
  const json settled = stored("protections", "p9");
  EXPECT_EQ(settled["stop_loss_status"], "filled");
  EXPECT_EQ(settled["status"], "cancelled");
  EXPECT_EQ(stored("orders", "p9:stop_loss")["status"], "filled");
  EXPECT_EQ(stored("fills", "offline-fill-p9:stop_loss")["order_id"], "offline-protection-p9-sl");
  const json flat = positions();
  ASSERT_EQ(flat.size(), 1u) << flat;
  EXPECT_EQ(flat[0]["side"], "flat");
}

// Instance "I" holds BTCUSDT on the offline account with a long of 0.04 from its own entry.
TEST_F(ManualTradingRoutesTest, OwnedSymbolsAreTradedOnlyWithinTheInstancesInventory) {
  const auto instance = [&](const char* status) {
    ASSERT_TRUE(put_record(*ledger_, "instances", "I",
                           {{"id", "I"}, {"account_id", account_}, {"symbol", "BTCUSDT"}, {"asset_type", "swap"},
                            {"budget", "1000"}, {"status", status}})
                    .ok());
  };
  instance("running");
  ASSERT_TRUE(acquire_symbol_lock(*ledger_, account_, "swap", "BTCUSDT", "I").ok());
  const Result<json> entry = submit_durable_order(
      state_->broker, order_body({{"operation_id", "entry-1"}, {"quantity", "0.04"}, {"entry_id", "L"}}), "I");
  ASSERT_TRUE(entry.ok()) << entry.error().to_string();
  ASSERT_EQ(entry->at("status"), "filled");

  // The guard refuses before the token is used, so the same token serves once the guard passes.
  const json manual = order_body({{"operation_id", "m-0002"}});
  const std::string kept = token("order", manual);
  EXPECT_EQ(call("orders", manual, kept), error(kPause));
  instance("paused");
  const Result<json> bracket = place_protection(
      state_->broker, protection_body({{"operation_id", "bracket-1"}, {"quantity", "0.04"}, {"instance_id", "I"}}));
  ASSERT_TRUE(bracket.ok()) << bracket.error().to_string();
  EXPECT_EQ(call("orders", manual, kept), error(kOwnedProtection));
  EXPECT_EQ(confirmed("tpsl", "tpsl", protection_body()), error(kOwnedProtection));
  const json cancel_bracket = {{"account_id", account_}, {"order_id", "bracket-1"}, {"symbol", "BTCUSDT"},
                               {"order_kind", "conditional"}};
  EXPECT_EQ(confirmed("cancel", "cancel", cancel_bracket)["status"], "cancelled");
  EXPECT_EQ(call("orders", manual, kept),
            error("manual new exposure on an instance-owned symbol is forbidden; stop this instance before a separate "
                  "manual position"));
  // That refusal came after the token was consumed.
  EXPECT_EQ(call("orders", manual, kept), error(kUsed));

  struct Case {
    json patch;
    const char* expected;
  };
  const std::vector<Case> closes = {
      {{{"action", "close"}, {"side", "sell"}, {"quantity", "0.05"}},
       "manual close exceeds this instance's confirmed inventory"},
      {{{"action", "close"}, {"side", "buy"}}, "manual close direction differs from instance inventory"},
  };
  for (const Case& c : closes) EXPECT_EQ(confirmed("orders", "order", order_body(c.patch)), error(c.expected));
  json reduced =
      confirmed("orders", "order", order_body({{"operation_id", "m-0003"}, {"action", "close"}, {"side", "sell"}}));
  EXPECT_EQ(reduced["status"], "filled") << reduced;
  EXPECT_EQ(reduced["instance_id"], "I");
  EXPECT_EQ(reduced["entry_id"], "L");

  EXPECT_EQ(confirmed("tpsl", "tpsl", protection_body({{"quantity", "0.01"}})),
            error("instance protection must cover its full confirmed inventory"));
  // The side may name the position or the closing side; either way it is checked as the closing side.
  for (const char* against : {"short", "buy"}) {
    EXPECT_EQ(confirmed("tpsl", "tpsl", protection_body({{"quantity", "0.020"}, {"side", against}})),
              error("manual close direction differs from instance inventory"))
        << against;
  }
  json covered = confirmed("tpsl", "tpsl", protection_body({{"quantity", "0.020"}, {"side", "long"}}));
  EXPECT_EQ(covered["status"], "active") << covered;
  EXPECT_EQ(covered["side"], "sell");
  EXPECT_EQ(covered["instance_id"], "I");
  EXPECT_EQ(covered["entry_id"], "L");
}

}  // namespace
}  // namespace duru::trader::testing
