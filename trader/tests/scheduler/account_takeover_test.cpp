// The take-over check: positions, spot balances and open and protective orders of a scripted venue against an
// instance's own inventory and records; an offline account end to end through the ownership check.
#include "scheduler/account_takeover.hpp"

#include "broker/broker_test_support.hpp"
#include "broker/paper_fills.hpp"
#include "ledger/records.hpp"

namespace duru::trader::testing {
namespace {

using nlohmann::json;

// These texts are compared whole with what the checks return, so a change of wording there has to
// be made here too.
const char* const kOpenOrderTaken = "external open order exists; cannot take over this symbol";
const char* const kProtectionTaken = "external protective order exists; cannot take over this symbol";
// Has to stay above kNotOwned, which is built from it: objects at namespace scope in one source
// file are initialised in the order of their definitions.
const std::string kPositionTaken = "external/opposing position change detected; no external position is adopted";
// An instance that holds nothing is told what the position in its way is.
const std::string kNotOwned =
    kPositionTaken +
    "; the account already holds a position on this symbol that the instance did not open; stop this instance, "
    "then close the position or pick another symbol";

// The side is passed on exactly as written, which lets the cases mix "buy", "Sell", "SHORT" and
// "long". The size carries no sign in these tests; the direction comes from the side alone.
ExchangePosition position(const char* symbol, const char* side, const char* size) {
  ExchangePosition row;
  row.symbol = symbol;
  row.side = side;
  row.size = dec(size);
  return row;
}

// The symbol is fixed to the one instance() uses, so that the id alone decides whether the order
// counts as foreign.
OpenOrder open_order(const char* id) {
  OpenOrder order;
  order.order_id = id;
  order.symbol = "BTCUSDT";
  return order;
}

ProtectionOrder protective_order(const char* id) {
  ProtectionOrder order;
  order.order_id = id;
  order.symbol = "BTCUSDT";
  return order;
}

// The tests script the venue, seed the ledger through put() and compare the text that check()
// returns. check() hands its record straight to the take-over check, so the instance itself need
// not be stored.
class AccountTakeover : public BrokerTest {
 protected:
  // The id "i1" is what the seeded orders and protections name in instance_id to belong to this
  // instance. The market picks the comparison: positions for "swap", the balance of the base
  // currency for "spot".
  json instance(const std::string& account_id, const char* market = "swap") {
    return {{"id", "i1"}, {"account_id", account_id}, {"symbol", "BTCUSDT"}, {"asset_type", market},
            {"budget", "1000"}};
  }
  // The quantity is taken as JSON, not as a string, so that a test can also pass a number and see
  // it refused. Success and failure both become text, which lets one table column hold either.
  std::string check(const json& record, json quantity) {
    const Status status = check_account_takeover(context(), record, {{"quantity", std::move(quantity)}});
    return status ? "ok" : status.error().to_string();
  }
  // A failed ASSERT leaves just this helper, not the test that called it; the test then goes on
  // without the record.
  void put(const std::string& kind, const std::string& id, const json& value) {
    ASSERT_TRUE(put_record(*ledger_, kind, id, value).ok());
  }
};

// An owned quantity is signed, so a short of 1 is "-1". Each case replaces the venue's positions,
// while its orders stay as the fixture set them.
TEST_F(AccountTakeover, SwapPositionsMustBeExactlyTheOwnedInventory) {
  const std::string id = add_account("bybit", "demo");
  struct Case {
    std::vector<ExchangePosition> rows;
    const char* owned;
    std::string expected;
  };
  // Opposing rows are not netted: a buy of 3 and a sell of 1 come to 2, yet fail against an owned
  // 2. The longer text appears where the instance owns 0. "BTC-USDT-SWAP" is matched as BTCUSDT,
  // another USDT symbol is ignored, but a BTCEUR row fails the check although the instance trades
  // BTCUSDT.
  const std::vector<Case> cases = {
      {{}, "0", "ok"},
      {{position("ETHUSDT", "buy", "1")}, "0", "ok"},
      {{position("BTC-USDT-SWAP", "buy", "2.0")}, "2", "ok"},
      {{position("BTCUSDT", "buy", "2")}, "0", kNotOwned},
      {{position("BTCUSDT", "buy", "1"), position("BTCUSDT", "sell", "1")}, "0", kNotOwned},
      {{position("BTCUSDT", "buy", "1")}, "2", kPositionTaken},
      {{position("BTCUSDT", "buy", "3"), position("BTCUSDT", "sell", "1")}, "2", kPositionTaken},
      {{position("BTCUSDT", "SHORT", "1")}, "-1", "ok"},
      {{position("BTCUSDT", "Sell", "1")}, "1", kPositionTaken},
      {{position("BTCUSDT", "long", "1.50")}, "1.5", "ok"},
      {{position("BTCEUR", "buy", "1")}, "0", "only USDT instruments supported"},
  };
  for (const Case& c : cases) {
    venue_->positions = AccountPositions{"Bybit", c.rows};
    // Several cases expect the same text, so the owned quantity and the number of rows are printed
    // to tell them apart.
    EXPECT_EQ(check(instance(id), c.owned), c.expected) << "owned " << c.owned << ", rows " << c.rows.size();
  }
}

// Each faulty record starts as a fresh copy of a good one, so it has a single fault and the
// expected text can be tied to it.
TEST_F(AccountTakeover, FailsBeforeJudgingWhatItCannotRead) {
  const std::string id = add_account("bybit", "demo");
  // A JSON number is refused rather than converted, even where its value would be a valid
  // quantity; "one" has the right type and fails later, when it is parsed.
  EXPECT_EQ(check(instance(id), 1), "quantity must be a decimal string");
  EXPECT_EQ(check(instance(id), "one"), "invalid quantity");
  json anonymous = instance(id);
  anonymous.erase("id");
  EXPECT_EQ(check(anonymous, "0"), "id is required");
  json no_account = instance(id);
  no_account["account_id"] = "";
  EXPECT_EQ(check(no_account, "0"), "account_id is required");
  json no_symbol = instance(id);
  // A symbol of the wrong type is reported in the same words as a missing one.
  no_symbol["symbol"] = 5;
  EXPECT_EQ(check(no_symbol, "0"), "symbol is required");
  EXPECT_EQ(check(instance("missing"), "0"), "account not found");

  // Every other part clean: one unreadable part is enough, ahead of the quantity's own check.
  venue_->open_orders = EngineError("down");
  // The quantity 1 is still the number refused above. Getting the account error instead shows that
  // the account is read before the quantity is judged.
  EXPECT_EQ(check(instance(id), 1), "account state cannot be verified");
  // Open orders are made readable again, so the next failure can come from the positions alone.
  venue_->open_orders = AccountOpenOrders{};
  venue_->positions = EngineError("down");
  EXPECT_EQ(check(instance(id), "0"), "account state cannot be verified");
  // The check must not store the instance it was asked about: after all these calls the ledger
  // still has no instance record.
  EXPECT_TRUE(list_records(*ledger_, "instances")->empty());
}

// The total of the base currency must equal the noted amount plus the owned one. With 5 noted and
// 1 owned, a total of 6 passes and 6.5 fails.
TEST_F(AccountTakeover, SpotBalanceIsTheNotedExternalInventoryPlusTheOwnedOne) {
  const std::string id = add_account("bybit", "demo");
  InstrumentRules rules;
  rules.symbol = "BTCUSDT";
  // The base currency names the balance row to compare. The 100 USDT present in each case must not
  // count: with "0" noted, "0" owned and no BTC row the check still passes.
  rules.base_currency = "BTC";
  rules.quote_currency = "USDT";
  rules.quantity_step = rules.min_quantity = rules.contract_size = rules.tick_size = dec("0.001");
  venue_->rules = rules;
  struct Case {
    // No value means that the venue reports no BTC row at all, which is not the same input as a
    // row with a total of 0.
    std::optional<const char*> btc_total;
    json noted;
    const char* owned;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"7.25", nullptr, "1", "ok"},  // nothing noted: nothing to compare against
      {std::nullopt, nullptr, "0", "ok"},
      {"6", "5", "1", "ok"},
      {"6.000", "5", "1", "ok"},
      {"6.5", "5", "1", "external spot inventory change detected"},
      {std::nullopt, "0", "0", "ok"},  // no row of the base currency counts as 0
      {std::nullopt, "1", "0", "external spot inventory change detected"},
      {"6", 5, "1", "ok"},  // a noted value that is not text counts as not noted
  };
  for (const Case& c : cases) {
    AccountBalances balances;
    balances.spot = {ExchangeBalance{"USDT", dec("100"), dec("0"), dec("100")}};
    if (c.btc_total) balances.spot.push_back(ExchangeBalance{"BTC", dec(*c.btc_total), dec("0"), dec(*c.btc_total)});
    venue_->balances = balances;
    json record = instance(id, "spot");
    // A null in the table leaves the key out of the record; it is not stored as a JSON null.
    if (!c.noted.is_null()) record["external_spot_inventory"] = c.noted;
    EXPECT_EQ(check(record, c.owned), c.expected) << c.btc_total.value_or("-") << " " << c.noted;
  }
  json unparsable = instance(id, "spot");
  unparsable["external_spot_inventory"] = "five";
  // Text that is not a number is an error, unlike the JSON number 5 above, which is passed over.
  // The expected text is taken from the parser itself, as the check hands its error on unchanged.
  EXPECT_EQ(check(unparsable, "0"), parse_decimal_text("five").error().to_string());

