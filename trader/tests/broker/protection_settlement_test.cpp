// Protection reconciliation and cancellation: offline protections settled from the ledger alone, and
// exchange protections proved leg by leg against the scripted venue (identity, base-unit quantity, absence
// that is never taken for cancellation, rejected legs left alone) and cancelled in a durable sequence.
#include "broker/protection_settlement.hpp"

#include "broker/durable_protection.hpp"
#include "protection_test_support.hpp"

namespace duru::trader::testing {
namespace {

using nlohmann::json;

// Fixture for a protection settled without a venue. Setup buys 1 at 100 on paper and places p1
// over that whole long, take-profit at 110 and stop-loss at 90. Tests work on copies of `placed_`
// and compare the edited copy with what the ledger holds.
class OfflineProtectionSettlement : public ProtectionTest {
 protected:
  // Setup leaves two events behind, one for the fill and one for the placement, so the event
  // counts in the tests start from two. The buy also leaves the single stored order.
  void SetUp() override {
    ProtectionTest::SetUp();
    paper_fill("buy1", "buy", "1", "100");
    placed_ = place("p1");
  }
  // A refused placement is reported by EXPECT and returns a null json, so the test runs on; its
  // first `at` on that null then throws. Account, symbol and prices are fixed, so two calls differ
  // in operation id alone.
  json place(const std::string& operation_id) {
    const json request = {{"operation_id", operation_id}, {"account_id", offline_}, {"symbol", "BTCUSDT"},
                          {"side", "long"}, {"quantity", "1"}, {"take_profit_price", "110"},
                          {"stop_loss_price", "90"}};
    const Result<json> placed = place_protection(context(), request);
    EXPECT_TRUE(placed.ok()) << error_of(placed);
    return placed ? *placed : json();
  }
  // Takes the record by reference because cancellation rewrites the caller's copy in place.
  // Success becomes "ok" and failure its message, so one EXPECT_EQ checks both the outcome and the
  // reason.
  std::string cancel(json& protection) {
    const Status status = cancel_protection(context(), protection);
    return status ? "ok" : status.error().to_string();
  }
  // The protection as placement returned it, still active. Tests copy it before changing anything,
  // so it can also serve as a caller's outdated view after the ledger has moved on.
  json placed_;
};

TEST_F(OfflineProtectionSettlement, CancellationSettlesAtOnceAndFreesTheSymbol) {
  json p = placed_;
  ASSERT_EQ(cancel(p), "ok");
  EXPECT_EQ(p.at("status"), "cancelled");
  EXPECT_EQ(p.at("take_profit_status"), "cancelled");
  EXPECT_EQ(p.at("stop_loss_status"), "cancelled");
  EXPECT_EQ(p.at("reconciliation_complete"), true);
  EXPECT_TRUE(p.at("reconciled_at").is_number_integer());
  // The caller's copy and the stored record must end up identical; a field set in just one of them
  // fails here.
  EXPECT_EQ(record("protections", "p1"), p);
  // The three events in order are the opening buy, the placement and the cancellation. Settling
  // both legs and the protection adds one event, not one per leg.
  EXPECT_EQ(event_kinds(), (std::vector<std::string>{"fill", "protection", "protection"}));
  EXPECT_EQ(last_event().at("data"), p);
  EXPECT_EQ(count("orders"), 1U);  // no leg had a child order to cancel

  // Again: the same record, nothing written.
  json again = p;
  ASSERT_EQ(cancel(again), "ok");
  EXPECT_EQ(again, p);
  EXPECT_EQ(event_kinds().size(), 3U);
  // A second protection for the same account and symbol is accepted as active because p1 no longer
  // holds the symbol.
  EXPECT_EQ(place("p2").at("status"), "active");
}

TEST_F(OfflineProtectionSettlement, ChildOrdersMustBelongToTheProtection) {
  // A stored child order that is not final is cancelled with its leg; the stop-loss leg's fill was stored
  // before its protection was rewritten, so that leg ends filled.
  json take = placed_;
  // merge_patch replaces the named keys and keeps the others, so the child order inherits the
  // account and owner fields of the protection. Those inherited fields let it pass as p1's own.
  take.merge_patch({{"operation_id", "p1:take_profit"}, {"protection_operation_id", "p1"}, {"status", "accepted"}});
  put("orders", "p1:take_profit", take);
  json stop = take;
  // Copied from the take-profit order, so it still names p1 as its protection; just the id and the
  // status differ.
  stop.merge_patch({{"operation_id", "p1:stop_loss"}, {"status", "filled"}});
  put("orders", "p1:stop_loss", stop);
  json p = placed_;
  ASSERT_EQ(cancel(p), "ok");
  EXPECT_EQ(record("orders", "p1:take_profit").at("status"), "cancelled");
  EXPECT_EQ(record("orders", "p1:stop_loss").at("status"), "filled");
  EXPECT_EQ(p.at("take_profit_status"), "cancelled");
  // A filled leg keeps its fill even though the protection as a whole ends cancelled. Overwriting
  // it with "cancelled" would hide an execution that took place.
  EXPECT_EQ(p.at("stop_loss_status"), "filled");
  EXPECT_EQ(p.at("status"), "cancelled");

  // A stored leg order of another protection, or of another owner, is not this protection's to cancel.
  const std::vector<json> foreign = {{{"protection_operation_id", "p9"}},
                                     {{"protection_operation_id", nullptr}},
                                     {{"instance_id", "inst-2"}}};
  // Each patch breaks ownership in one way: another protection's id, no id at all (a null in
  // merge_patch removes the key), or another instance. The stop-loss order stays p1's throughout,
  // so one foreign leg is enough to refuse the whole cancellation.
  for (const json& patch : foreign) {
    json other = take;
    other.merge_patch(patch);
    other["status"] = "accepted";
    put("orders", "p1:take_profit", other);
    json active = placed_;
    // By now the stored p1 is cancelled from the first half of the test, while `active` is the
    // older copy. The comparison is with the stored state just before the call, whatever its
    // status.
    const json before = record("protections", "p1");
    const std::size_t events = event_kinds().size();
    EXPECT_EQ(cancel(active), "protection child ownership differs") << patch;
    // A refusal must leave no trace: the protection, the foreign order and the event list all stay
    // as they were, so ownership has to be checked before anything is written.
    EXPECT_EQ(record("protections", "p1"), before);
    EXPECT_EQ(record("orders", "p1:take_profit").at("status"), "accepted");
    EXPECT_EQ(event_kinds().size(), events);
  }
}

TEST_F(OfflineProtectionSettlement, ReconciliationReadsTheStoredLegFillsTakeProfitFirst) {
  // Builds a fill under the leg's own operation id, such as "p1:take_profit", which ties it to one
  // leg. The trade id repeats the key the fill is stored under.
  const auto fill = [&](const std::string& leg, std::int64_t time) {
    return json{{"trade_id", "offline-fill-p1:" + leg}, {"account_id", offline_}, {"operation_id", "p1:" + leg},
                {"timestamp", time}, {"price", "1"}};
  };
  // The stop-loss fill is stored first and has the earlier time, 10 against 20. Neither insertion
  // order nor time order would therefore give the take-profit first result expected below.
  put("fills", "offline-fill-p1:stop_loss", fill("stop_loss", 10));
  put("fills", "offline-fill-p1:take_profit", fill("take_profit", 20));
  json stored = placed_;
  // The stored record now differs from `placed_` in its status alone, so the later equality check
  // shows which of the two copies won.
  stored["status"] = "cancelled";
  put("protections", "p1", stored);
  const std::size_t events = event_kinds().size();

  json given = placed_;  // the caller's copy is older than the stored one
  const Result<std::vector<json>> fills = reconcile_protection(context(), given);
  ASSERT_TRUE(fills.ok()) << error_of(fills);
  ASSERT_EQ(fills->size(), 2U);
  EXPECT_EQ((*fills)[0].at("operation_id"), "p1:take_profit");
  EXPECT_EQ((*fills)[1].at("operation_id"), "p1:stop_loss");
  // The ledger's record replaces the caller's: `given` came in active and leaves cancelled. The
  // stored record and the event count do not move, so this reconciliation is a pure read.
  EXPECT_EQ(given, stored);
  EXPECT_EQ(record("protections", "p1"), stored);
  EXPECT_EQ(event_kinds().size(), events);
  EXPECT_TRUE(venue_->opened.empty());
}

TEST_F(OfflineProtectionSettlement, RequiredFieldsAndTheStoredRecord) {
  // Cancellation and reconciliation must refuse a record without either key, with the same
  // message, for example "account_id is required".
  for (const char* key : {"account_id", "operation_id"}) {
    json p = placed_;
    p.erase(key);
    EXPECT_EQ(cancel(p), std::string(key) + " is required");
    EXPECT_EQ(error_of(reconcile_protection(context(), p)), std::string(key) + " is required");
  }
  json disabled = placed_;
  // The third argument adds the account as disabled. A complete protection record is still refused
  // by both calls when its account is disabled.
  disabled["account_id"] = add_account("okx", "offline", false);
  EXPECT_EQ(cancel(disabled), "account disabled");
  EXPECT_EQ(error_of(reconcile_protection(context(), disabled)), "account disabled");

  EXPECT_EQ(*load_protection(*ledger_, "p1"), placed_);
  EXPECT_EQ(error_of(load_protection(*ledger_, "p2")), "protection identity not found");
}

}  // namespace
}  // namespace duru::trader::testing

