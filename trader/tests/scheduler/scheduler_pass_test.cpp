// The scheduler pass over a fake clock, scripted operations and a scripted session: which records it visits and
// in which order, the due test, the pause after a failed step, the stop sequence, the standalone records and the
// account locks.
#include "scheduler/scheduler_pass.hpp"

#include <chrono>
#include <future>
#include <limits>
#include <thread>

#include "ledger/symbol_locks.hpp"
#include "scheduler_fixture.hpp"
#include "scripted_session.hpp"

namespace duru::trader::testing {
namespace {

using nlohmann::json;

// Puts instances, orders and protections in a ledger, runs the scheduler pass over them, and
// checks the records left behind and the operations asked for. Those operations gather in
// operations_.calls as texts such as "verify i1", so their places in the list show the order of
// the work. The clock is now_, moved by hand: next_poll_ms is set 5000 past it by an ordinary
// visit and 30000 past it after a failure. An entry in operations_.failing makes the named
// operation fail with that text until it is removed. StopTest adds helpers that write the orders
// and protections of instance i1.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

TEST_F(SchedulerTest, DueInstancesAreSavedWithTheirNextPollBeforeTheStep) {
  const struct {
    const char* name;
    // Takes the clock as an argument so that the cases on both sides of the limit, now and now +
    // 1, follow now_.
    std::function<json(std::int64_t now)> next_poll;  // none: no such key
    bool due;
  } cases[] = {
      {"absent", nullptr, true},
      {"negative", [](std::int64_t) { return json(-5); }, true},
      {"fraction", [](std::int64_t) { return json(1.5); }, true},
      {"text", [](std::int64_t) { return json("123"); }, true},
      {"now", [](std::int64_t now) { return json(now); }, true},
      {"one past now", [](std::int64_t now) { return json(now + 1); }, false},
      {"end of range", [](std::int64_t) { return json(kMax); }, false},
  };
  for (const auto& c : cases) {
    operations_.calls.clear();
    json record = instance("i1", "paused");
    // An empty std::function tests false, so the first case adds no key.
    if (c.next_poll) record["next_poll_ms"] = c.next_poll(now_);
    put_instance(record);
    EXPECT_EQ(pass(), "ok") << c.name;
    const json saved = stored_instance("i1");
    if (c.due) {
      // Negative, fractional and text values count as due just as a missing key does. A visit
      // replaces the value with an integer: with now_ at 1000 the record would hold 6000.
      EXPECT_EQ(saved["next_poll_ms"], now_ + 5000) << c.name;
      EXPECT_EQ(saved["last_reconcile_time"], now_) << c.name;
      // Stops the test here on an empty list, because front() on an empty vector is undefined.
      ASSERT_FALSE(operations_.calls.empty()) << c.name;
      EXPECT_EQ(operations_.calls.front(), "verify i1") << c.name;
    } else {
      // The whole record is compared, so a visit that wrote nothing but last_reconcile_time would
      // show up too. The case with kMax also needs the due test to compare without adding to the
      // stored value, since any addition would overflow.
      EXPECT_EQ(saved, record) << c.name;
      EXPECT_TRUE(operations_.calls.empty()) << c.name;
    }
  }
}

TEST_F(SchedulerTest, NullPollIsDueAndDraftStoppedAndUnknownStatusesAreNeverTouched) {
  json nulled = instance("a", "recovery_required");
  nulled["next_poll_ms"] = nullptr;
  put_instance(nulled);
  // The status is matched with its case, so "RUNNING" is not "running". An instance in
  // needs_attention stays out here because no stop is requested for it; the StopTest cases show
  // the same status being visited once stop_requested is true.
  const json untouched[] = {instance("b", "draft"), instance("c", "stopped"), instance("d", "starting"),
                            instance("e", "needs_attention"), instance("f", "RUNNING")};
  for (const json& record : untouched) put_instance(record);
  EXPECT_EQ(pass(), "ok");
  EXPECT_EQ(stored_instance("a")["next_poll_ms"], now_ + 5000);
  for (const json& record : untouched) EXPECT_EQ(stored_instance(record["id"]), record) << record["id"];
  for (const std::string& call : operations_.calls) {
    // "ticker" carries no record id. The other calls are an operation and an id, so the text after
    // the first space tells whose work it was.
    if (call != "ticker") {
      EXPECT_EQ(call.substr(call.find(' ') + 1), "a") << call;
    }
  }
}

// The ids are chosen so that plain id order, a b c e, would fail. The paused instance c joins the
// stopping b ahead of the running a because of its stop request, while e, whose request is text,
// stays in the last group and the draft d does not appear.
TEST_F(SchedulerTest, InstancesBeingStoppedGoFirstThenRunningThenTheRest) {
  put_instance(instance("a", "running"));
  put_instance(instance("b", "stopping"));
  json c = instance("c", "paused");
  c["stop_requested"] = true;
  put_instance(c);
  put_instance(instance("d", "draft"));
  json e = instance("e", "recovery_required");
  e["stop_requested"] = "true";  // only the JSON value true requests a stop
  put_instance(e);
  EXPECT_EQ(pass(), "ok");
  std::vector<std::string> first_calls;
  for (const std::string& call : operations_.calls) {
    if (call == "ticker") continue;
    const std::string subject = call.substr(call.find(' ') + 1);
    // Collapses a run of calls for one instance into a single entry. An instance whose calls were
    // split by another's would be listed twice, so the comparison also proves that one instance is
    // finished before the next begins.
    if (first_calls.empty() || first_calls.back() != subject) first_calls.push_back(subject);
  }
  EXPECT_EQ(first_calls, (std::vector<std::string>{"b", "c", "a", "e"}));
}

TEST_F(SchedulerTest, AFailedStepPausesWithTheOutermostMessageAndAnEvent) {
  json record = instance("i1", "running");
  record["pending_entry"] = {{"intent_id", "x"}};
  put_instance(record);
  // The key is the operation's name and the value is the error text it returns, which has to reach
  // the saved record and the event unchanged.
  operations_.failing["takeover"] = "external open order exists; cannot take over this symbol";
  EXPECT_EQ(pass(), "ok");
  const json saved = stored_instance("i1");
  EXPECT_EQ(saved["status"], "paused");
  EXPECT_EQ(saved["error"], "external open order exists; cannot take over this symbol");
  EXPECT_EQ(saved["pending_entry"], nullptr);
  // The pause replaces the 5000 set at the start of the visit with a longer wait.
  EXPECT_EQ(saved["next_poll_ms"], now_ + 30000);
  // The entry is cancelled after the step has failed, so a paused instance does not leave a
  // pending entry behind; pending_entry is cleared along with it.
  EXPECT_EQ(operations_.calls.back(), "cancel_entry i1");
  EXPECT_EQ(events("instance.paused"),
            std::vector<json>{json({{"id", "i1"}, {"reason", "external open order exists; cannot take over this symbol"}})});

  // The entry's cancellation failing as well changes nothing of the pause.
  operations_.failing["cancel_entry"] = "cancel not confirmed; reconcile before further actions";
  // Moves the clock exactly onto the stored next_poll_ms, which already counts as due. The
  // take-over failure is still scripted, so the paused instance fails again and a second event is
  // written.
  now_ += 30000;
  EXPECT_EQ(pass(), "ok");
  EXPECT_EQ(stored_instance("i1")["next_poll_ms"], now_ + 30000);
  EXPECT_EQ(events("instance.paused").size(), 2u);
}

// Stops: what the pass leaves behind in each state of the position and the instance's orders and protections.
class StopTest : public SchedulerTest {
 protected:
  // Writes the order under its id, so a second call with the same id replaces the record. The
  // tests use this to move an order from one status to the next, as from "accepted" to
  // "cancelled".
  void order(const std::string& id, const char* action, const char* status) {
    put("orders", id,
        {{"operation_id", id}, {"instance_id", "i1"}, {"account_id", account_}, {"action", action}, {"status", status}});
  }
  // Takes the owner as an argument so that a test can add another instance's protection. A null
  // status leaves the key out of the record instead of storing null.
  void protection(const std::string& id, json owner, json status) {
    json record = {{"operation_id", id}, {"instance_id", std::move(owner)}, {"account_id", account_}};
    if (!status.is_null()) record["status"] = std::move(status);
    put("protections", id, record);
  }
};

TEST_F(StopTest, AFlatInstanceWithNothingPendingStopsAndLetsGoOfEverything) {
  for (const char* from : {"stopping", "paused"}) {
    json record = instance("i1", from);
    record["stop_requested"] = true;
    record["error"] = "earlier";
    // Out of date on purpose: there are no fills, so the instance is flat whatever this field
    // says, and stopping has to write "0" over it.
    record["position_quantity"] = "3";
    put_instance(record);
    order("entry", "open", "cancelled");
    order("close", "close", "filled");
    protection("p-active", "i1", "active");
    // A protection without a status counts as still open and is cancelled like the active one. The
    // cancelled one and the one owned by i2 are left alone. The cancellations come in id order,
    // p-absent first, although p-active was written first.
    protection("p-absent", "i1", nullptr);
    protection("p-done", "i1", "cancelled");
    protection("p-other", "i2", "active");
    ASSERT_TRUE(acquire_symbol_lock(*ledger_, account_, "swap", "BTCUSDT", "i1"));
    ScriptedSession session;
    ASSERT_TRUE(registry_.insert("i1", session.sender()));
    operations_.calls.clear();

    EXPECT_EQ(pass(), "ok") << from;
    const json saved = stored_instance("i1");
    EXPECT_EQ(saved["status"], "stopped") << from;
    EXPECT_EQ(saved["stop_requested"], false);
    EXPECT_EQ(saved["position_quantity"], "0");
    EXPECT_EQ(saved["error"], nullptr);
    // The take-over check runs here because two protections are still open. It has to come before
    // their cancellation, which acts on the account.
    EXPECT_EQ(operations_.calls,
              (std::vector<std::string>{"cancel_entry i1", "feedback i1", "ticker", "takeover i1",
                                        "cancel_protection p-absent", "cancel_protection p-active"}));
    // The star unwraps the result of the lookup; what is then false is the sender itself, which
    // shows that the registry has let go of the session.
    EXPECT_FALSE(*find_engine_sender(registry_, "i1"));
    EXPECT_FALSE(get_symbol_lock_owner(*ledger_, account_, "swap", "BTCUSDT")->has_value());
    // The stopped instance is left alone afterwards.
    operations_.calls.clear();
    EXPECT_EQ(pass(), "ok");
    EXPECT_TRUE(operations_.calls.empty());
    // The session notes commands on its own thread, so the test waits for the first one before
    // comparing.
    EXPECT_EQ(session.seen_at_least(1), std::vector<std::string>{"stop"});
  }
}

// An instance that holds nothing of its own stops whatever else the account holds on its symbol: the take-over
// check guards inventory it does not have. The check still runs once anything of its own is left.
TEST_F(StopTest, AnInstanceHoldingNothingStopsWithoutTheTakeOverCheck) {
  // Set once for both loops: SetUp leaves the scripted failures in place. In the first loop a stop
  // can succeed only by not asking for the check, and in the second the same failure proves that
  // it was asked for.
  operations_.failing["takeover"] = "external offline position change detected";
  for (const char* from : {"recovery_required", "needs_attention", "stopping"}) {
    // Called again by hand so that the records of the case before do not carry over into this one.
    SetUp();
    json record = instance("i1", from);
    record["stop_requested"] = true;
    put_instance(record);
    order("entry", "open", "rejected");
    order("close", "close", "cancelled");
    protection("p-done", "i1", "cancelled");
    protection("p-other", "i2", "active");
    ASSERT_TRUE(acquire_symbol_lock(*ledger_, account_, "swap", "BTCUSDT", "i1"));
    operations_.calls.clear();
    EXPECT_EQ(pass(), "ok") << from;
    EXPECT_EQ(stored_instance("i1")["status"], "stopped") << from;
    // The list ends at "ticker", with no "takeover i1" after it. The settled orders, the cancelled
    // protection and the protection of i2 do not count as holdings of i1.
    EXPECT_EQ(operations_.calls, (std::vector<std::string>{"cancel_entry i1", "feedback i1", "ticker"})) << from;
    EXPECT_FALSE(get_symbol_lock_owner(*ledger_, account_, "swap", "BTCUSDT")->has_value()) << from;
  }
  const struct {
    const char* name;
    // Each case adds one kind of holding to an otherwise empty instance, and any one of them is
    // enough to bring the check back.
    std::function<void()> arrange;
  } owned[] = {
      {"an unsettled order", [this] { order("close", "close", "unknown"); }},
      {"an open protection", [this] { protection("p1", "i1", "active"); }},
      {"a position", [this] { put("fills", "f1", fill("i1", "buy", "open", "1", "100", "0", "t1")); }},
  };
  for (const auto& c : owned) {
    SetUp();
    put_instance(instance("i1", "stopping"));
    c.arrange();
    EXPECT_EQ(pass(), "ok") << c.name;
    EXPECT_EQ(stored_instance("i1")["status"], "needs_attention") << c.name;
    EXPECT_EQ(stored_instance("i1")["error"], "external offline position change detected") << c.name;
  }
}

// The test writes the closing order's record and its fills itself, between passes, to play out
// what happens to the order. It does not move now_, yet each pass goes on with the stop.
TEST_F(StopTest, AnOpenPositionIsClosedOnceAndWaitedFor) {
  json record = instance("i1", "stopping");
  // The figures a step stored while the position was open.
  record.update({{"realized_pnl", "0"}, {"fees", "0.1"}, {"daily_pnl", "-0.1"}, {"avg_price", "100"},
                 {"equity", "999.9"}});
  put_instance(record);
  put("fills", "f1", fill("i1", "buy", "open", "1", "100", "0.1", "t1"));
  EXPECT_EQ(pass(), "ok");
  json saved = stored_instance("i1");
  EXPECT_EQ(saved["status"], "stopping");
  // The sequence number is part of the closing order's id: instance i1 with sequence 1 gives
  // stop-i1-1. It is saved with the instance so that the next pass can find the order it sent.
  EXPECT_EQ(saved["stop_sequence"], 1);
  EXPECT_EQ(operations_.calls,
            (std::vector<std::string>{"cancel_entry i1", "feedback i1", "ticker", "takeover i1", "close stop-i1-1",
                                      "feedback i1"}));

  // While the closing order is not final, the pass only keeps the instance stopping.
  order("stop-i1-1", "close", "accepted");
  operations_.calls.clear();
  EXPECT_EQ(pass(), "ok");
  EXPECT_EQ(stored_instance("i1")["stop_sequence"], 1);
  // A second close sent while the first may still fill could sell the position twice.
  EXPECT_EQ(std::count(operations_.calls.begin(), operations_.calls.end(), "close stop-i1-2"), 0);

  // A closing order that ended without filling is followed by the next one.
  order("stop-i1-1", "close", "cancelled");
  EXPECT_EQ(pass(), "ok");
  // The order that ended gets a successor with a new number, which keeps the two records apart.
  EXPECT_EQ(stored_instance("i1")["stop_sequence"], 2);
  EXPECT_EQ(operations_.calls.back(), "feedback i1");
  // Read from the back because the calls of the pass before are still in the list. The feedback
  // step follows the close, so the close is next to last.
  EXPECT_EQ(operations_.calls[operations_.calls.size() - 2], "close stop-i1-2");

  // The position filled away at 115: the instance stops, showing the figures its fills give.
  put("fills", "f2", fill("i1", "sell", "close", "1", "115", "0.2", "t2"));
  order("stop-i1-2", "close", "filled");
  EXPECT_EQ(pass(), "ok");
  saved = stored_instance("i1");
  EXPECT_EQ(saved["status"], "stopped");
  EXPECT_EQ(saved["position_quantity"], "0");
  const json figures = {{"realized_pnl", saved["realized_pnl"]}, {"fees", saved["fees"]},
                        {"daily_pnl", saved["daily_pnl"]},       {"avg_price", saved["avg_price"]},
                        {"equity", saved["equity"]}};
  // Buying 1 at 100 and selling it at 115 realizes 15. The fees are 0.1 + 0.2 = 0.3, the day's
  // result is 15 - 0.3 = 14.7, and the equity is 1000 + 14.7. The figures stored while the
  // position was open must not survive the stop.
  EXPECT_EQ(figures, json({{"realized_pnl", "15"}, {"fees", "0.3"}, {"daily_pnl", "14.7"}, {"avg_price", "0"},
                           {"equity", "1014.7"}}));
}

TEST_F(StopTest, AStopThatCannotFinishNeedsAttentionAndIsTriedAgain) {
  const struct {
    const char* name;
    std::function<void()> arrange;
    std::string error;
  } cases[] = {
      {"entry still open", [this] { order("entry", "open", "accepted"); }, "entry cancellation not yet confirmed"},
      {"flat but a close unresolved", [this] { order("close", "close", "unknown"); },
       "close order state remains unresolved"},
      {"protection not cancelled",
       [this] {
         protection("p1", "i1", "active");
         // Makes the protection still read "active" after its cancellation was asked for, so a
         // call that returns without error is not taken as proof that the protection is gone.
         operations_.protection_status_after_cancel = "active";
       },
       "protection cancellation not confirmed"},
      {"a failing operation while holding a position",
       [this] {
         put("fills", "f1", fill("i1", "buy", "open", "1", "100", "0", "t1"));
         operations_.failing["takeover"] = "account state cannot be verified";
       },
       "account state cannot be verified"},
  };
  for (const auto& c : cases) {
    SetUp();
    // SetUp does not reset the operations, so a failure or a protection status scripted by one
    // case would otherwise decide the outcome of the next.
    operations_ = FakeSchedulerOperations();
    put_instance(instance("i1", "stopping"));
    c.arrange();
    EXPECT_EQ(pass(), "ok") << c.name;
    json saved = stored_instance("i1");
    EXPECT_EQ(saved["status"], "needs_attention") << c.name;
    // The request has to stay on the record: it is what brings an instance in needs_attention back
    // into the pass.
    EXPECT_EQ(saved["stop_requested"], true) << c.name;
    EXPECT_EQ(saved["error"], c.error) << c.name;
    operations_.calls.clear();
    EXPECT_EQ(pass(), "ok") << c.name;
    ASSERT_FALSE(operations_.calls.empty()) << c.name;
    // The retry starts over from the first step instead of resuming at the one that failed.
    EXPECT_EQ(operations_.calls.front(), "cancel_entry i1") << c.name;
  }
}

// A stop held up by a closing order whose state is unknown goes on by itself once that order settles.
TEST_F(StopTest, AStopWaitingOnAnUnsettledCloseGoesOnOnceItSettles) {
  json record = instance("i1", "stopping");
  record["stop_requested"] = true;
  // Matches the order stop-i1-1 below, the state after a first closing order has been sent.
  record["stop_sequence"] = 1;
  put_instance(record);
  put("fills", "f1", fill("i1", "buy", "open", "1", "100", "0", "t1"));
  order("stop-i1-1", "close", "unknown");
  operations_.failing["feedback"] = "order details unavailable; reconciliation required";
  EXPECT_EQ(pass(), "ok");
  EXPECT_EQ(stored_instance("i1")["status"], "needs_attention");
  EXPECT_EQ(stored_instance("i1")["error"], "order details unavailable; reconciliation required");

  // Settled as never sent: the next pass sends the next closing order, and the stop's old error goes.
  operations_.failing.clear();
  order("stop-i1-1", "close", "rejected");
  operations_.calls.clear();
  EXPECT_EQ(pass(), "ok");
  EXPECT_EQ(stored_instance("i1")["status"], "stopping");
  EXPECT_EQ(stored_instance("i1")["error"], nullptr);
  EXPECT_EQ(stored_instance("i1")["stop_sequence"], 2);
  EXPECT_EQ(std::count(operations_.calls.begin(), operations_.calls.end(), "close stop-i1-2"), 1);

  // Sold at the entry price, which brings the position to zero; the stop can then finish.
  put("fills", "f2", fill("i1", "sell", "close", "1", "100", "0", "t2"));
  order("stop-i1-2", "close", "filled");
  EXPECT_EQ(pass(), "ok");
  EXPECT_EQ(stored_instance("i1")["status"], "stopped");
}

// An instance that cannot be handled ends its own handling only: the others and the standalone records are
// handled all the same, and the pass then reports the failure.
TEST_F(SchedulerTest, OneInstancesFailureEndsOnlyItsOwnHandling) {
  json broken = instance("a", "stopping");
  // The record is stored under the key "a" but lacks its own id. Both instances are stopping and
  // "a" sorts first, so the failure comes before b is handled.
  broken.erase("id");
  put("instances", "a", broken);
  put_instance(instance("b", "stopping"));
  put("orders", "o1", {{"operation_id", "o1"}, {"status", "accepted"}, {"next_poll_ms", nullptr}});
  EXPECT_EQ(pass(), "id is required");
  EXPECT_EQ(stored_instance("b")["status"], "stopped");
  // Being the last call also shows that standalone records are handled after the instances.
  EXPECT_EQ(operations_.calls.back(), "reconcile_order o1");
}

TEST_F(SchedulerTest, StandaloneOrdersAndProtectionsAreReconciledWhenDue) {
  // Serves for protections as well, since both kinds are written with the same fields. A null
  // owner leaves instance_id out; the record with an explicit null is made separately below, and
  // both count as standalone.
  const auto order = [](const char* id, json owner, const char* status, json poll) {
    json record = {{"operation_id", id}, {"status", status}, {"next_poll_ms", std::move(poll)}};
    if (!owner.is_null()) record["instance_id"] = std::move(owner);
    return record;
  };
  put("orders", "o-accepted", order("o-accepted", nullptr, "accepted", nullptr));
  put("orders", "o-unknown", order("o-unknown", nullptr, "unknown", now_));
  json null_owner = order("o-null-owner", nullptr, "prepared", 0);
  null_owner["instance_id"] = nullptr;
  put("orders", "o-null-owner", null_owner);
  put("orders", "o-filled", order("o-filled", nullptr, "filled", nullptr));
  put("orders", "o-owned", order("o-owned", "i1", "accepted", nullptr));
  put("orders", "o-later", order("o-later", nullptr, "accepted", now_ + 1));
  put("protections", "p-active", order("p-active", nullptr, "active", nullptr));
  put("protections", "p-owned", order("p-owned", "i1", "active", nullptr));
  put("protections", "p-cancelled", order("p-cancelled", nullptr, "cancelled", nullptr));
  put("protections", "p-past", order("p-past", nullptr, "active", -1));
  EXPECT_EQ(pass(), "ok");
  // Orders come before protections, and each group is in id order. Settled records, records with
  // an owner and o-later, due one millisecond after now_, are missing from the list.
  EXPECT_EQ(operations_.calls,
            (std::vector<std::string>{"reconcile_order o-accepted", "reconcile_order o-null-owner",
                                      "reconcile_order o-unknown", "reconcile_protection p-active",
                                      "reconcile_protection p-past"}));
  for (const char* id : {"o-accepted", "o-unknown", "o-null-owner"}) {
    EXPECT_EQ(stored("orders", id)["next_poll_ms"], now_ + 5000) << id;
  }
  EXPECT_EQ(stored("protections", "p-active")["next_poll_ms"], now_ + 5000);
  EXPECT_EQ(stored("orders", "o-filled")["next_poll_ms"], nullptr);
  // A record with an owner is left to the handling of its instance, even though its poll is null
  // and so due.
  EXPECT_EQ(stored("orders", "o-owned")["next_poll_ms"], nullptr);
  EXPECT_EQ(stored("protections", "p-owned")["next_poll_ms"], nullptr);
  EXPECT_EQ(stored("protections", "p-cancelled")["next_poll_ms"], nullptr);

  // A failed reconciliation only delays the next one.
  now_ += 5000;
  operations_.calls.clear();
  operations_.failing["reconcile_order"] = "order outcome uncertain";
  operations_.failing["reconcile_protection"] = "protection identity mismatch";
  EXPECT_EQ(pass(), "ok");
  // The five records of the first pass are due again at exactly now_, and o-later makes six.
  EXPECT_EQ(operations_.calls.size(), 6u);  // o-later has come due too
  EXPECT_EQ(stored("orders", "o-accepted")["next_poll_ms"], now_ + 30000);
  EXPECT_EQ(stored("protections", "p-active")["next_poll_ms"], now_ + 30000);
}

// A record whose account's lock is taken (a writer of that account waits on its venue) is handled after the
// records of the other accounts, and then under that lock.
TEST_F(SchedulerTest, ARecordOfABusyAccountWaitsBehindTheOtherAccountsRecords) {
  put("orders", "o1", {{"operation_id", "o1"}, {"account_id", account_}, {"status", "accepted"}});
  put("orders", "o2", {{"operation_id", "o2"}, {"account_id", "another"}, {"status", "accepted"}});
  // Taken before the pass starts, so the pass is certain to find the account busy.
  AccountLocks::Hold busy = account_locks_.acquire_blocking(account_);
  // The pass will block on the lock, so it needs a thread of its own. Without std::launch::async
  // it could be deferred until get() and the loop below would see no waiter.
  std::future<std::string> passing = std::async(std::launch::async, [this] { return pass(); });
  // Bounds the loop, so that a pass which does not wait for the lock fails the comparison below
  // instead of spinning here for good.
  const auto bound = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (account_locks_.waiting(account_) == 0 && std::chrono::steady_clock::now() < bound) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The pass now waits for the lock, having handled the other account's order.
  EXPECT_EQ(operations_.calls, (std::vector<std::string>{"reconcile_order o2"}));
  // Has to come before get(), which would otherwise wait for a pass that is itself waiting for
  // this lock.
  busy.reset();
  EXPECT_EQ(passing.get(), "ok");
  // In plain id order o1 would be first; it comes second because its account was busy.
  EXPECT_EQ(operations_.calls, (std::vector<std::string>{"reconcile_order o2", "reconcile_order o1"}));
}

}  // namespace
}  // namespace duru::trader::testing
