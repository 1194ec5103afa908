// An instance's trading operations through the broker: entries under their limits, reversals, closes, entry
// cancellation, bracket maintenance, intent dispatch and fill feedback, over an offline account whose instance
// holds its symbol's lock (as a started one does) and over a scripted venue.
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "broker/durable_order_submission.hpp"
#include "broker/protection_test_support.hpp"
#include "interpreter/candle.hpp"
#include "ledger/instance_ledger_summary.hpp"
#include "ledger/records.hpp"
#include "ledger/symbol_locks.hpp"
#include "scheduler/fill_feedback.hpp"
#include "scheduler/instance_bracket.hpp"
#include "scheduler/instance_close.hpp"
#include "scheduler/instance_entry.hpp"
#include "scheduler/intent_dispatch.hpp"
#include "scheduler/runtime_registry.hpp"
#include "scripted_session.hpp"

namespace duru::trader::testing {
namespace {

using nlohmann::json;

// Reduces a Result to one string, "ok" or the error text, so a single comparison checks both
// success and the exact failure message.
template <class T>
std::string outcome(const Result<T>& result) {
  return result ? "ok" : result.error().to_string();
}

// The body of an entry. A null limit gives a market order, as the first dispatch test shows, and a
// string limit gives a resting price. The duru_id ends up as the order's entry_id, which closes,
// brackets and cancels later refer to.
json entry_intent(const std::string& intent_id, const std::string& direction, const std::string& quantity,
                  const json& limit = nullptr, const std::string& duru_id = "L") {
  return {{"intent_id", intent_id},
          {"duru_id", duru_id},
          {"timestamp", 1},
          {"body", {{"kind", "entry"}, {"direction", direction}, {"quantity", quantity}, {"limit", limit}}}};
}

// A null entry_id closes whatever the instance holds; a named one acts only when it matches the
// held entry. The duru_id "X" is deliberately different from the entry, since the body is what
// names the target.
json close_intent(const std::string& intent_id, const json& entry_id) {
  return {{"intent_id", intent_id}, {"duru_id", "X"}, {"timestamp", 1},
          {"body", {{"kind", "close"}, {"entry_id", entry_id}}}};
}

// Both duru_id and the body carry the same entry ID, tying the two prices to the position opened
// under that ID.
json bracket_intent(const std::string& intent_id, const std::string& entry_id, const json& limit, const json& stop) {
  return {{"intent_id", intent_id},
          {"duru_id", entry_id},
          {"timestamp", 1},
          {"body", {{"kind", "bracket"}, {"entry_id", entry_id}, {"limit", limit}, {"stop", stop}}}};
}

// The body holds nothing but the kind. For "cancel" the duru_id picks the orders by their
// entry_id; for "cancel_all" it plays no part, as the test passing "nothing" shows.
json cancel_intent(const std::string& intent_id, const std::string& kind, const std::string& duru_id) {
  return {{"intent_id", intent_id}, {"duru_id", duru_id}, {"timestamp", 1}, {"body", {{"kind", kind}}}};
}

// Shared fixture that writes instance and order rows straight into the ledger, so a test can start
// from an order state without going through a submission.
class InstanceTrading : public ProtectionTest {
 protected:
  // The id "i1" marks ownership on orders and protections, while the activation "a1" prefixes the
  // keys derived from intents: intent "T:1" is stored as "a1:T:1" and its order as "a1-T:1". The
  // limits are wide enough for an entry of 2 at 100, so a test narrows just the one it examines.
  json instance(const std::string& account_id) const {
    return {{"id", "i1"},
            {"account_id", account_id},
            {"symbol", "BTCUSDT"},
            {"asset_type", "swap"},
            {"budget", "1000"},
            {"activation_id", "a1"},
            {"status", "running"},
            {"journal_seq", 0},
            {"max_order_notional", "1000"},
            {"max_exposure", "1000"},
            {"daily_loss_limit", "50"},
            {"max_price_deviation_bps", "100"}};
  }
  // Stores an accepted limit buy opening entry "L" for "i1", changed by the patch. An empty patch
  // keeps these defaults.
  void put_order(const std::string& account_id, const std::string& op, const json& patch) {
    json order = {{"operation_id", op}, {"account_id", account_id}, {"symbol", "BTCUSDT"}, {"asset_type", "swap"},
                  {"side", "buy"},      {"quantity", "1"},          {"order_type", "limit"}, {"price", "90"},
                  {"action", "open"},   {"entry_id", "L"},          {"instance_id", "i1"},   {"status", "accepted"},
                  {"exchange_order_id", "x-" + op}};
    // A merge patch removes a key whose patch value is null, so passing a null entry_id stores an
    // order without that field rather than one holding null.
    order.merge_patch(patch);
    put("orders", op, order);
  }
  // An absent record reads as "missing", which keeps it distinct from a stored record that has no
  // status, read as an empty string.
  std::string status_of(const std::string& op) {
    const json stored = record("orders", op);
    return stored.is_object() ? stored.value("status", "") : "missing";
  }
};

TEST_F(InstanceTrading, CancelsOnlyTheInstancesPendingEntries) {
  const std::string account = add_account("okx", "offline");
  // The five rows differ in one decisive respect at a time. Both e1 and e2 are open entries of
  // "i1" and must go, even though e2 is partly filled and belongs to another entry ID. The rest
  // must stay: e3 is already filled, c1 is a close and o1 belongs to instance "i2".
  put_order(account, "e1", json::object());
  put_order(account, "e2", {{"status", "partially_filled"}, {"entry_id", "M"}});
  put_order(account, "e3", {{"status", "filled"}});
  put_order(account, "c1", {{"action", "close"}, {"side", "sell"}});
  put_order(account, "o1", {{"instance_id", "i2"}});
  const Status status = cancel_instance_entry(context(), instance(account));
  ASSERT_TRUE(status) << status.error().to_string();
  const std::vector<std::string> expected = {"cancelled", "cancelled", "filled", "accepted", "accepted"};
  std::vector<std::string> got;
  for (const char* op : {"e1", "e2", "e3", "c1", "o1"}) got.push_back(status_of(op));
  EXPECT_EQ(got, expected);
}

TEST_F(InstanceTrading, StopsAtTheFirstUnconfirmedCancellation) {
  const std::string account = add_account("bybit", "demo");
  put_order(account, "e1", json::object());
  put_order(account, "e2", json::object());
  // The venue answers the cancellation with an error, so whether the order still stands is not
  // known. It must be stored as "unknown" instead of "cancelled", and the loop over entries must
  // end there.
  venue_->cancellation = EngineError("venue unavailable");
  const Status status = cancel_instance_entry(context(), instance(account));
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().to_string(), "cancel not confirmed; reconcile before further actions");
  EXPECT_EQ(status_of("e1"), "unknown");
  EXPECT_EQ(status_of("e2"), "accepted");  // never attempted
}

// The instance "i1" on the offline account, its symbol locked to it; the paper ticker stands at 100.
class OfflineInstance : public InstanceTrading {
 protected:
  // The base set-up runs first because the lines after it use the ledger. The lock is taken under
  // the same account, asset type and symbol as the instance; without it the fixture would not
  // match a started instance.
  void SetUp() override {
    InstanceTrading::SetUp();
    instance_ = instance(offline_);
    put("instances", "i1", instance_);
    ASSERT_TRUE(acquire_symbol_lock(*ledger_, offline_, "swap", "BTCUSDT", "i1").ok());
  }
  // Runs the intents against a flat bar whose four prices equal close. That close is the signal's
  // reference price, while the paper ticker stays at 100, so changing it creates a price
  // deviation. The instance is updated in place by the call, which is why tests inspect instance_
  // afterwards.
  std::string dispatch(const std::vector<json>& intents, double close = 100.0) {
    Candle bar;
    bar.time = 60000;
    bar.open = bar.high = bar.low = bar.close = close;
    return outcome(dispatch_intent_records(context(), registry_, instance_, bar, intents));
  }
  // Values the position at a fixed mark of 100, equal to the ticker.
  json summary() { return *summarize_instance_ledger(*ledger_, instance_, dec("100")); }
  // The summary is rebuilt from the ledger on each call, so a maintenance pass sees fills and
  // cancellations made since the previous one.
  std::string maintain() { return outcome(maintain_bracket(context(), registry_, instance_, summary())); }
  // The instance's protections that are not cancelled.
  std::vector<json> open_protections() {
    // A protection without a status counts as open, because the missing value reads as an empty
    // string and not as "cancelled".
    std::vector<json> open;
    const Result<std::vector<json>> protections = list_records(*ledger_, "protections");
    for (const json& protection : *protections) {
      if (protection.value("status", "") != "cancelled") open.push_back(protection);
    }
    return open;
  }