namespace duru::trader::testing {
namespace {

using nlohmann::json;

// A demo OKX account's protection of a long of 3 contracts of 0.01 BTC: both legs resting at the venue.
class ExchangeProtectionSettlement : public ProtectionTest {
 protected:
  // Scripts a venue that counts in contracts against a record that counts in BTC: 3 contracts of
  // 0.01 each are the 0.03 stored. The quantity step and minimum are one contract.
  void SetUp() override {
    ProtectionTest::SetUp();
    demo_ = add_account("okx", "demo");
    InstrumentRules rules = btc_instrument_rules("BTC-USDT-SWAP");
    rules.contract_size = dec("0.01");
    rules.quantity_step = dec("1");
    rules.min_quantity = dec("1");
    venue_->rules = rules;
    // The legs close a long, hence side "sell" with action "close". The record starts without leg
    // statuses, `reconciliation_complete` or `cancellation_requested`, so a test that finds one of
    // these knows the code under test wrote it.
    protection_ = {{"operation_id", "x1"}, {"account_id", demo_}, {"symbol", "BTCUSDT"}, {"asset_type", "swap"},
                   {"side", "sell"}, {"action", "close"}, {"quantity", "0.03"}, {"take_profit_price", "110"},
                   {"stop_loss_price", "90"}, {"take_profit_order_id", "algo:1"}, {"stop_loss_order_id", "algo:2"},
                   {"take_profit_client_order_id", "tpc"}, {"stop_loss_client_order_id", "slc"},
                   {"status", "active"}, {"position_side", "both"}, {"contract_size", "0.01"},
                   {"base_currency", "BTC"}, {"cost_basis", "100"}, {"instance_id", nullptr}};
    // Stored directly rather than through placement, so no event exists yet. Later checks for an
    // empty event list depend on this.
    put("protections", "x1", protection_);
    venue_->order_statuses_by_id.insert_or_assign("algo:1", leg("algo:1", "tpc", "live"));
    venue_->order_statuses_by_id.insert_or_assign("algo:2", leg("algo:2", "slc", "live"));
    // An empty list is a definite answer of no fills, which fits legs with a filled quantity of 0.
    // A later case scripts an error here instead, and that is not taken as zero fills.
    venue_->order_fills_by_id.insert_or_assign("algo:1", std::vector<ExchangeFill>{});
    venue_->order_fills_by_id.insert_or_assign("algo:2", std::vector<ExchangeFill>{});
  }

