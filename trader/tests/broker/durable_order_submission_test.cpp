// Durable order submission: admission (replays, refusals before anything is stored, the manual checks, the
// instance lock), an offline account end to end on paper, and every outcome of a venue's placement against the
// scripted venue: accepted, unconfirmed, uncertain, refused, and never sent.
#include "broker/durable_order_submission.hpp"

#include <set>

#include "broker/client_order_id.hpp"
#include "broker/order_reconciliation.hpp"
#include "broker/order_validation.hpp"
#include "common/canonical_json.hpp"
#include "exchanges/transport/response_outcome.hpp"
#include "ledger/symbol_locks.hpp"
#include "protection_test_support.hpp"

namespace duru::trader::testing {
namespace {

using nlohmann::json;

// The error text of an order the venue may or may not hold; such orders are stored as "unknown".
constexpr const char* kUncertain = "order outcome uncertain; reconciliation required";

// Manual checks that record their calls and answer as the test sets them.
struct ScriptedManualChecks final : ManualOrderChecks {
  // The protection is added to the entry only when one is given, so a plain "guard m1" also shows
  // that submission passed none.
  Status guard_manual_trading(const BrokerContext&, const json& request,
                              const std::optional<std::string>& protection) override {
    calls.push_back("guard " + request.value("operation_id", std::string()) + (protection ? " " + *protection : ""));
    return guard;
  }
  Status consume_confirmation(std::string_view action, const json& request) override {
    // A request without a token is logged as "-", which keeps a missing token apart from an empty
    // one.
    calls.push_back("consume " + std::string(action) + " " + request.value("confirmation_token", std::string("-")));
    return confirmation;
  }
  Result<std::optional<std::string>> check_manual_trade_on_owned_symbol(const BrokerContext&,
                                                                         json& request) override {
    // Records whether the token was still in the request. The tests expect "stripped": it has to
    // be removed once consumed, before this check sees the request.
    calls.push_back("owned " + std::string(request.contains("confirmation_token") ? "with token" : "stripped"));
    // The first test asks whether the check succeeded, the second whether it named an owner. The
    // request is changed in place, and the entry ID added here has to reach the stored order.
    if (owner && *owner) request["entry_id"] = "e-7";
    return owner;
  }
  Status verify_instance_ownership(const BrokerContext&, std::string_view instance) override {
    calls.push_back("verify " + std::string(instance));
    return ownership;
  }

  // The defaults permit everything and name no owner, so a test sets only the answer it wants to
  // refuse with.
  Status guard;
  Status confirmation;
  Result<std::optional<std::string>> owner = std::optional<std::string>();
  Status ownership;
  std::vector<std::string> calls;
};

class DurableOrders : public ProtectionTest {
 protected:
  // Turns a refusal into a JSON string, so that records, which are objects, and error texts can be
  // compared through one return value. Tests use is_object to tell them apart.
  json submit(const json& request, const std::optional<std::string>& instance = std::nullopt) {
    const Result<json> stored = submit_durable_order(broker(), request, instance);
    return stored ? *stored : json(error_of(stored));
  }
  // The symbol is in lower case on purpose, because admission has to store it as BTCUSDT. Asset
  // type, order type and action are left out so that the defaults (swap, market, open) are
  // exercised too.
  json market_buy(const std::string& op, const std::string& quantity = "2") const {
    return {{"operation_id", op}, {"account_id", offline_}, {"symbol", "btcusdt"}, {"side", "buy"},
            {"quantity", quantity}};
  }
  std::size_t event_count() { return event_kinds().size(); }
  // The scripted venue's context with the test's manual checks and, when set, its adapter opener.
  BrokerContext broker() {
    BrokerContext base = context();
    // An unset check or opener leaves the fixture's own in place. The context is built anew for
    // each call, so a test can change either between submissions.
    if (checks_) base.manual_checks = checks_;
    if (opener_) base.open_adapter = opener_;
    return base;
  }