  RuntimeRegistry registry_;
  json instance_;
};

TEST_F(OfflineInstance, AnEntryIsRecordedThenSubmittedAndFilled) {
  // A leftover parked entry must be cleared once a new entry goes through, which the null check
  // further down confirms.
  instance_["pending_entry"] = "stale";
  const json entry = entry_intent("T:1", "long", "2");
  ASSERT_EQ(dispatch({entry}), "ok");
  // The intent record keeps the status "prepared" even after the order has filled; the outcome of
  // the trade is read from the order, not from the intent.
  EXPECT_EQ(record("intents", "a1:T:1"), json({{"instance_id", "i1"}, {"intent", entry}, {"status", "prepared"}}));
  const json order = record("orders", "a1-T:1");
  const json expected = {{"order_type", "market"}, {"side", "buy"},          {"quantity", "2"},
                         {"action", "open"},       {"entry_id", "L"},        {"leverage", 1},
                         {"instance_id", "i1"},    {"status", "filled"},     {"avg_price", "100"}};
  // A missing key reads as null here, so a lost field fails against its expected value and the
  // message names the key.
  for (const auto& [key, value] : expected.items()) EXPECT_EQ(order.value(key, json()), value) << key;
  EXPECT_TRUE(instance_.at("pending_entry").is_null());
  // The stored instance must equal the one in memory, or a later load would bring the stale parked
  // entry back.
  EXPECT_EQ(record("instances", "i1"), instance_);
  EXPECT_EQ(summary().at("quantity"), "2");
}

TEST_F(OfflineInstance, RefusedEntriesStayRecordedWithoutAnOrder) {
  struct Case {
    // Fields to overwrite on the default instance. Empty braces make this null, not an empty
    // object.
    json instance_changes;
    json intent;
    double close;
    std::string expected;
  };
  const char* const limit = "entry exceeds order/exposure/instance-equity limit";
  // An entry of 2 at 100 is worth 200: a limit of 200 admits it and 199.99 does not. A limit price
  // replaces the market price in that sum, so 2 at 100.01 is 200.02 and is refused. Deviation is
  // measured against the bar close: a close of 101 gives 1/101, about 99.01 basis points, under
  // the 100 allowed, while 99 gives 1/99, about 101.0101 with further decimals, so 101.0101 still
  // refuses and 101.0102 passes.
  const std::vector<Case> cases = {
      {{{"max_order_notional", "200"}}, entry_intent("T:1", "long", "2"), 100, "ok"},
      {{{"max_order_notional", "199.99"}}, entry_intent("T:1", "long", "2"), 100, limit},
      {{{"max_exposure", "199.99"}}, entry_intent("T:1", "long", "2"), 100, limit},
      {{{"budget", "150"}}, entry_intent("T:1", "long", "2"), 100, limit},
      {{{"max_order_notional", "200"}}, entry_intent("T:1", "long", "2", "100.01"), 100, limit},
      {{}, entry_intent("T:1", "long", "2"), 101, "ok"},
      {{}, entry_intent("T:1", "long", "2"), 99, "price deviation limit exceeded"},
      {{{"max_price_deviation_bps", "101.0101"}}, entry_intent("T:1", "long", "2"), 99,
       "price deviation limit exceeded"},
      {{{"max_price_deviation_bps", "101.0102"}}, entry_intent("T:1", "long", "2"), 99, "ok"},
      {{}, entry_intent("T:1", "long", "2", "cheap"), 100, "invalid limit"},
      {{}, entry_intent("T:1", "long", "lots"), 100, "invalid quantity"},
      {{{"asset_type", "spot"}}, entry_intent("T:1", "short", "2"), 100, "spot short signals unsupported"},
      {{}, entry_intent("T:1", "long", "2"), std::numeric_limits<double>::quiet_NaN(), "bar price range"},
  };
  for (const Case& c : cases) {
    // Set-up is repeated for each row because the rows reuse intent "T:1" and expect exactly zero
    // or one order; orders left by an earlier row would spoil the count.
    SetUp();
    // Rows without changes hold null, and update throws on a value that is not an object, hence
    // the check.
    if (c.instance_changes.is_object()) instance_.update(c.instance_changes);
    put("instances", "i1", instance_);
    EXPECT_EQ(dispatch({c.intent}, c.close), c.expected) << c.instance_changes << " close " << c.close;
    // The intent is recorded before the entry is judged, so it is found in the ledger for refused
    // rows too.
    EXPECT_EQ(record("intents", "a1:T:1").at("status"), "prepared");
    EXPECT_EQ(count("orders"), c.expected == "ok" ? 1U : 0U) << c.instance_changes;
  }
}

TEST_F(OfflineInstance, TheDaysRealisedLossStopsEntriesAtTheLimit) {
  // An open and a close of 1 at 100 cost 0.04 each: the day stands at -0.08.
  ASSERT_EQ(dispatch({entry_intent("T:1", "long", "1")}), "ok");
  ASSERT_EQ(dispatch({close_intent("T:2", nullptr)}), "ok");
  ASSERT_EQ(summary().at("daily_pnl"), "-0.0800");
  // The limit is inclusive: a loss of 0.08 against a limit of 0.08 stops the entry, while 0.0801
  // leaves room. The second round sends "T:3" again; having been recorded without an order does
  // not prevent it from being submitted.
  for (const auto& [loss_limit, expected] : std::vector<std::pair<std::string, std::string>>{
           {"0.08", "daily realized loss limit reached"}, {"0.0801", "ok"}}) {
    instance_["daily_loss_limit"] = loss_limit;
    EXPECT_EQ(dispatch({entry_intent("T:3", "long", "1")}), expected);
  }
}

TEST_F(OfflineInstance, AnInstanceHoldsOnePositionAndOneOpenOrder) {
  // A spot short is refused before any exchange call: the account below does not even exist.
  json spot = instance_;
  spot["asset_type"] = "spot";
  spot["account_id"] = "missing";
  // Calls the entry step directly, bypassing dispatch, so the refusal can be seen to come before
  // the account is looked up.
  EXPECT_EQ(outcome(enter_signal(context(), spot, dec("100"), entry_intent("T:0", "short", "1"))),
            "spot short signals unsupported");

  ASSERT_EQ(dispatch({entry_intent("T:1", "long", "2", "90")}), "ok");  // rests accepted below the market
  EXPECT_EQ(status_of("a1-T:1"), "accepted");
  // The resting order of T:1 blocks a further entry although nothing has filled yet. Cancelling it
  // by its entry ID "L" frees the slot for T:4.
  EXPECT_EQ(dispatch({entry_intent("T:2", "long", "2")}),
            "one pending entry/close maximum; resolve existing order first");
  ASSERT_EQ(dispatch({cancel_intent("T:3", "cancel", "L")}), "ok");
  ASSERT_EQ(dispatch({entry_intent("T:4", "long", "2")}), "ok");
  // With no order open, it is now the held position that refuses a second entry, even in the same
  // direction and for a smaller size.
  EXPECT_EQ(dispatch({entry_intent("T:5", "long", "1")}), "pyramiding/additional entries unsupported");
  // The two orders are the cancelled T:1 and the filled T:4; the refused signals left none.
  EXPECT_EQ(count("orders"), 2U);
}

TEST_F(OfflineInstance, AnOppositeSignalParksTheEntryBehindTheClose) {
  ASSERT_EQ(dispatch({entry_intent("T:1", "long", "2")}), "ok");
  // The opposite signal is for 1 while the position is 2, so the close below can be told apart
  // from the new entry by its size.
  const json reverse = entry_intent("U:7", "short", "1", nullptr, "S");
  ASSERT_EQ(dispatch({reverse}), "ok");
  // The whole intent is parked together with its reference price, and both are kept in the
  // instance so that the entry can be sent later.
  EXPECT_EQ(instance_.at("pending_entry"), reverse);
  EXPECT_EQ(instance_.at("pending_reference"), "100");
  EXPECT_EQ(record("instances", "i1"), instance_);
  // The closing order's ID comes from the instance ID and the intent ID, not from the activation
  // as entries and plain closes do. It sells the full 2 held and names the old entry "L", not the
  // new "S".
  const json close = record("orders", "reverse-i1-U:7");
  EXPECT_EQ(close.at("order_type"), "market");
  EXPECT_EQ(close.at("side"), "sell");
  EXPECT_EQ(close.at("quantity"), "2");
  EXPECT_EQ(close.at("action"), "close");
  EXPECT_EQ(close.at("entry_id"), "L");
  EXPECT_EQ(close.at("status"), "filled");
  // The close has filled within the same dispatch, yet the new entry is not sent by it: the
  // instance is flat with the entry still parked.
  EXPECT_TRUE(record("orders", "a1-U:7").is_null());
  EXPECT_EQ(summary().at("quantity"), "0");

  // The parked entry goes in once the instance is flat.
  ASSERT_EQ(outcome(enter_signal(context(), instance_, dec("100"), reverse)), "ok");
  // Sending the parked intent uses the usual entry ID built from the activation, and the parked
  // copy is cleared so that it is not entered twice.
  EXPECT_EQ(record("orders", "a1-U:7").at("side"), "sell");
  EXPECT_TRUE(instance_.at("pending_entry").is_null());
}

TEST_F(OfflineInstance, AClosePassesOverAnEntryTheInstanceDoesNotHold) {
  ASSERT_EQ(dispatch({entry_intent("T:1", "long", "2")}), "ok");
  // The position is held under "L", so a close naming "Z" succeeds without sending an order. The
  // intent is recorded all the same.
  ASSERT_EQ(dispatch({close_intent("T:2", "Z")}), "ok");
  EXPECT_EQ(count("orders"), 1U);
  EXPECT_EQ(record("intents", "a1:T:2").at("status"), "prepared");
  // A null entry ID matches whatever is held, so the full 2 are sold.
  ASSERT_EQ(dispatch({close_intent("T:3", nullptr)}), "ok");
  const json close = record("orders", "close-a1-T:3");
  EXPECT_EQ(close.at("side"), "sell");
  EXPECT_EQ(close.at("quantity"), "2");
  EXPECT_EQ(close.at("status"), "filled");
  // Flat: a close of the same entry sends nothing either.
  ASSERT_EQ(dispatch({close_intent("T:4", "L")}), "ok");
  EXPECT_EQ(count("orders"), 2U);
  // The same rule holds one level down: with a flat summary the close step returns success and
  // sends nothing.
  EXPECT_EQ(outcome(close_instance_position(context(), "x", instance_, summary())), "ok");
  EXPECT_EQ(count("orders"), 2U);
}

TEST_F(OfflineInstance, TheBracketIsPlacedOnceAroundThePosition) {
  const json bracket = bracket_intent("T:2", "L", "110", "90");
  // Dispatching the bracket only remembers the intent in the instance. Maintenance then places it
  // against the quantity actually held.
  ASSERT_EQ(dispatch({entry_intent("T:1", "long", "0.5"), bracket}), "ok");
  EXPECT_EQ(instance_.at("bracket"), bracket);
  EXPECT_EQ(count("protections"), 0U);  // placed only by the maintenance

  ASSERT_EQ(maintain(), "ok");
  // The protection's ID joins the activation, the bracket intent and the held quantity. A repeated
  // pass over an unchanged position therefore arrives at the same ID and adds no second
  // protection.
  const json placed = record("protections", "bracket-a1-T:2-0.5");
  const json expected = {{"quantity", "0.5"},         {"position_side", nullptr},   {"side", "sell"},
                         {"take_profit_price", "110"}, {"stop_loss_price", "90"},    {"instance_id", "i1"},
                         {"entry_id", "L"},           {"status", "active"}};
  // A missing key also reads as null, so position_side passes whether it is stored as null or
  // absent.
  for (const auto& [key, value] : expected.items()) EXPECT_EQ(placed.value(key, json()), value) << key;
  ASSERT_EQ(maintain(), "ok");
  EXPECT_EQ(count("protections"), 1U);

  // Prices compare as decimals; another price is somebody else's change.
  json changed = placed;
  // As text "110.0" differs from "110", but as a decimal it is equal, so this must not be taken
  // for a manual change.
  changed["take_profit_price"] = "110.0";
  put("protections", "bracket-a1-T:2-0.5", changed);
  EXPECT_EQ(maintain(), "ok");
  changed["take_profit_price"] = "111";
  put("protections", "bracket-a1-T:2-0.5", changed);
  EXPECT_EQ(maintain(),
            "manual protection differs from the frozen Duru bracket; reconcile protection before resuming automatic "
            "execution");
  // Puts the matching price back; otherwise the next checks would meet the price difference as
  // well.
  put("protections", "bracket-a1-T:2-0.5", placed);

  json second = placed;
  // A second open protection under another operation ID is refused, because maintenance can no
  // longer match the position to one protection. Once that row is cancelled it stops counting.
  second["operation_id"] = "other";
  put("protections", "other", second);
  EXPECT_EQ(maintain(), "native bracket ownership mismatch");
  second["status"] = "cancelled";
  put("protections", "other", second);

  // A bracket for "Z" does not fit a position held under "L", so maintenance reports it instead of
  // protecting the wrong entry.
  instance_["bracket"] = bracket_intent("T:3", "Z", "110", "90");
  EXPECT_EQ(maintain(), "bracket entry ID does not match actual position");
  // A bracket that is not an intent object is treated as having none to maintain: the call
  // succeeds and the protection already in place stays open.
  instance_["bracket"] = "not an intent";
  EXPECT_EQ(maintain(), "ok");
  EXPECT_EQ(open_protections().size(), 1U);
}

TEST_F(OfflineInstance, ANewSizeReplacesTheProtectionAndAnOpenEntryIsCancelledFirst) {
  ASSERT_EQ(dispatch({entry_intent("T:1", "long", "0.5"), bracket_intent("T:2", "L", "110", "90")}), "ok");
  ASSERT_EQ(maintain(), "ok");
  // The inventory grows to 1 and an entry of "L" still rests below the market.
  const json more = {{"operation_id", "more"}, {"account_id", offline_}, {"symbol", "BTCUSDT"}, {"side", "buy"},
                     {"quantity", "0.5"},      {"action", "open"},      {"entry_id", "L"}};
  // Submitted directly, because dispatch would refuse a second entry while a position is held. The
  // position becomes 0.5 + 0.5 = 1.
  ASSERT_EQ(outcome(submit_durable_order(context(), more, std::string("i1"))), "ok");
  // This order could still fill and change the size again, so it has to be gone before a
  // protection for the present size is worth placing.
  put_order(offline_, "rest", {{"exchange_order_id", "offline-rest"}});
  ASSERT_EQ(maintain(), "ok");
  EXPECT_EQ(status_of("rest"), "cancelled");
  EXPECT_EQ(record("protections", "bracket-a1-T:2-0.5").at("status"), "cancelled");
  // Exactly one protection may remain open: the one for 0.5 is cancelled and one for 1 takes its
  // place.
  const std::vector<json> open = open_protections();
  ASSERT_EQ(open.size(), 1U);
  // The ID ends in "1" while the stored quantity is "1.0". The sum of the two halves keeps its
  // decimal place, and the ID uses the shorter form.
  EXPECT_EQ(open.front().at("operation_id"), "bracket-a1-T:2-1");
  EXPECT_EQ(open.front().at("quantity"), "1.0");
}

TEST_F(OfflineInstance, CancelIntentsCancelTheirOrdersAndClearTheBracket) {
  ASSERT_EQ(dispatch({entry_intent("T:1", "long", "0.5"), bracket_intent("T:2", "L", "110", "90")}), "ok");
  ASSERT_EQ(maintain(), "ok");
  put_order(offline_, "more-L", {{"exchange_order_id", "offline-more-L"}});
  put_order(offline_, "more-M", {{"exchange_order_id", "offline-more-M"}, {"entry_id", "M"}});

  ASSERT_EQ(dispatch({cancel_intent("T:3", "cancel", "Q")}), "ok");  // names nothing
  EXPECT_EQ(status_of("more-L"), "accepted");
  // A cancel that matches no order leaves the bracket alone as well.
  EXPECT_EQ(instance_.at("bracket").at("intent_id"), "T:2");

  // Just the open order of "M" goes. The order of "L" still rests, the filled entry keeps its
  // status and the protection of the held position stays up.
  ASSERT_EQ(dispatch({cancel_intent("T:4", "cancel", "M")}), "ok");
  EXPECT_EQ(status_of("more-L"), "accepted");
  EXPECT_EQ(status_of("more-M"), "cancelled");
  EXPECT_EQ(status_of("a1-T:1"), "filled");
  EXPECT_EQ(open_protections().size(), 1U);

  put_order(offline_, "more-M2", {{"exchange_order_id", "offline-more-M2"}, {"entry_id", "M"}});
  // Set in memory to show that cancel_all also drops a parked reversal; left in place, it could be
  // entered after the cancellation.
  instance_["pending_entry"] = entry_intent("T:0", "short", "1");
  ASSERT_EQ(dispatch({cancel_intent("T:5", "cancel_all", "nothing")}), "ok");
  EXPECT_EQ(status_of("more-L"), "cancelled");
  EXPECT_EQ(status_of("more-M2"), "cancelled");
  EXPECT_TRUE(instance_.at("bracket").is_null());
  EXPECT_TRUE(instance_.at("pending_entry").is_null());
  // The cleared bracket and parked entry must reach the ledger too, or reloading the instance
  // would revive them.
  EXPECT_EQ(record("instances", "i1"), instance_);
  EXPECT_TRUE(open_protections().empty());
}

// An entry or a close that ended unfilled is handed to the session once: an entry to be forgotten, a close to
// be withdrawn, so that the strategy's next close is sent again.
TEST_F(OfflineInstance, FeedbackHandsDeadEntriesAndClosesToTheSessionOnce) {
  const char* const kNeverSent =
      "order was never submitted: its submission stopped before the send and was not retried";
  // Each row is a finished order and what the session should hear about it. The leading letters
  // make key order and insertion order agree, so the expected sequence fits either way of listing.
  const struct {
    const char* operation_id;
    json patch;
    const char* handed;  // what the session is given, "" for nothing
  } rows[] = {
      {"a-entry-refused", {{"status", "rejected"}, {"error", "Margin is insufficient."}}, "cancel L"},
      {"b-close-refused", {{"status", "rejected"}, {"action", "close"}, {"entry_id", "R"}}, "cancel_close R"},
      {"c-close-never-sent", {{"status", "rejected"}, {"action", "close"}, {"entry_id", "N"}, {"error", kNeverSent}},
       "cancel_close N"},
      {"d-close-cancelled", {{"status", "cancelled"}, {"action", "close"}, {"entry_id", "C"}}, "cancel_close C"},
      // A close naming no entry names no position of the session.
      {"e-close-unnamed", {{"status", "cancelled"}, {"action", "close"}, {"entry_id", nullptr}}, ""},
      {"f-close-filled", {{"status", "filled"}, {"action", "close"}, {"entry_id", "F"}}, ""},
  };
  std::vector<std::string> handed;
  json journal_events = json::array();
  json marks = json::array();
  for (const auto& row : rows) {
    json patch = row.patch;
    // Even the entry row is a sell, so the message cannot be chosen from the side: the action
    // alone separates "cancel" from "cancel_close".
    patch["side"] = "sell";
    put_order(offline_, row.operation_id, patch);
    const std::string line = row.handed;
    // Rows that hand over nothing are still stored, so a message sent for them by mistake would
    // show up as an extra item.
    if (line.empty()) continue;
    handed.push_back(line);
    // The line is split at its space, so "cancel_close R" becomes the journal event with kind
    // "cancel_close" and entry_id "R".
    const std::size_t space = line.find(' ');
    journal_events.push_back({{"entry_id", line.substr(space + 1)}, {"kind", line.substr(0, space)}});
    marks.push_back({{"instance_id", "i1"}, {"operation_id", row.operation_id}});
  }
  // Without a session the call only reconciles.
  ASSERT_EQ(outcome(deliver_fill_feedback(context(), registry_, instance_)), "ok");
  // Nothing may be marked while there is no session, since a mark made now would keep the message
  // from the session that is registered next.
  EXPECT_EQ(count("delivered_cancellations"), 0U);
  EXPECT_EQ(count("runtime_journal"), 0U);

  ScriptedSession session;
  ASSERT_TRUE(registry_.insert("i1", session.sender()));
  // The second call must add nothing. The marks hold the instance and operation IDs and are what
  // shows an order has already been handed over.
  for (int call = 0; call < 2; ++call) {
    ASSERT_EQ(outcome(deliver_fill_feedback(context(), registry_, instance_)), "ok");
  }
  EXPECT_EQ(session.seen(), handed);
  EXPECT_EQ(json(*list_records(*ledger_, "delivered_cancellations")), marks);
  EXPECT_EQ(record("instances", "i1"), instance_);
  json journal = json::array();
  const Result<std::vector<json>> entries = list_records(*ledger_, "runtime_journal");
  // Compares just the event of each journal entry, in order, leaving its other fields out of the
  // test.
  for (const json& entry : *entries) journal.push_back(entry.at("event"));
  EXPECT_EQ(journal, journal_events);

  // The null removes entry_id from the order. For a dead entry that is an error, unlike the
  // unnamed close above, which is passed over.
  put_order(offline_, "nameless", {{"status", "cancelled"}, {"entry_id", nullptr}});
  EXPECT_EQ(outcome(deliver_fill_feedback(context(), registry_, instance_)), "entry_id is required");
  json anonymous = instance_;
  anonymous.erase("id");
  EXPECT_EQ(outcome(deliver_fill_feedback(context(), registry_, anonymous)), "id is required");
}

TEST_F(OfflineInstance, FeedbackDeliversOwnedFillsAndWatchesProtectionLegs) {
  // The session is scripted with the trade ID that the first fill will get, and the dispatch ends
  // in a conflict over it. The fill thus stays undelivered and each later feedback call tries it
  // again.
  ScriptedSession session({"offline-fill-a1-T:1"});
  ASSERT_TRUE(registry_.insert("i1", session.sender()));
  EXPECT_EQ(dispatch({entry_intent("T:1", "long", "0.5")}), "live conflicting duplicate trade_id offline-fill-a1-T:1");
  EXPECT_EQ(count("runtime_journal"), 1U);  // journaled, not marked delivered
  EXPECT_EQ(count("delivered_fills"), 0U);

  // A watched protection whose existing leg died unfilled stops the instance.
  const json protection = {{"operation_id", "p1"}, {"account_id", offline_}, {"symbol", "BTCUSDT"},
                           {"asset_type", "swap"}, {"instance_id", "i1"}, {"status", "active"},
                           {"quantity", "0.5"}, {"take_profit_price", nullptr}, {"stop_loss_price", "90"},
                           {"take_profit_status", "cancelled"}, {"stop_loss_status", "cancelled"}};
  put("protections", "p1", protection);
  // The protection error replaces the duplicate trade error, which shows that protections are
  // checked before fills are delivered. In the cases below, seeing the duplicate error again means
  // the protection check was passed.
  EXPECT_EQ(outcome(deliver_fill_feedback(context(), registry_, instance_)),
            "owned protection leg disappeared/cancelled/expired without execution; pause and restore protection "
            "manually");
  json requested = protection;
  // A requested cancellation explains the dead leg, so it is no longer a loss.
  requested["cancellation_requested"] = true;
  put("protections", "p1", requested);
  EXPECT_EQ(outcome(deliver_fill_feedback(context(), registry_, instance_)),
            "live conflicting duplicate trade_id offline-fill-a1-T:1");
  json leg_without_price = protection;
  // With the stop active, the remaining cancelled leg is the take profit, which has no price and
  // so was not expected to stand.
  leg_without_price["stop_loss_status"] = "active";
  put("protections", "p1", leg_without_price);
  EXPECT_EQ(outcome(deliver_fill_feedback(context(), registry_, instance_)),
            "live conflicting duplicate trade_id offline-fill-a1-T:1");

  // A leg the venue never held, on a protection that may still place it, is owed a placement, not lost; once
  // the other leg has ended it cannot be placed, and it is.
  json short_of_a_leg = protection;
  // The take profit stands with an order ID, while the rejected stop has none.
  short_of_a_leg.update({{"take_profit_price", "110"}, {"take_profit_status", "accepted"},
                         {"take_profit_order_id", "x-tp"}, {"stop_loss_status", "rejected"}});
  put("protections", "p1", short_of_a_leg);
  EXPECT_EQ(outcome(deliver_fill_feedback(context(), registry_, instance_)),
            "live conflicting duplicate trade_id offline-fill-a1-T:1");
  // With the take profit gone too, the stop can no longer be placed beside it, and the same
  // rejected leg now stops the instance.
  short_of_a_leg["take_profit_status"] = "cancelled";
  put("protections", "p1", short_of_a_leg);
  EXPECT_EQ(outcome(deliver_fill_feedback(context(), registry_, instance_)),
            "owned protection leg disappeared/cancelled/expired without execution; pause and restore protection "
            "manually");
  // An instance being stopped is not held up by a dead leg: its stop cancels what stands.
  put("protections", "p1", protection);
  // Either sign of stopping is enough: the request flag or the status. The check only rules out
  // the lost-leg error, because the undelivered fill may still produce another one.
  for (const json& stop : {json{{"stop_requested", true}}, json{{"status", "stopping"}}}) {
    json stopping = instance_;
    stopping.update(stop);
    EXPECT_NE(outcome(deliver_fill_feedback(context(), registry_, stopping)),
              "owned protection leg disappeared/cancelled/expired without execution; pause and restore protection "
              "manually")
        << stop;
  }
}

}  // namespace
}  // namespace duru::trader::testing