  // Builds the venue's view of one leg, with quantities in contracts and the venue's own symbol.
  // The identity fields match `protection_`, so a test can break one at a time. It is static so
  // that lambdas without a capture can call it.
  static ExchangeOrderStatus leg(const std::string& id, const std::string& client, const std::string& native,
                                 const char* filled = "0") {
    ExchangeOrderStatus status;
    status.exchange_order_id = id;
    status.client_order_id = client;
    status.symbol = "BTC-USDT-SWAP";
    status.native_status = native;
    status.quantity = dec("3");
    status.filled_quantity = dec(filled);
    status.side = OrderSide::Sell;
    status.position_action = OrderAction::Close;
    status.reduce_only = true;
    return status;
  }
  // The take-profit leg triggered and filled whole in one execution at 110.
  void take_profit_filled() {
    // The status and the execution list are changed together: the status reports 3 contracts
    // filled and the single fill accounts for all 3.
    venue_->order_statuses_by_id.insert_or_assign("algo:1", leg("algo:1", "tpc", "filled", "3"));
    ExchangeFill fill;
    fill.trade_id = "t1";
    fill.order_id = "algo:1";
    fill.symbol = "BTC-USDT-SWAP";
    fill.fee_currency = "USDT";
    fill.timestamp = 5000;
    fill.price = dec("110");
    fill.quantity = dec("3");
    fill.fee = dec("-0.01");
    fill.side = OrderSide::Sell;
    venue_->order_fills_by_id.insert_or_assign("algo:1", std::vector<ExchangeFill>{fill});
  }
  Result<std::vector<json>> reconcile(json& protection) { return reconcile_protection(context(), protection); }
  std::string cancel(json& protection) {
    const Status status = cancel_protection(context(), protection);
    return status ? "ok" : status.error().to_string();
  }
  // Returns the recorded calls in order, arguments included. The prefix decides how narrow the
  // match is: a method name alone, or a name with its leading arguments.
  std::vector<std::string> calls_starting(const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& call : venue_->calls) {
      if (call.starts_with(prefix)) found.push_back(call);
    }
    return found;
  }

