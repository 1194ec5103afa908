// Manual trading on instance-owned symbols: the guard, the manual close and the manual protection checks as
// tables over seeded ledgers, and a manual order through the service's broker end to end.
#include "service/manual_trading_guard.hpp"

#include "broker/broker_test_support.hpp"
#include "broker/durable_order_submission.hpp"
#include "ledger/records.hpp"
#include "ledger/symbol_locks.hpp"
#include "service/confirmations.hpp"
#include "service/service_state.hpp"

namespace duru::trader::testing {
namespace {

using nlohmann::json;

// Exercises the rules for trading by hand on a symbol that a strategy instance has locked. The
// fixture locks the BTCUSDT swap for instance "I" and writes its record as paused; tests then put
// fills, orders and protections into the ledger and compare the exact refusal text. The guard, the
// close check and the protection check are called directly on the service state, and the last test
// sends orders through the broker that runs them. Ledger contents build up within a test, so its
// table rows and steps depend on their order.
constexpr const char* kPause = "pause and reconcile the strategy before manual trading this symbol";
constexpr const char* kPending = "pending entry, close or cancellation has not been confirmed";
// The refusal over the owner's protection B, in force while "unknown".
const std::string kProtection =
    "cancel and confirm the owned protection before manual position changes; unknown protection requires "
    "reconciliation (protection B is unknown; cancel it with \"order_id\":\"B\",\"order_kind\":\"conditional\")";
constexpr const char* kForeign = "protection does not belong to the paused symbol owner";
constexpr const char* kExceeds = "manual close exceeds this instance's confirmed inventory";
constexpr const char* kReduction = "pause and reconcile before manual reduction";
constexpr const char* kNewExposure =
    "manual new exposure on an instance-owned symbol is forbidden; stop this instance before a separate manual "
    "position";

// An offline account whose BTCUSDT swap instance "I" holds the lock.
class ManualTrading : public BrokerTest {
 protected:
  void SetUp() override {
    BrokerTest::SetUp();
    account_ = add_account("okx", "offline");
    // The state shares this fixture's ledger, so records put later are seen by the next check
    // without rebuilding it.
    state_ = std::make_shared<ServiceState>(ledger_, context(), [] { return std::chrono::steady_clock::now(); });
    // The lock covers the swap market of this symbol alone, which is why spot and ETHUSDT requests
    // pass in the tables below.
    ASSERT_TRUE(acquire_symbol_lock(*ledger_, account_, "swap", "BTCUSDT", "I").ok());
    owner("paused");
  }
  void put(const std::string& kind, const std::string& id, const json& value) {
    ASSERT_TRUE(put_record(*ledger_, kind, id, value).ok());
  }
  // Writes the whole instance record anew, so a patch from an earlier call, such as
  // stop_requested, does not linger. The patch is applied last and can replace even the status
  // argument.
  void owner(const char* status, json patch = json::object()) {
    json record = {{"id", "I"}, {"account_id", account_}, {"symbol", "BTCUSDT"}, {"asset_type", "swap"},
                   {"budget", "1000"}, {"status", status}};
    record.merge_patch(patch);
    put("instances", "I", record);
  }
  // An owned fill of the instance.
  void owned_fill(const std::string& id, const char* side, const char* action, const char* quantity,
                  const char* entry) {
    // Putting a fill under an id already in use replaces it, which lets a test turn the position
    // around instead of adding to it.
    put("fills", id,
        {{"trade_id", id}, {"account_id", account_}, {"asset_type", "swap"}, {"symbol", "BTCUSDT"},
         {"instance_id", "I"}, {"side", side}, {"action", action}, {"quantity", quantity}, {"price", "100"},
         {"fee", "0"}, {"timestamp", 1}, {"entry_id", entry}});
  }
  json order(const std::string& op, const char* status, json patch = json::object()) {
    json record = {{"operation_id", op}, {"account_id", account_}, {"symbol", "BTCUSDT"}, {"asset_type", "swap"},
                   {"instance_id", "I"}, {"status", status}};
    // The merge can also replace the default instance_id, as the guard table does to give an order
    // to "J".
    record.merge_patch(patch);
    return record;
  }
  // The instance's bracket: both legs accepted as leg orders of their own.
  void bracket(const char* status) {
    put("protections", "B",
        {{"operation_id", "B"}, {"account_id", account_}, {"symbol", "BTCUSDT"}, {"asset_type", "swap"},
         {"instance_id", "I"}, {"status", status}, {"take_profit_order_id", "tp-x"},
         {"take_profit_client_order_id", "tp-c"}, {"stop_loss_order_id", "sl-x"},
         {"stop_loss_client_order_id", "sl-c"}});
    // A leg is tied to its bracket by the protection's operation id and by exchange and client
    // order ids equal to those in the protection record. The guard table breaks one of these to
    // make the leg an order of its own.
    put("orders", "B:take_profit",
        order("B:take_profit", "accepted",
              {{"protection_operation_id", "B"}, {"exchange_order_id", "tp-x"}, {"client_order_id", "tp-c"}}));
    put("orders", "B:stop_loss",
        order("B:stop_loss", "accepted",
              {{"protection_operation_id", "B"}, {"exchange_order_id", "sl-x"}, {"client_order_id", "sl-c"}}));
  }
  json request(json patch = json::object()) const {
    json r = {{"account_id", account_}, {"symbol", "btc-usdt"}, {"side", "sell"}, {"action", "close"},
              {"quantity", "1.5"}};
    // In a merge patch null removes a member, so request({{"symbol", nullptr}}) has no symbol at
    // all, while an empty string stays in the request as an empty value.
    r.merge_patch(patch);
    return r;
  }
  std::string guard(const json& r, std::optional<std::string> protection = std::nullopt) {
    // The optional protection is the one the caller means to act on; its own record and legs are
    // then not counted as pending.
    const Status status = guard_manual_trading(*state_, r, protection);
    return status ? "ok" : status.error().to_string();
  }
  // Takes a copy because the check writes the owner's entry_id into the request. The text is the
  // owner, then that id as JSON: I "e-1" for an owned symbol and none "-" where no instance holds
  // it and nothing was written.
  std::string close_check(json r) {
    const Result<std::optional<std::string>> owner = check_manual_trade_on_owned_symbol(*state_, r);
    if (!owner) return owner.error().to_string();
    return (*owner ? **owner : std::string("none")) + " " + r.value("entry_id", json("-")).dump();
  }