  std::shared_ptr<ManualOrderChecks> checks_;
  AdapterOpener opener_;
};

TEST_F(DurableOrders, OfflineMarketOrderIsStoredThenFilledOnPaper) {
  const json request = market_buy("op1");
  const json stored = submit(request);
  ASSERT_TRUE(stored.is_object()) << stored;
  const json expected_subset = {{"status", "filled"},           {"filled_quantity", "2"},
                                {"avg_price", "100"},           {"exchange_order_id", "offline-op1"},
                                {"symbol", "BTCUSDT"},          {"asset_type", "swap"},
                                {"order_type", "market"},       {"action", "open"},
                                {"instance_id", nullptr},       {"leverage", 1},
                                {"contract_size", "1"},         {"base_currency", "BTC"},
                                {"reconciliation_complete", true}};
  for (const auto& [key, value] : expected_subset.items()) EXPECT_EQ(stored.at(key), value) << key;
  // The hash is of the request as the caller sent it, with none of the fields that admission fills
  // in.
  EXPECT_EQ(stored.at("request_hash"), json_sha256_hex(request));
  // The ID is derived from account and operation alone, "duru" and 24 hex digits making 28
  // characters, so the same operation gets the same ID however often it is submitted.
  EXPECT_EQ(stored.at("client_order_id"),
            "duru" + json_sha256_hex({{"account", offline_}, {"operation", "op1"}}).substr(0, 24));
  EXPECT_FALSE(stored.contains("error"));
  EXPECT_EQ(record("orders", "op1"), stored);
  // Two at 100 is a notional of 200, and the fee of 0.08 is 0.0004 of that. The wallet then shows
  // 100000 less the fee, 99999.92.
  EXPECT_EQ(record("fills", "offline-fill-op1").at("fee"), "0.0800");
  EXPECT_EQ(record("paper_wallet", offline_).at("available"), "99999.9200");
  // The paper fill journals its fill as it happens; the order follows once its outcome is stored.
  EXPECT_EQ(event_kinds(), (std::vector<std::string>{"fill", "order"}));
  EXPECT_EQ(last_event().at("data"), stored);

  // A replay, whatever its token, hands back the record and writes nothing; a changed body is refused.
  json replay = request;
  // The replay is still accepted as the same request, so the token has no part in the comparison
  // of hashes.
  replay["confirmation_token"] = "another";
  EXPECT_EQ(submit(replay), stored);
  EXPECT_EQ(event_count(), 2U);
  // The same operation ID with a quantity of 3 hashes differently, so the stored order is not
  // handed back.
  EXPECT_EQ(submit(market_buy("op1", "3")), json("operation ID already used for different request"));
}

TEST_F(DurableOrders, RefusalsBeforeTheRecordStoreNothing) {
  const std::string disabled = add_account("okx", "offline", false);
  // Nearly all rows share the operation ID "r1". That works only while nothing is stored: had one
  // row left a record, the next would be answered as a changed replay and not with its own
  // refusal.
  const auto with = [&](const json& patch) {
    json request = market_buy("r1", "0.01");
    request.merge_patch(patch);
    return request;
  };
  // A member set to null (merge_patch would remove it).
  const auto with_null = [&](const char* key) {
    json request = market_buy("r1", "0.01");
    request[key] = nullptr;
    return request;
  };
  struct Case {
    json request;
    const char* expected;
  };
  // Instance ownership is refused by the presence of the member, so even null is turned down. The
  // routing and credential fields likewise fail whatever their value, and a request that is not an
  // object counts as one without an operation ID.
  const std::vector<Case> cases = {
      {with_null("operation_id"), "operation_id is required"},
      {with({{"operation_id", ""}}), "operation_id is required"},
      {with({{"operation_id", 7}}), "operation_id is required"},
      {with({{"operation_id", std::string(101, 'x')}}), "operation ID too long"},
      {json::array(), "operation_id is required"},
      {with_null("instance_id"), "instance ownership is server controlled"},
      {with({{"instance_id", "i9"}}), "instance ownership is server controlled"},
      {with({{"quantity", "0"}}), "quantity must be positive"},
      {with({{"testnet", false}}), "credentials, routing and broker fields are server controlled"},
      {with({{"api_key", "k"}}), "credentials, routing and broker fields are server controlled"},
      {with({{"headers", json::object()}}), "credentials, routing and broker fields are server controlled"},
      {with({{"action", "reduce"}}), "unsupported order action"},
      {with({{"account_id", disabled}}), "account disabled"},
  };
  for (const Case& c : cases) EXPECT_EQ(submit(c.request), json(c.expected)) << c.request;
  // Checked once after all rows: no order was written and nothing was journaled.
  EXPECT_EQ(count("orders"), 0U);
  EXPECT_EQ(event_count(), 0U);

  // An operation ID of exactly 100 bytes is an ordinary one.
  const json hundred = submit(with({{"operation_id", std::string(100, 'o')}}));
  EXPECT_EQ(hundred.value("status", ""), "filled") << hundred;
}

TEST_F(DurableOrders, AdmissionWritesItsOwnFieldsOverTheRequest) {
  json request = market_buy("w1", "0.01");
  request["client_order_id"] = "mine";
  request["leverage"] = nullptr;  // left open: the stored order carries the leverage it was checked with
  // A status claimed by the caller must not count. The order ends "filled" because the paper fill
  // really ran, which the filled quantity of 0.01 confirms.
  request["status"] = "filled";
  request["confirmation_token"] = "t";
  const json stored = submit(request);
  EXPECT_EQ(stored.at("client_order_id"),
            "duru" + json_sha256_hex({{"account", offline_}, {"operation", "w1"}}).substr(0, 24));
  EXPECT_EQ(stored.at("leverage"), 1);
  EXPECT_EQ(stored.at("status"), "filled");
  EXPECT_EQ(stored.at("filled_quantity"), "0.01");
  // The confirmation token is dropped before the order is stored, so it never appears in the
  // ledger record.
  EXPECT_FALSE(stored.contains("confirmation_token"));
  EXPECT_TRUE(stored.at("created_at").is_number_integer());
}

// The limit of 99.5 is below the paper price of 100, so the buy rests. It gets an exchange ID but
// no fill, and it is not marked reconciled because it can still change.
TEST_F(DurableOrders, OfflineLimitOrderRestsAccepted) {
  json request = market_buy("L1", "1");
  request["order_type"] = "limit";
  request["price"] = "99.5";
  const json stored = submit(request);
  EXPECT_EQ(stored.at("status"), "accepted");
  EXPECT_EQ(stored.at("exchange_order_id"), "offline-L1");
  EXPECT_EQ(stored.at("filled_quantity"), "0");
  EXPECT_FALSE(stored.contains("reconciliation_complete"));
  EXPECT_EQ(count("fills"), 0U);
  EXPECT_EQ(event_kinds(), std::vector<std::string>{"order"});
}

TEST_F(DurableOrders, RefusedPaperFillIsRejectedAndSettled) {
  // The notional equals the fresh wallet's cash, so validation passes, but the fee does not fit.
  json request = market_buy("s1", "1000");
  request["asset_type"] = "spot";
  const json stored = submit(request);
  EXPECT_EQ(stored.at("status"), "rejected");
  EXPECT_EQ(stored.at("reconciliation_complete"), true);
  EXPECT_EQ(stored.at("error"), "insufficient paper balance");
  EXPECT_EQ(stored.at("filled_quantity"), "0");
  EXPECT_EQ(record("orders", "s1"), stored);
  EXPECT_EQ(count("fills"), 0U);
  // The refused fill left no trace, not even a wallet record for the account.
  EXPECT_TRUE(record("paper_wallet", offline_).is_null());
  EXPECT_EQ(event_kinds(), std::vector<std::string>{"order"});
  json event = stored;
  // The journal event is the stored order without its error text.
  event.erase("error");
  EXPECT_EQ(last_event().at("data"), event);
  // A rejected order is final for its operation ID: submitting it again returns the same record
  // and does not try the fill a second time.
  EXPECT_EQ(submit(request), stored);
  EXPECT_EQ(event_count(), 1U);
}

TEST_F(DurableOrders, InstanceOrdersNeedTheSymbolLockAndStayWithinTheirInventory) {
  ASSERT_TRUE(submit(market_buy("manual")).is_object());  // the account holds 2, the instance nothing yet
  // An instance needs the lock in its own name. It is refused first with no lock at all, then with
  // the lock held by J.
  EXPECT_EQ(submit(market_buy("i-open", "1"), "I"), json("instance does not own this account/market/symbol"));
  ASSERT_TRUE(acquire_symbol_lock(*ledger_, offline_, "swap", "BTCUSDT", "J").ok());
  EXPECT_EQ(submit(market_buy("i-open", "1"), "I"), json("instance does not own this account/market/symbol"));
  ASSERT_TRUE(release_symbol_locks(*ledger_, "J").ok());
  ASSERT_TRUE(acquire_symbol_lock(*ledger_, offline_, "swap", "BTCUSDT", "I").ok());
  // The lock covers one market type. Holding BTCUSDT as a swap gives no right to the same symbol
  // as spot.
  json spot = market_buy("i-spot", "1");
  spot["asset_type"] = "spot";
  EXPECT_EQ(submit(spot, "I"), json("instance does not own this account/market/symbol"));
  json no_symbol = market_buy("i-x", "1");
  no_symbol["symbol"] = "";
  EXPECT_EQ(submit(no_symbol, "I"), json("symbol is required"));

  // The operation ID "i-open" was refused twice above and works now, since those refusals came
  // before anything was stored.
  const json opened = submit(market_buy("i-open", "1"), "I");
  EXPECT_EQ(opened.value("instance_id", json()), "I") << opened;
  EXPECT_EQ(record("fills", "offline-fill-i-open").at("instance_id"), "I");
  // The account now holds 3, of which the instance bought 1. Closing 1.5 would fit the account but
  // not the instance's share, so it is refused, while closing 1 is allowed and leaves the manual
  // 2.
  json close = market_buy("i-close", "1.5");
  close["side"] = "sell";
  close["action"] = "close";
  EXPECT_EQ(submit(close, "I"), json("close exceeds this instance inventory"));
  close["quantity"] = "1";
  EXPECT_EQ(submit(close, "I").value("status", ""), "filled");
  EXPECT_EQ(record("paper_positions", offline_ + "/swap/BTCUSDT").at("quantity"), "2");
}

TEST_F(DurableOrders, ManualChecksRunForManualOrdersOnly) {
  // The typed pointer is kept to script and read the checks, while checks_ hands the same object
  // to submission as its interface.
  auto checks = std::make_shared<ScriptedManualChecks>();
  checks_ = checks;
  json request = market_buy("m1", "0.01");
  request["confirmation_token"] = "tok";

  // The checks are opened one at a time in the order in which submission runs them, and each
  // refusal reaches the caller with its own text.
  checks->guard = EngineError("pause and reconcile the strategy before manual trading this symbol");
  EXPECT_EQ(submit(request), json("pause and reconcile the strategy before manual trading this symbol"));
  EXPECT_EQ(checks->calls, std::vector<std::string>{"guard m1"});  // the token is left unused
  checks->guard = Status();
  checks->confirmation = EngineError("confirmation missing or already used");
  EXPECT_EQ(submit(request), json("confirmation missing or already used"));
  checks->confirmation = Status();
  checks->owner = EngineError("manual close exceeds this instance's confirmed inventory");
  EXPECT_EQ(submit(request), json("manual close exceeds this instance's confirmed inventory"));
  checks->owner = std::optional<std::string>("I");
  checks->ownership = EngineError("external open order exists; cannot take over this symbol");
  EXPECT_EQ(submit(request), json("external open order exists; cannot take over this symbol"));
  checks->ownership = Status();
  EXPECT_EQ(submit(request), json("instance does not own this account/market/symbol"));
  EXPECT_EQ(count("orders"), 0U);

  // A permitted manual order on the owner's symbol is recorded as the owner's, with its entry.
  checks->calls.clear();
  ASSERT_TRUE(acquire_symbol_lock(*ledger_, offline_, "swap", "BTCUSDT", "I").ok());
  const json stored = submit(request);
  EXPECT_EQ(stored.value("instance_id", json()), "I") << stored;
  EXPECT_EQ(stored.at("entry_id"), "e-7");
  // Fixes the order of the checks: the guard comes before the token is spent, and ownership is
  // verified for the instance that the third check named.
  EXPECT_EQ(checks->calls, (std::vector<std::string>{"guard m1", "consume order tok", "owned stripped", "verify I"}));

  // An instance's own order skips all four.
  checks->calls.clear();
  EXPECT_EQ(submit(market_buy("m2", "0.01"), "I").value("instance_id", json()), "I");
  EXPECT_TRUE(checks->calls.empty());
}

// A retry that carries an order on (still "prepared", or a paper order stopped before its fill) sends it, so a
// manual one passes the guard and consumes a confirmation as the first request did; a retry that only answers
// the record needs neither.
TEST_F(DurableOrders, AManualRetryIsConfirmedOnlyWhenItMaySend) {
  auto checks = std::make_shared<ScriptedManualChecks>();
  checks_ = checks;
  // Two places where a submission can break off after its record is stored: right after it is
  // prepared, and just before it is sent.
  for (const std::string point : {"orders.after-prepare", "orders.before-send"}) {
    SCOPED_TRACE(point);
    checks->guard = Status();
    checks->confirmation = Status();
    const std::string op = "r-" + point;
    json request = market_buy(op, "0.01");
    request["confirmation_token"] = "tok";
    // The hook fails only at the named point and lets the others pass, so the record stays as a
    // stopped process would leave it. The point is captured by value because the ledger keeps the
    // hook beyond this statement.
    ledger_->set_fault_hook([point](std::string_view at) -> Status {
      if (at == point) return EngineError("process stopped");
      return {};
    });
    // The result is not looked at. What matters is the record left behind, which must not be
    // "filled" for the retry to have something to carry on.
    submit(request);
    ledger_->set_fault_hook(nullptr);
    const json interrupted = record("orders", op);
    ASSERT_NE(interrupted.at("status"), "filled");

    struct Case {
      Status guard;
      Status confirmation;
      std::vector<std::string> calls;
    };
    const std::vector<Case> refused = {
        {EngineError("pause and reconcile the strategy before manual trading this symbol"), Status(),
         {"guard " + op}},
        {Status(), EngineError("confirmation missing or already used"), {"guard " + op, "consume order tok"}},
    };
    for (const Case& c : refused) {
      checks->calls.clear();
      checks->guard = c.guard;
      checks->confirmation = c.confirmation;
      // A Status is true on success, so this picks the one that failed: the guard's error in the
      // first row, the confirmation's in the second.
      EXPECT_EQ(submit(request), json((c.guard ? c.confirmation : c.guard).error().to_string()));
      EXPECT_EQ(checks->calls, c.calls);
      // A refused retry leaves the interrupted record exactly as it was, so the order can still be
      // carried on later.
      EXPECT_EQ(record("orders", op), interrupted);
    }
    checks->calls.clear();
    checks->guard = Status();
    checks->confirmation = Status();
    const json filled = submit(request);
    EXPECT_EQ(filled.at("status"), "filled") << filled;
    // Only the guard and the token are asked again on a retry; the owner and ownership checks do
    // not run a second time.
    EXPECT_EQ(checks->calls, (std::vector<std::string>{"guard " + op, "consume order tok"}));
    // Now a retry only answers the record, whatever its token.
    checks->calls.clear();
    // The confirmation would now refuse. The retry still succeeds because a filled order is
    // answered from the ledger before any check is asked.
    checks->confirmation = EngineError("confirmation missing or already used");
    EXPECT_EQ(submit(request), filled);
    EXPECT_TRUE(checks->calls.empty());
    EXPECT_NE(record("fills", "offline-fill-" + op), nullptr);
  }
}

// An OKX demo account, one-way, holding a long of one 0.01 contract at 90 in a margin mode the order request
// does not know; its adapters can be made to fail from a given opening on.
class VenueOrders : public DurableOrders {
 protected:
  // The opener counts down a shared number and fails once it reaches zero, which lets a test
  // choose the opening that breaks. The lambda holds the venue and the counter by shared pointer,
  // so a test can reset the number through openings_ after the opener is installed.
  void SetUp() override {
    DurableOrders::SetUp();
    script_okx_swap("0.01", "1", "1", "90", "portfolio");
    account_ = add_account("okx", "demo");
    const std::shared_ptr<FakeVenue> venue = venue_;
    const std::shared_ptr<int> openings = openings_;
    opener_ = [venue, openings](Exchange exchange, const ApiCredentials& credentials, bool demo)
        -> Result<std::unique_ptr<ExchangeAdapter>> {
      if (*openings == 0) return EngineError("adapter unavailable");
      --*openings;
      return fake_adapter_opener(venue)(exchange, credentials, demo);
    };
  }
  // The quantity is in base currency: 0.05 BTC is five contracts of 0.01.
  json limit_buy(const std::string& op) const {
    return {{"operation_id", op}, {"account_id", account_}, {"symbol", "BTCUSDT"}, {"side", "buy"},
            {"quantity", "0.05"}, {"order_type", "limit"}, {"price", "100"}};
  }
  std::vector<std::string> placements() const {
    std::vector<std::string> sent;
    for (const std::string& call : venue_->calls) {
      if (call.starts_with("place_order")) sent.push_back(call);
    }
    return sent;
  }