  rules.base_currency = "";
  venue_->rules = rules;
  // This record notes no external inventory, so there would be nothing to compare, yet the empty
  // base currency still fails the check.
  EXPECT_EQ(check(instance(id, "spot"), "0"), "base_currency is required");
}

// An order on the venue passes when a record with this instance's id names it. Records of "i2" and
// records without an instance_id do not make an order its own.
TEST_F(AccountTakeover, OrdersAreTheInstancesOnlyWhenItsOwnRecordsNameThem) {
  const std::string id = add_account("bybit", "demo");
  put("orders", "o1", {{"operation_id", "o1"}, {"instance_id", "i1"}, {"exchange_order_id", "x1"}});
  // An own record with an empty exchange id: if empty ids were compared as equal, the case ""
  // below would wrongly pass.
  put("orders", "o2", {{"operation_id", "o2"}, {"instance_id", "i1"}, {"exchange_order_id", ""}});
  put("orders", "o3", {{"operation_id", "o3"}, {"instance_id", "i2"}, {"exchange_order_id", "x3"}});
  put("orders", "o4", {{"operation_id", "o4"}, {"exchange_order_id", "x4"}});
  // The three ids play different parts. The legs tp1 and sl1 are accepted among open and
  // protective orders alike, while pp1 is accepted among protective orders alone.
  put("protections", "p1",
      {{"operation_id", "p1"}, {"instance_id", "i1"}, {"order_id", "pp1"}, {"take_profit_order_id", "tp1"},
       {"stop_loss_order_id", "sl1"}});
  // Empty and null ids set the same trap for protections as o2 does for orders.
  put("protections", "p2",
      {{"operation_id", "p2"}, {"instance_id", "i1"}, {"order_id", ""}, {"take_profit_order_id", ""},
       {"stop_loss_order_id", nullptr}});
  put("protections", "p3", {{"operation_id", "p3"}, {"instance_id", "i2"}, {"order_id", "pp3"}});

  struct Case {
    const char* id;
    std::string open_expected;
    std::string protective_expected;
  };
  const std::vector<Case> cases = {
      {"x1", "ok", kProtectionTaken},        // an order of its own
      {"tp1", "ok", "ok"},                   // a leg of its protection
      {"sl1", "ok", "ok"},
      {"pp1", kOpenOrderTaken, "ok"},        // the protection's own id names no open order
      {"x3", kOpenOrderTaken, kProtectionTaken},   // another instance's
      {"pp3", kOpenOrderTaken, kProtectionTaken},
      {"x4", kOpenOrderTaken, kProtectionTaken},   // a manual order
      {"zz", kOpenOrderTaken, kProtectionTaken},
      {"", kOpenOrderTaken, kProtectionTaken},     // an empty id identifies nothing, not even an empty one
  };
  for (const Case& c : cases) {
    // x1 is known to pass as an open order, so a refusal must come from the second entry, and a
    // check that stopped after the first would be caught. tp1 does the same for the protective
    // list below.
    venue_->open_orders = AccountOpenOrders{"Bybit", {open_order("x1"), open_order(c.id)}, 2};
    // The other list is emptied, so each expectation speaks for one list alone.
    venue_->protection_orders = AccountProtectionOrders{};
    EXPECT_EQ(check(instance(id), "0"), c.open_expected) << "open order '" << c.id << "'";
    venue_->open_orders = AccountOpenOrders{};
    venue_->protection_orders = AccountProtectionOrders{"Bybit", {protective_order("tp1"), protective_order(c.id)}, 2};
    EXPECT_EQ(check(instance(id), "0"), c.protective_expected) << "protective order '" << c.id << "'";
  }
}

TEST(ReferencesExchangeOrder, MatchesAnyLegIdButNeverTheEmptyId) {
  // Ids that are numbers or null, and a record that is not an object, must be passed over without
  // an error and without hiding the matches in other fields.
  const std::vector<json> records = {
      {{"order_id", "a"}, {"take_profit_order_id", 7}},
      {{"take_profit_order_id", "b"}, {"stop_loss_order_id", ""}},
      {{"stop_loss_order_id", "c"}, {"order_id", nullptr}},
      json::array(),
  };
  EXPECT_TRUE(references_exchange_order(records, "a"));
  EXPECT_TRUE(references_exchange_order(records, "b"));
  EXPECT_TRUE(references_exchange_order(records, "c"));
  // The number 7 in the first record is not turned into text, so "7" finds nothing. The next line
  // shows that letter case counts as well.
  EXPECT_FALSE(references_exchange_order(records, "7"));
  EXPECT_FALSE(references_exchange_order(records, "A"));
  EXPECT_FALSE(references_exchange_order(records, ""));
  EXPECT_FALSE(references_exchange_order({}, "a"));
}

// An offline account: the instance's inventory is what its own paper fills built.
class OfflineOwnership : public AccountTakeover {
 protected:
  // verify() passes nothing but an id, so the instance has to be in the ledger before a test
  // begins.
  void SetUp() override {
    AccountTakeover::SetUp();
    account_ = add_account("okx", "offline");
    put("instances", "i1", instance(account_));
  }
  // By default this buys 2 BTCUSDT for i1 at 100. The patch is a JSON merge patch: its keys
  // replace those of the order, and a key set to null is removed.
  void fill(const std::string& op, json patch) {
    json order = {{"operation_id", op}, {"account_id", account_}, {"symbol", "BTCUSDT"}, {"asset_type", "swap"},
                  {"side", "buy"}, {"quantity", "2"}, {"action", "open"}, {"instance_id", "i1"},
                  {"exchange_order_id", "offline-" + op}, {"status", "accepted"}};
    order.merge_patch(patch);
    ASSERT_TRUE(apply_paper_fill(*ledger_, order, dec("100"), system_wall_clock_ms()).ok());
  }
  std::string verify(const std::string& instance_id = "i1") {
    const Status status = verify_instance_ownership(context(), instance_id);
    return status ? "ok" : status.error().to_string();
  }
  std::string account_;
};

// The steps share one ledger. Each foreign trace is added, seen to fail and then undone, so the
// next failure has a single cause.
TEST_F(OfflineOwnership, OwnedInventoryPassesAndEveryExternalTraceFails) {
  EXPECT_EQ(verify(), "ok");
  fill("e1", json::object());
  EXPECT_EQ(verify(), "ok");

  // The instance's own resting order and protection are its own.
  put("orders", "e2",
      {{"operation_id", "e2"}, {"account_id", account_}, {"symbol", "BTCUSDT"}, {"asset_type", "swap"},
       {"instance_id", "i1"}, {"exchange_order_id", "offline-e2"}, {"status", "accepted"}});
  put("protections", "b1",
      {{"operation_id", "b1"}, {"account_id", account_}, {"symbol", "BTCUSDT"}, {"asset_type", "swap"},
       {"instance_id", "i1"}, {"status", "active"}, {"order_id", "offline-protection-b1"}});
  EXPECT_EQ(verify(), "ok");

  // The position that the fill wrote is copied out, because the result of get_record lives only to
  // the end of this statement and the copy is needed to restore the record later.
  const json paper = *get_record(*ledger_, "paper_positions", account_ + "/swap/BTCUSDT")->operator->();
  json grown = paper;
  // The fill bought 2, so a stored 3 no longer agrees with what the instance's own fills add up
  // to.
  grown["quantity"] = "3";
  put("paper_positions", account_ + "/swap/BTCUSDT", grown);
  EXPECT_EQ(verify(), "external offline position change detected");
  put("paper_positions", account_ + "/swap/BTCUSDT", paper);

  json extra = paper;
  // A second position record for the same symbol, short 1 beside the owned long 2. It is refused
  // as such and not netted to 1.
  extra["quantity"] = "-1";
  put("paper_positions", account_ + "/swap/BTCUSDT/2", extra);
  EXPECT_EQ(verify(), "external opposing offline positions are not instance inventory");
  // With quantity 0 the extra record no longer counts as a position, so it can stay in the ledger
  // for the remaining steps.
  extra["quantity"] = "0";
  put("paper_positions", account_ + "/swap/BTCUSDT/2", extra);
  EXPECT_EQ(verify(), "ok");

  // Without an instance_id the order belongs to no instance, and "accepted" makes it count as
  // open. Writing the same id again as "cancelled" is enough to clear the way.
  put("orders", "m1",
      {{"operation_id", "m1"}, {"account_id", account_}, {"symbol", "BTCUSDT"}, {"asset_type", "swap"},
       {"exchange_order_id", "offline-m1"}, {"status", "accepted"}});
  EXPECT_EQ(verify(), kOpenOrderTaken);
  put("orders", "m1",
      {{"operation_id", "m1"}, {"account_id", account_}, {"symbol", "BTCUSDT"}, {"asset_type", "swap"},
       {"exchange_order_id", "offline-m1"}, {"status", "cancelled"}});
  EXPECT_EQ(verify(), "ok");

  // This foreign protection comes last because it is left active, and a further verify() in this
  // test would meet it too.
  put("protections", "m2",
      {{"operation_id", "m2"}, {"account_id", account_}, {"symbol", "BTCUSDT"}, {"asset_type", "swap"},
       {"status", "active"}, {"order_id", "offline-protection-m2"}});
  EXPECT_EQ(verify(), kProtectionTaken);
}

TEST_F(OfflineOwnership, TheStoredInstanceMustBeUsable) {
  EXPECT_EQ(verify("i9"), "instance missing");
  json record = instance(account_);
  // The market name is matched with its letter case: "spot" is accepted in the tests above, "SPOT"
  // is not.
  record["asset_type"] = "SPOT";
  put("instances", "i1", record);
  EXPECT_EQ(verify(), "unsupported market");
  // The bad market is taken out as well, which leaves the missing symbol as the one fault in the
  // record.
  record.erase("asset_type");  // swap
  record.erase("symbol");
  put("instances", "i1", record);
  EXPECT_EQ(verify(), "symbol is required");
}

}  // namespace
}  // namespace duru::trader::testing