  std::string account_;
  std::shared_ptr<ServiceState> state_;
};

TEST_F(ManualTrading, GuardNeedsAPausedOwnerWithEverythingSettled) {
  owned_fill("f1", "buy", "open", "1.5", "e-1");
  struct Case {
    std::function<void()> seed;
    json request;
    std::optional<std::string> protection;
    std::string expected;
  };
  // Rows with this seed run against whatever the rows above left in the ledger, so moving a row
  // can change its result. For instance, naming "B" passes only because the row before it stored
  // the active bracket.
  const auto none = [] {};
  const std::vector<Case> cases = {
      {none, request({{"account_id", ""}}), {}, "account_id is required"},
      {none, request({{"symbol", nullptr}}), {}, "symbol is required"},
      {none, request({{"asset_type", "SPOT"}}), {}, "unsupported market"},
      {none, request({{"symbol", "ETHUSDT"}}), {}, "ok"},
      {none, request({{"asset_type", "spot"}}), {}, "ok"},
      {none, request(), {}, "ok"},
      {[&] { owner("running"); }, request(), {}, kPause},
      {[&] { owner("paused", {{"status", "Paused"}}); }, request(), {}, kPause},
      {[&] { owner("paused"); put("orders", "o1", order("o1", "accepted")); }, request(), {}, kPending},
      {[&] { put("orders", "o1", order("o1", "unknown")); }, request(), {}, kPending},
      {[&] { put("orders", "o1", order("o1", "filled")); }, request(), {}, "ok"},
      {[&] { put("orders", "o2", order("o2", "accepted", {{"instance_id", "J"}})); }, request(), {}, "ok"},
      {[&] { bracket("active"); }, request(), {}, kPending},
      {none, request(), std::string("B"), "ok"},
      {none, request({{"symbol", "BTCUSDT"}, {"asset_type", "swap"}}), std::string("B"), "ok"},
      {none, request(), std::string("nope"), "protection identity not found"},
      {[&] {
         // The client id no longer equals the protection's "sl-c", so this leg is not covered by
         // naming "B" and counts as a pending order of the instance.
         json foreign = order("B:stop_loss", "accepted", {{"protection_operation_id", "B"},
                                                          {"exchange_order_id", "sl-x"},
                                                          {"client_order_id", "other"}});
         put("orders", "B:stop_loss", foreign);
       },
       request(), std::string("B"), kPending},
      {[&] { bracket("active"); put("orders", "B:stop_loss", order("B:stop_loss", "cancelled")); }, request(),
       std::string("B"), "ok"},
      {[&] { bracket("unknown"); }, request(), std::string("B"), kProtection},
      {[&] {
         // Cancelled legs do not settle an unknown protection. With both legs closed the refusal
         // remains, and the next row shows that it holds without naming the protection too.
         bracket("unknown");
         put("orders", "B:take_profit", order("B:take_profit", "cancelled"));
         put("orders", "B:stop_loss", order("B:stop_loss", "cancelled"));
       },
       request(), std::string("B"), kProtection},
      {none, request(), {}, kProtection},
      {[&] {
         json record = *get_record(*ledger_, "protections", "B")->operator->();
         // The protection's own status is what clears the refusal; its ids and the cancelled legs
         // stay as they were.
         record["status"] = "cancelled";
         put("protections", "B", record);
       },
       request(), {}, "ok"},
      {[&] {
         // The three P2 rows each miss one part of the ownership test: this one the instance, the
         // next the symbol and the last the asset type. They share an id, so each replaces the one
         // before.
         put("protections", "P2",
             {{"operation_id", "P2"}, {"account_id", account_}, {"symbol", "BTCUSDT"}, {"asset_type", "swap"},
              {"instance_id", "J"}, {"status", "active"}});
       },
       request(), std::string("P2"), kForeign},
      {[&] {
         put("protections", "P2",
             {{"operation_id", "P2"}, {"account_id", account_}, {"symbol", "ETHUSDT"}, {"asset_type", "swap"},
              {"instance_id", "I"}, {"status", "active"}});
       },
       request(), std::string("P2"), kForeign},
      {[&] {
         put("protections", "P2",
             {{"operation_id", "P2"}, {"account_id", account_}, {"symbol", "BTCUSDT"}, {"asset_type", "spot"},
              {"instance_id", "I"}, {"status", "active"}});
       },
       request(), std::string("P2"), kForeign},
      {[&] { ASSERT_TRUE(acquire_symbol_lock(*ledger_, account_, "swap", "ETHUSDT", "ghost").ok()); },
       request({{"symbol", "ETHUSDT"}}), {}, "instance lock requires reconciliation"},
  };
  // Many rows send the same request and differ just in their seed, so the index is needed to tell
  // which one failed.
  int n = 0;
  for (const Case& c : cases) {
    c.seed();
    EXPECT_EQ(guard(c.request, c.protection), c.expected) << "case " << n << " " << c.request;
    ++n;
  }
}

TEST_F(ManualTrading, ManualCloseReducesTheOwnersConfirmedPosition) {
  // The quantity is no number, yet the request passes untouched: on a symbol without a lock the
  // check neither validates nor changes it.
  const json unowned = request({{"symbol", "ETHUSDT"}, {"quantity", "abc"}});
  json unchanged = unowned;
  ASSERT_TRUE(check_manual_trade_on_owned_symbol(*state_, unchanged).ok());
  EXPECT_EQ(unchanged, unowned);
  // No fill exists yet, so the confirmed position is zero and the default 1.5 is already too much.
  EXPECT_EQ(close_check(request()), kExceeds);  // flat

  owned_fill("f1", "buy", "open", "1.50", "e-1");
  struct Case {
    json request;
    std::string expected;
  };
  // The position is long 1.50 from entry "e-1". Quantities are compared as decimals, so "1.500"
  // fits and "1.51" does not, and a JSON number is refused whatever its value. A long is closed by
  // selling, so side buy fails, and a request without an action is treated as new exposure rather
  // than as a close.
  const std::vector<Case> cases = {
      {request({{"symbol", ""}}), "symbol is required"},
      {request({{"symbol", "BTCUSDC"}}), "only USDT instruments supported"},
      {request({{"account_id", nullptr}}), "account_id is required"},
      {request(), "I \"e-1\""},
      {request({{"quantity", "1.500"}}), "I \"e-1\""},
      {request({{"quantity", "0.5"}, {"asset_type", "SPOT"}}), "I \"e-1\""},  // any other word is swap here
      {request({{"asset_type", "spot"}}), "none \"-\""},
      {request({{"quantity", "1.51"}}), kExceeds},
      {request({{"quantity", 1}}), "quantity must be a decimal string"},
      {request({{"quantity", "x"}}), "invalid quantity"},
      {request({{"side", "buy"}}), "manual close direction differs from instance inventory"},
      {request({{"action", "open"}}), kNewExposure},
      {request({{"action", nullptr}}), kNewExposure},
  };
  for (const Case& c : cases) EXPECT_EQ(close_check(c.request), c.expected) << c.request;

  struct Owner {
    const char* status;
    json patch;
    std::string expected;
  };
  // Being paused is not enough while a stop is requested. Only the JSON boolean true counts as
  // such a request; the string "true" in the last row does not block the close.
  const std::vector<Owner> owners = {
      {"running", json::object(), kReduction},
      {"stopping", json::object(), kReduction},
      {"paused", {{"stop_requested", true}}, kReduction},
      {"paused", {{"stop_requested", "true"}}, "I \"e-1\""},
  };
  for (const Owner& o : owners) {
    owner(o.status, o.patch);
    EXPECT_EQ(close_check(request()), o.expected) << o.status << " " << o.patch;
  }

  // A short of 2 is reduced by buying.
  owned_fill("f1", "sell", "open", "2", "e-2");
  // The new fill took the place of f1, so the position is short 2, not 1.5 less 2. Buying 2 closes
  // it in full, and the entry id now comes from the new fill.
  EXPECT_EQ(close_check(request({{"side", "buy"}, {"quantity", "2"}})), "I \"e-2\"");
  EXPECT_EQ(close_check(request({{"side", "sell"}})), "manual close direction differs from instance inventory");

  ASSERT_TRUE(acquire_symbol_lock(*ledger_, account_, "swap", "ETHUSDT", "ghost").ok());
  // The lock names an instance with no record. The guard reports the same state in other words, as
  // a lock that requires reconciliation.
  EXPECT_EQ(close_check(request({{"symbol", "ETHUSDT"}})), "locked instance not found");
}

TEST_F(ManualTrading, ManualProtectionCoversTheWholePosition) {
  const json unowned = {{"account_id", account_}, {"symbol", "ETHUSDT"}, {"side", "sell"}, {"quantity", "1"}};
  json unchanged = unowned;
  // As with closes, a symbol without a lock leaves the request exactly as it was.
  ASSERT_TRUE(check_manual_protection_on_owned_symbol(*state_, unchanged).ok());
  EXPECT_EQ(unchanged, unowned);

  owned_fill("f1", "buy", "open", "1.50", "e-1");
  struct Case {
    const char* quantity;
    std::string expected;
  };
  // Protection must match the 1.50 held exactly: 1 leaves part uncovered and 1.6 goes beyond it,
  // each with its own refusal. A close may be smaller than the position, a protection may not.
  const std::vector<Case> cases = {
      {"1.5", "ok"},
      {"1.50", "ok"},
      {"1", "instance protection must cover its full confirmed inventory"},
      {"1.6", kExceeds},
  };
  for (const Case& c : cases) {
    // Built afresh for each row, since the check writes the owner's instance and entry ids into
    // it.
    json protection = {{"account_id", account_}, {"symbol", "BTCUSDT"}, {"side", "sell"}, {"quantity", c.quantity}};
    const Status checked = check_manual_protection_on_owned_symbol(*state_, protection);
    EXPECT_EQ(checked ? "ok" : checked.error().to_string(), c.expected) << c.quantity;
    if (!checked) continue;
    EXPECT_EQ(protection.at("instance_id"), "I");
    EXPECT_EQ(protection.at("entry_id"), "e-1");
    EXPECT_FALSE(protection.contains("action"));
  }
}

// The service's broker runs the real checks: a manual order on the owner's symbol is refused while the owner
// runs, before its token is used; once paused, a close within the owner's inventory becomes the owner's order.
TEST_F(ManualTrading, ServiceBrokerChecksManualOrders) {
  owner("running");
  json entry = {{"operation_id", "entry"}, {"account_id", account_}, {"symbol", "BTCUSDT"}, {"side", "buy"},
                {"quantity", "1.5"}, {"entry_id", "e-9"}};
  // The order is submitted as instance "I" itself, so it needs no confirmation token and passes
  // while the owner is running. It fills at once and gives the owner the 1.5 that the manual close
  // later reduces.
  const Result<json> opened = submit_durable_order(state_->broker, entry, std::string("I"));
  ASSERT_TRUE(opened.ok()) << error_of(opened);
  ASSERT_EQ(opened->at("status"), "filled");

  json manual = {{"operation_id", "m1"}, {"account_id", account_}, {"symbol", "BTCUSDT"}, {"side", "sell"},
                 {"action", "close"}, {"quantity", "1.5"}};
  // The token is made from the order before the token is added to it, so every other member must
  // stay the same until it is submitted.
  const Result<json> token = create_confirmation(state_->confirmations, "order", manual);
  ASSERT_TRUE(token.ok());
  manual["confirmation_token"] = token->at("confirmation_token");
  EXPECT_EQ(error_of(submit_durable_order(state_->broker, manual, std::nullopt)), kPause);
  owner("paused");
  // The request is the one just refused, with the same token; pausing the owner is the only
  // change.
  const Result<json> closed = submit_durable_order(state_->broker, manual, std::nullopt);
  ASSERT_TRUE(closed.ok()) << error_of(closed);
  // The manual order named neither an instance nor an entry; both come from the position it
  // reduces.
  EXPECT_EQ(closed->at("instance_id"), "I");
  EXPECT_EQ(closed->at("entry_id"), "e-9");
  EXPECT_EQ(closed->at("status"), "filled");

  json again = manual;
  // A new operation id makes this a separate order rather than a repeat of "m1". It still carries
  // the used token, and that is the refusal reported even though "m1" has already closed the whole
  // 1.5.
  again["operation_id"] = "m2";
  EXPECT_EQ(error_of(submit_durable_order(state_->broker, again, std::nullopt)),
            "confirmation missing or already used");
  again.erase("confirmation_token");
  EXPECT_EQ(error_of(submit_durable_order(state_->broker, again, std::nullopt)), "confirmation_token is required");
}

}  // namespace
}  // namespace duru::trader::testing