  std::string account_;
  // A budget large enough never to run out unless a test lowers it.
  std::shared_ptr<int> openings_ = std::make_shared<int>(1000);
};

TEST_F(VenueOrders, AcceptedAcknowledgementSendsTheRecordOnce) {
  PlaceOrderResult ack;
  // Only the order ID is set. The acknowledgement's default status counts as accepted, unlike the
  // "pending" used in the next test.
  ack.order_id = "okx-9";
  venue_->placement = ack;
  const json stored = submit(limit_buy("v1"));
  EXPECT_EQ(stored.at("status"), "accepted");
  EXPECT_EQ(stored.at("exchange_order_id"), "okx-9");
  // The one-way account gives "both", and the contract size comes from the venue's rules, not from
  // the request.
  EXPECT_EQ(stored.at("position_side"), "both");
  EXPECT_EQ(stored.at("contract_size"), "0.01");
  EXPECT_FALSE(stored.contains("error"));
  EXPECT_FALSE(stored.contains("reconciliation_complete"));
  ASSERT_EQ(placements().size(), 1U);
  const json sent = json::parse(placements()[0].substr(std::string("place_order ").size()));
  EXPECT_EQ(sent.at("client_order_id"), stored.at("client_order_id"));
  EXPECT_EQ(sent.at("symbol"), "BTCUSDT");
  EXPECT_EQ(sent.at("quantity"), "0.05");
  // The quantity goes out in base units as requested; it is not converted to contracts at this
  // level.
  EXPECT_EQ(sent.at("quantity_unit"), "base");
  EXPECT_EQ(sent.at("price"), "100");
  EXPECT_EQ(sent.at("leverage"), 1);
  EXPECT_EQ(sent.at("testnet"), true);
  EXPECT_EQ(sent.at("exchange"), "okx");
  EXPECT_EQ(sent.at("api_key"), nullptr);
  // The replay returns the stored order, and the count below stays at one placement.
  EXPECT_EQ(submit(limit_buy("v1")), stored);
  EXPECT_EQ(placements().size(), 1U);
}

// Only a definite refusal becomes "rejected". An acknowledgement that does not confirm the order,
// or a failure that leaves its fate open, is stored as "unknown", because the venue may hold it.
TEST_F(VenueOrders, EachPlacementOutcomeIsStoredAsItsCertaintyAllows) {
  PlaceOrderResult unmarked;
  unmarked.order_id = "okx-1";
  unmarked.status = "pending";
  PlaceOrderResult without_id;
  // The added context wraps the error, and the uncertain outcome has to be recognised through the
  // wrapping.
  const EngineError uncertain =
      make_outcome_unknown_error(Exchange::Okx, std::string("duru1"), "transport failure").with_context("placing");
  const EngineError refused = make_rejected_error(Exchange::Okx, "51008");
  struct Case {
    Result<PlaceOrderResult> answer;
    const char* status;
    std::string error;
  };
  const std::vector<Case> cases = {
      {unmarked, "unknown", kUncertain},
      {without_id, "unknown", kUncertain},
      {uncertain, "unknown", kUncertain},
      {refused, "rejected", "OKX rejected request (code 51008)"},
      {EngineError("quantity violates exchange step"), "rejected", "quantity violates exchange step"},
  };
  int n = 0;
  for (const Case& c : cases) {
    venue_->placement = c.answer;
    // Each row needs its own operation ID, or it would only replay the first row's record.
    const std::string op = "o" + std::to_string(++n);
    const json stored = submit(limit_buy(op));
    EXPECT_EQ(stored.at("status"), c.status) << op;
    EXPECT_EQ(stored.at("error"), c.error) << op;
    // Compared as strings, since two character pointers would compare by address. An "unknown"
    // order must not carry the mark, so that reconciliation still takes it up.
    EXPECT_EQ(stored.contains("reconciliation_complete"), c.status == std::string("rejected")) << op;
    EXPECT_FALSE(stored.contains("exchange_order_id")) << op;
    EXPECT_EQ(record("orders", op), stored);
    json event = stored;
    event.erase("error");
    EXPECT_EQ(last_event().at("data"), event) << op;
  }
  // One placement for each row: no outcome, uncertain or refused, leads to a second attempt.
  EXPECT_EQ(placements().size(), cases.size());
}

TEST_F(VenueOrders, OrdersThatCannotBeSentAreRejected) {
  // How many adapters one validation opens.
  *openings_ = 1000;
  venue_->placement = EngineError("must not be sent");
  ASSERT_TRUE(validate_order_request(broker(), limit_buy("count")).ok());
  // Measured and not written as a number, so the budgets below still hit the intended step if
  // validation comes to open more or fewer adapters.
  const int per_validation = 1000 - *openings_;

  *openings_ = per_validation;  // the second validation cannot open one
  const json second = submit(limit_buy("n1"));
  // The order was already stored when the second validation failed, so it ends as a rejected
  // record and not as a plain error like the refusals of the first validation.
  EXPECT_EQ(second.at("status"), "rejected");
  EXPECT_EQ(second.at("error"), "adapter unavailable");
  *openings_ = 2 * per_validation;  // the send cannot
  const json unopened = submit(limit_buy("n2"));
  EXPECT_EQ(unopened.at("status"), "rejected");
  EXPECT_EQ(unopened.at("error"), "adapter unavailable");
  EXPECT_EQ(unopened.at("reconciliation_complete"), true);
  EXPECT_TRUE(unopened.at("client_order_id").is_string());

  // A margin mode the venue reports but the request form does not know: validated, yet unreadable.
  *openings_ = 1000;
  // A sell that closes the long the venue reports, in that position's own margin mode. Validation
  // accepts it, but building the placement fails on the mode's name.
  json close = limit_buy("n3");
  close["side"] = "sell";
  close["action"] = "close";
  close["margin_mode"] = "portfolio";
  const json unread = submit(close);
  EXPECT_EQ(unread.at("status"), "rejected");
  EXPECT_NE(unread.at("error").get<std::string>().find("portfolio"), std::string::npos) << unread;
  EXPECT_TRUE(placements().empty());
}

// Calls the sending step directly with records in different states, without the replay check that
// normally answers first. The ledger still holds the accepted order in all three cases.
TEST_F(VenueOrders, SubmissionLayerNeverResends) {
  PlaceOrderResult ack;
  ack.order_id = "okx-2";
  venue_->placement = ack;
  const json accepted = submit(limit_buy("p1"));
  venue_->calls.clear();
  struct Case {
    json order;
    std::string expected;
  };
  json unknown = accepted;
  unknown["status"] = "unknown";
  // The record passed in claims it was never sent, but the ledger knows this operation as
  // accepted, and that is what stops it.
  json prepared = accepted;
  prepared["status"] = "prepared";
  json filled = accepted;
  filled["status"] = "filled";
  const std::vector<Case> cases = {
      {unknown, "previous submission must be reconciled, never resent"},
      {prepared, "durable operation has already been submitted; query before replacement"},
      {filled, "ok"},
  };
  for (const Case& c : cases) {
    json order = c.order;
    // Sent as a copy, so that the comparison below can show that neither a refusal nor the "ok"
    // changes the order. A filled order gives "ok" with nothing left to send.
    const Status sent = submit_prepared_order(broker(), order);
    EXPECT_EQ(sent ? "ok" : sent.error().to_string(), c.expected);
    EXPECT_EQ(order, c.order);
  }
  EXPECT_TRUE(placements().empty());
}

// A manual sequence on a one-way Binance account: market buy 0.03 ETHUSDT, sell 0.03 entered as an opening
// order, buy 0.03. The sell would net the long away, so it is refused before anything is sent; every order the
// venue took settles "filled", and the ledger's fills are exactly the venue's trades.
TEST_F(VenueOrders, AManualSequenceOnAOneWayVenueAccountKeepsTheLedgerEqualToTheVenue) {
  const std::string account = add_account("binance", "demo");
  InstrumentRules rules = btc_instrument_rules("ETHUSDT");
  rules.base_currency = "ETH";
  venue_->rules = rules;
  AccountBalances balances;
  balances.futures = {ExchangeBalance{"USDT", dec("1000"), dec("0"), dec("1000")}};
  venue_->balances = balances;
  venue_->positions = AccountPositions{"Binance", {}};
  // This local context hides the fixture's broker(), so the counting opener plays no part here.
  // The public price it answers with, 2000, is the price at which the scripted fills execute.
  BrokerContext broker = public_answer_context(R"({"symbol":"ETHUSDT","price":"2000"})");

  std::set<std::string> venue_trades;
  // The net position the venue would show, kept up to date as fills are added.
  Decimal held;
  const auto request = [&](const std::string& op, const char* side) {
    // The action is "open" for both sides, so the sell is not declared as a close. That is the
    // case to be refused.
    return json{{"operation_id", op}, {"account_id", account}, {"symbol", "ETHUSDT"}, {"side", side},
                {"quantity", "0.03"}, {"order_type", "market"}, {"action", "open"}};
  };
  // The venue takes the order, fills it whole, and then shows the net position.
  const auto executed = [&](const std::string& op, const char* side) -> json {
    const std::string exchange_id = "E-" + op;
    PlaceOrderResult ack;
    ack.order_id = exchange_id;
    venue_->placement = ack;
    // The order is submitted first and the venue's status scripted afterwards, because the client
    // order ID is known only from the stored record.
    const Result<json> placed = submit_durable_order(broker, request(op, side), std::nullopt);
    if (!placed) return json(error_of(placed));
    const bool buy = std::string_view(side) == "buy";
    ExchangeOrderStatus status;
    status.exchange_order_id = exchange_id;
    status.client_order_id = placed->value("client_order_id", "");
    status.symbol = "ETHUSDT";
    status.native_status = "FILLED";
    status.quantity = dec("0.03");
    status.filled_quantity = dec("0.03");
    status.side = buy ? OrderSide::Buy : OrderSide::Sell;
    ExchangeFill fill;
    fill.trade_id = "T-" + op;
    fill.order_id = exchange_id;
    fill.symbol = "ETHUSDT";
    fill.side = status.side;
    fill.quantity = dec("0.03");
    fill.price = dec("2000");
    // 0.03 at 2000 is 60, and 0.0004 of it is 0.024.
    fill.fee = dec("0.024");
    fill.fee_currency = "USDT";
    // Taken before the trade is added to the set, so the timestamps run 1000, 1001 in the order of
    // execution.
    fill.timestamp = 1000 + static_cast<std::int64_t>(venue_trades.size());
    // Scripted under the exchange ID, so each reconciliation finds its own order and trade however
    // many orders came before.
    venue_->order_statuses_by_id.insert_or_assign(exchange_id, status);
    venue_->order_fills_by_id.insert_or_assign(exchange_id, std::vector<ExchangeFill>{fill});
    venue_trades.insert(fill.trade_id);
    // Gives 0.03 after the first buy and 0.06 after the second. The venue then reports this as its
    // only position, which the next submission is validated against.
    held = *(buy ? held.add(dec("0.03")) : held.sub(dec("0.03")));
    ExchangePosition position;
    position.symbol = "ETHUSDT";
    position.side = held.is_negative() ? "short" : "long";
    position.size = held.abs();
    position.entry_price = dec("2000");
    venue_->positions = AccountPositions{"Binance", {position}};
    json record = *placed;
    // Reconciliation updates the record in place. The caller therefore reads the settled status
    // from it, not the one stored at placement.
    const Result<std::vector<json>> fills = reconcile_order(broker, record);
    if (!fills) return json(error_of(fills));
    return record;
  };

  EXPECT_EQ(executed("m1", "buy").value("status", ""), "filled");
  const std::size_t sent = placements().size();
  // Submitted directly and not through executed, since a refused order must leave the scripted
  // position and trades as they are. The long of 0.03 is what makes the opening sell a reversal.
  EXPECT_EQ(submit_durable_order(broker, request("m2", "sell"), std::nullopt).error().to_string(),
            "reverse requires closing existing position first");
  EXPECT_EQ(placements().size(), sent);
  EXPECT_EQ(executed("m3", "buy").value("status", ""), "filled");

  std::set<std::string> ledger_trades;
  const Result<std::vector<json>> fills = list_records(*ledger_, "fills");
  ASSERT_TRUE(fills.ok());
  for (const json& fill : *fills) ledger_trades.insert(fill.at("exchange_trade_id"));
  // The sets must match both ways: a trade missing from the ledger and a fill the venue never made
  // would both fail. The count of 2 rules out a match between empty sets.
  EXPECT_EQ(ledger_trades, venue_trades);
  EXPECT_EQ(ledger_trades.size(), 2u);
}

}  // namespace
}  // namespace duru::trader::testing