  std::string demo_;
  json protection_;
};

TEST_F(ExchangeProtectionSettlement, EachLegIsSettledAsAnOrderOfItsOwn) {
  json p = protection_;
  const Result<std::vector<json>> open = reconcile(p);
  ASSERT_TRUE(open.ok()) << error_of(open);
  EXPECT_TRUE(open->empty());
  EXPECT_EQ(p.at("status"), "active");
  EXPECT_EQ(p.at("reconciliation_complete"), false);
  // The venue's "live" is stored as "accepted". Leg statuses use the ledger's own words, just as
  // "canceled" becomes "cancelled" further down.
  EXPECT_EQ(p.at("take_profit_status"), "accepted");
  EXPECT_EQ(p.at("stop_loss_status"), "accepted");
  EXPECT_EQ(p.at("take_profit_child_order_ids"), json::array());
  EXPECT_TRUE(p.at("reconciled_at").is_number_integer());
  EXPECT_EQ(record("protections", "x1"), p);
  const json take = record("orders", "x1:take_profit");
  EXPECT_EQ(take.at("protection_operation_id"), "x1");
  EXPECT_EQ(take.at("exchange_order_id"), "algo:1");
  EXPECT_EQ(take.at("client_order_id"), "tpc");
  EXPECT_EQ(take.at("status"), "accepted");
  EXPECT_EQ(record("orders", "x1:stop_loss").at("exchange_order_id"), "algo:2");
  // The lookup carries both the exchange id and the client id, and the record's asset type "swap"
  // reaches the venue as "futures". The take-profit leg is asked about first.
  EXPECT_EQ(calls_starting("get_order_status").front(), "get_order_status BTCUSDT futures algo:1 tpc");
  EXPECT_TRUE(calls_starting("cancel_tpsl").empty());
  EXPECT_EQ(venue_->opened.front(), "okx demo");

  // The take-profit leg fills and the venue cancels the stop-loss leg: both legs final.
  take_profit_filled();
  venue_->order_statuses_by_id.insert_or_assign("algo:2", leg("algo:2", "slc", "canceled"));
  const Result<std::vector<json>> closed = reconcile(p);
  ASSERT_TRUE(closed.ok()) << error_of(closed);
  ASSERT_EQ(closed->size(), 1U);
  // The venue's 3 contracts times 0.01 come back as 0.03 BTC, in the same unit as the protection,
  // and the fill is booked under the leg's operation id rather than the parent's.
  EXPECT_EQ(closed->front().at("quantity"), "0.03");
  EXPECT_EQ(closed->front().at("operation_id"), "x1:take_profit");
  // "cancelled" is the protection's final status even when a leg filled. Which leg executed must
  // be read from the leg statuses.
  EXPECT_EQ(p.at("status"), "cancelled");
  EXPECT_EQ(p.at("reconciliation_complete"), true);
  EXPECT_EQ(p.at("take_profit_status"), "filled");
  EXPECT_EQ(p.at("stop_loss_status"), "cancelled");
  EXPECT_EQ(record("protections", "x1"), p);

  // Settled and complete: the stored fills again, with nothing asked of the venue.
  const std::size_t calls = venue_->calls.size();
  // This copy still says active and has no leg statuses. The stored, completed record decides,
  // overwrites the copy and spares the venue any call.
  json stale = protection_;
  const Result<std::vector<json>> again = reconcile(stale);
  ASSERT_TRUE(again.ok()) << error_of(again);
  EXPECT_EQ(*again, *closed);
  EXPECT_EQ(stale, p);
  EXPECT_EQ(venue_->calls.size(), calls);
}

TEST_F(ExchangeProtectionSettlement, AnyUnprovenLegLeavesTheProtectionUnknown) {
  // Two texts exist for each failure: the caller gets the specific reason, while the stored record
  // gets this general one.
  const std::string unverified = "protection/child-fill outcome requires verified reconciliation";
  struct Case {
    const char* name;
    // Changes either the caller's record or the venue's script, after setup has filled both, so
    // each case departs from a working protection in one respect.
    std::function<void(json&, FakeVenue&)> change;
    std::string message;
  };
  // The quantity cases turn on units and type: 0.3 BTC would be 30 contracts of 0.01 while the leg
  // shows 3, and 0.03 as a JSON number is refused although its value is right. A leg that is
  // missing and a lookup that fails get the same message, since neither proves an end.
  const std::vector<Case> cases = {
      {"stop-loss leg not found", [](json&, FakeVenue& v) { v.order_statuses_by_id.erase("algo:2"); },
       "protection leg not found/verified; absence is not cancellation"},
      {"lookup fails", [](json&, FakeVenue& v) { v.order_statuses_by_id.insert_or_assign("algo:2", EngineError("timeout")); },
       "protection leg not found/verified; absence is not cancellation"},
      {"0.3 stored", [](json& p, FakeVenue&) { p["quantity"] = "0.3"; },
       "protection quantity differs from this owner's durable intent"},
      {"quantity not text", [](json& p, FakeVenue&) { p["quantity"] = 0.03; }, "quantity must be a decimal string"},
      {"other side", [](json& p, FakeVenue&) { p["side"] = "buy"; }, "protection identity mismatch"},
      {"other instrument",
       [](json&, FakeVenue& v) {
         // Ids, side and quantity still match; the symbol alone is wrong, and that is enough to
         // refuse the leg.
         ExchangeOrderStatus s = ExchangeProtectionSettlement::leg("algo:2", "slc", "live");
         s.symbol = "ETH-USDT-SWAP";
         v.order_statuses_by_id.insert_or_assign("algo:2", s);
       },
       "protection identity mismatch"},
      {"no side", [](json& p, FakeVenue&) { p.erase("side"); }, "side is required"},
      {"no symbol", [](json& p, FakeVenue&) { p.erase("symbol"); }, "symbol is required"},
      {"futures", [](json& p, FakeVenue&) { p["asset_type"] = "futures"; }, "unsupported market"},
      {"zero contract size", [](json&, FakeVenue& v) { v.rules->contract_size = Decimal(); },
       "protection conversion not verified"},
      {"rules unavailable", [](json&, FakeVenue& v) { v.rules = EngineError("rules unavailable"); },
       "rules unavailable"},
      {"leg order refused by its own reconciliation",
       [](json&, FakeVenue& v) { v.order_fills_by_id.insert_or_assign("algo:2", EngineError("timeout")); },
       "complete order fills unavailable; reconciliation required"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The new venue has to come before SetUp, which writes the rules and both legs into it. SetUp
    // also stores x1 as active again, so a failure recorded by one case does not reach the next.
    venue_ = std::make_shared<FakeVenue>();
    SetUp();
    json p = protection_;
    // A leftover error must be replaced, not kept, by the one this reconciliation writes.
    p["error"] = "an earlier error";
    c.change(p, *venue_);
    EXPECT_EQ(error_of(reconcile(p)), c.message);
    EXPECT_EQ(p.at("status"), "unknown");
    EXPECT_EQ(p.at("reconciliation_complete"), false);
    EXPECT_EQ(p.at("error"), unverified);
    // The failure is stored as well as returned, so a later reader of the ledger sees "unknown"
    // and not the earlier "active".
    EXPECT_EQ(record("protections", "x1"), p);
    EXPECT_TRUE(calls_starting("cancel_tpsl").empty());
  }
}

TEST_F(ExchangeProtectionSettlement, AFailingLegKeepsWhatTheLegsBeforeItSettled) {
  venue_->order_statuses_by_id.insert_or_assign("algo:1", leg("algo:1b", "tpc", "live"));  // the venue renamed the leg
  // The renamed leg is also scripted, with its fills, under the new id, so lookups succeed
  // whichever of the two ids they use.
  venue_->order_statuses_by_id.insert_or_assign("algo:1b", leg("algo:1b", "tpc", "live"));
  venue_->order_fills_by_id.insert_or_assign("algo:1b", std::vector<ExchangeFill>{});
  // The legs are worked through take-profit first, so removing the second one makes the call fail
  // after the first has been settled.
  venue_->order_statuses_by_id.erase("algo:2");
  json p = protection_;
  EXPECT_EQ(error_of(reconcile(p)), "protection leg not found/verified; absence is not cancellation");
  // The new id survives the failure in both the protection and the leg's order. Losing it would
  // leave later calls asking for an id the venue has replaced.
  EXPECT_EQ(p.at("take_profit_order_id"), "algo:1b");
  EXPECT_EQ(p.at("take_profit_status"), "accepted");
  EXPECT_EQ(record("orders", "x1:take_profit").at("exchange_order_id"), "algo:1b");
  EXPECT_TRUE(record("orders", "x1:stop_loss").is_null());
  EXPECT_EQ(record("protections", "x1").at("status"), "unknown");
}

TEST_F(ExchangeProtectionSettlement, ARejectedLegIsFinalWithoutALookupAndIsNotCancelled) {
  json p = protection_;
  // A rejected leg has no exchange id, and its venue entry is removed too, so any attempt to look
  // it up would make the reconciliation fail.
  p["stop_loss_status"] = "rejected";
  p["stop_loss_order_id"] = nullptr;
  venue_->order_statuses_by_id.erase("algo:2");
  ASSERT_TRUE(reconcile(p).ok());
  // Short of its stop-loss, the protection is not "active".
  EXPECT_EQ(p.at("status"), "unknown");
  EXPECT_EQ(p.at("missing_legs"), json::array({"stop_loss"}));
  EXPECT_EQ(p.at("stop_loss_status"), "rejected");
  // The dash stands where the exchange id would be; no lookup by client id alone may go out for
  // the rejected leg.
  EXPECT_TRUE(calls_starting("get_order_status BTCUSDT futures - slc").empty());
  EXPECT_TRUE(record("orders", "x1:stop_loss").is_null());

  venue_->tpsl_cancellations.push_back(CancelTpSlResult{});
  // Runs after the cancel and changes what the venue reports. Without it the confirming
  // reconciliation would still find algo:1 live and the cancellation could not end "ok".
  venue_->after_tpsl_cancel = [](FakeVenue& v) {
    v.order_statuses_by_id.insert_or_assign("algo:1", ExchangeProtectionSettlement::leg("algo:1", "tpc", "canceled"));
  };
  ASSERT_EQ(cancel(p), "ok");
  // One cancel for two legs: the rejected one is skipped and keeps its status instead of turning
  // into "cancelled".
  EXPECT_EQ(calls_starting("cancel_tpsl").size(), 1U);
  EXPECT_EQ(p.at("status"), "cancelled");
  EXPECT_EQ(p.at("stop_loss_status"), "rejected");
  EXPECT_EQ(p.at("take_profit_status"), "cancelled");
}

TEST_F(ExchangeProtectionSettlement, CancellationCancelsTheOpenLegsAndConfirmsByReconciliation) {
  // The take-profit leg is already filled at the venue while the record knows nothing of it.
  // Reconciling before cancelling brings this out and leaves the stop-loss as the one leg to
  // cancel.
  take_profit_filled();
  venue_->tpsl_cancellations.push_back(CancelTpSlResult{});
  venue_->after_tpsl_cancel = [](FakeVenue& v) {
    v.order_statuses_by_id.insert_or_assign("algo:2", ExchangeProtectionSettlement::leg("algo:2", "slc", "canceled"));
  };
  json p = protection_;
  ASSERT_EQ(cancel(p), "ok");
  const std::vector<std::string> cancels = calls_starting("cancel_tpsl ");
  ASSERT_EQ(cancels.size(), 1U);
  // Cuts the 12 characters of "cancel_tpsl " to leave the request as JSON.
  const json sent = json::parse(cancels.front().substr(12));
  // The request names one leg; both ids of the other are null, so the filled leg is not asked to
  // be cancelled.
  EXPECT_EQ(sent.at("take_profit_order_id"), nullptr);
  EXPECT_EQ(sent.at("take_profit_client_order_id"), nullptr);
  EXPECT_EQ(sent.at("stop_loss_order_id"), "algo:2");
  EXPECT_EQ(sent.at("stop_loss_client_order_id"), "slc");
  EXPECT_EQ(sent.at("exchange"), "okx");
  EXPECT_EQ(sent.at("symbol"), "BTCUSDT");
  EXPECT_EQ(sent.at("asset_type"), "futures");
  EXPECT_EQ(sent.at("position_side"), "both");
  // The demo account is sent as testnet, and the symbol and market go in the ledger's terms, not
  // as "BTC-USDT-SWAP".
  EXPECT_EQ(sent.at("testnet"), true);
  EXPECT_EQ(sent.at("account_id"), demo_);
  EXPECT_EQ(p.at("status"), "cancelled");
  EXPECT_EQ(p.at("cancellation_requested"), true);
  EXPECT_EQ(p.at("take_profit_status"), "filled");
  EXPECT_EQ(p.at("stop_loss_status"), "cancelled");
  EXPECT_EQ(record("protections", "x1"), p);
  EXPECT_EQ(event_kinds().back(), "protection");
  EXPECT_EQ(last_event().at("data"), p);

  // Cancelled already: nothing is asked or written.
  const std::size_t calls = venue_->calls.size();
  const std::size_t events = event_kinds().size();
  ASSERT_EQ(cancel(p), "ok");
  EXPECT_EQ(venue_->calls.size(), calls);
  EXPECT_EQ(event_kinds().size(), events);
}

TEST_F(ExchangeProtectionSettlement, ARefusedCancelStopsTheSequenceAndIsNeverRepeated) {
  venue_->tpsl_cancellations.push_back(EngineError("OKX API error: 50001"));
  // A second answer is ready, so a retry or a cancel of the stop-loss would succeed. The single
  // recorded call shows that the sequence stopped at the first refusal.
  venue_->tpsl_cancellations.push_back(CancelTpSlResult{});
  json p = protection_;
  EXPECT_EQ(cancel(p), "protection cancellation not confirmed");
  const std::vector<std::string> cancels = calls_starting("cancel_tpsl ");
  ASSERT_EQ(cancels.size(), 1U);
  EXPECT_EQ(json::parse(cancels.front().substr(12)).at("take_profit_order_id"), "algo:1");
  EXPECT_EQ(p.at("status"), "unknown");
  // The request flag stays set after the refusal, so the record shows that a cancel went out with
  // an uncertain outcome. No event is written, as nothing was settled.
  EXPECT_EQ(p.at("cancellation_requested"), true);
  EXPECT_EQ(p.at("error"), "protection cancellation uncertain; query before another action");
  EXPECT_EQ(record("protections", "x1"), p);
  EXPECT_EQ(event_kinds(), std::vector<std::string>{});
}

// What a person's cancel answers: the record as stored once a cancel request went out, settled or not; the
// error when none did.
TEST_F(ExchangeProtectionSettlement, APersonsCancelAnswersTheRecordOnceACancelWentOut) {
  venue_->tpsl_cancellations = {CancelTpSlResult{}, CancelTpSlResult{}};
  const Result<json> acknowledged = request_protection_cancel(context(), protection_);
  ASSERT_TRUE(acknowledged.ok()) << error_of(acknowledged);
  // Both cancels were acknowledged but the script leaves the legs live, so the status stays
  // active. `cancel_protection` returns an error in this same state; here the caller gets the
  // stored record.
  EXPECT_EQ(acknowledged->at("status"), "active");
  EXPECT_EQ(acknowledged->at("cancellation_requested"), true);
  EXPECT_EQ(*acknowledged, record("protections", "x1"));

  // The acknowledged record may be cancelled again because its legs still rest. The first leg's
  // cancel is refused, so this round adds one call.
  venue_->tpsl_cancellations = {EngineError("OKX API error: 50001")};
  const Result<json> uncertain = request_protection_cancel(context(), *acknowledged);
  ASSERT_TRUE(uncertain.ok()) << error_of(uncertain);
  EXPECT_EQ(uncertain->at("status"), "unknown");
  EXPECT_EQ(uncertain->at("error"), "protection cancellation uncertain; query before another action");

  venue_->order_statuses_by_id.clear();
  json unseen = protection_;
  // A new id gives a protection for which no cancel was ever sent. With the venue's statuses
  // cleared, reconciliation fails first and the plain error comes back instead of a record.
  unseen["operation_id"] = "x2";
  EXPECT_EQ(error_of(request_protection_cancel(context(), unseen)),
            "protection leg not found/verified; absence is not cancellation");
  // Two cancels from the first request, one from the second and none from the third.
  EXPECT_EQ(calls_starting("cancel_tpsl").size(), 3U);
}

TEST_F(ExchangeProtectionSettlement, OutcomesOfTheSequenceBeyondTheCancels) {
  // Acknowledged, but the legs still rest.
  venue_->tpsl_cancellations = {CancelTpSlResult{}, CancelTpSlResult{}};
  json p = protection_;
  // Acknowledgement alone does not settle a leg: the reconciliation after both cancels still finds
  // them live, so the call reports an error while the record stays active and marked as requested.
  EXPECT_EQ(cancel(p), "protection cancellation acknowledged but not yet confirmed");
  EXPECT_EQ(calls_starting("cancel_tpsl ").size(), 2U);
  EXPECT_EQ(p.at("status"), "active");
  EXPECT_EQ(p.at("cancellation_requested"), true);
  EXPECT_EQ(record("protections", "x1"), p);

  // Both legs already ended at the venue: the first reconciliation settles it, no cancel and no event.
  venue_->calls.clear();
  venue_->order_statuses_by_id.insert_or_assign("algo:1", leg("algo:1", "tpc", "canceled"));
  venue_->order_statuses_by_id.insert_or_assign("algo:2", leg("algo:2", "slc", "canceled"));
  ASSERT_EQ(cancel(p), "ok");
  EXPECT_EQ(p.at("status"), "cancelled");
  EXPECT_TRUE(calls_starting("cancel_tpsl").empty());
  EXPECT_EQ(event_kinds(), std::vector<std::string>{});

  // A leg the venue cannot show fails the reconciliation before anything is cancelled.
  json q = protection_;
  q["operation_id"] = "x2";
  venue_->order_statuses_by_id.clear();
  EXPECT_EQ(cancel(q), "protection leg not found/verified; absence is not cancellation");
  EXPECT_TRUE(calls_starting("cancel_tpsl").empty());
  EXPECT_EQ(record("protections", "x2").at("status"), "unknown");
  // The request flag is absent because the first reconciliation failed before the cancel stage.
  // Its presence therefore tells a cancel that may have reached the venue from one that was not
  // sent.
  EXPECT_FALSE(record("protections", "x2").contains("cancellation_requested"));
}

}  // namespace
}  // namespace duru::trader::testing
