// The instance step over a fake clock, scripted operations and a scripted session: the life of one chart bar,
// the cursor, the session's answers, the bookkeeping of every stepped status, the daily loss limit, a stale
// bracket and the parked half of a reversal.
#include "scheduler/instance_step.hpp"

#include <limits>

#include "scheduler_fixture.hpp"
#include "scripted_session.hpp"

namespace duru::trader::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Most tests put one instance record in the ledger, set the clock now_ and the newest closed bar,
// run a single step and read back what was saved. The scripted operations log their calls by name,
// and the scripted session logs the feeds, bars and snapshots it is sent, so the order of the work
// can be checked as well as its result. The session is reached through registry_ under the
// instance ID "i1"; a test that registers none makes the step fail at that point. The daily loss
// test runs a whole scheduler pass instead.
constexpr std::int64_t kTf = 60'000;
// The bar after the cursor opens at kCursor + kTf and closes at kCursor + 2 × kTf, the earliest
// time at which a step takes it.
constexpr std::int64_t kCursor = 1'765'000'020'000;  // a minute's open time
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

SessionScript script(const std::function<void(SessionScript&)>& change) {
  SessionScript out;
  change(out);
  return out;
}

class StepTest : public SchedulerTest {
 protected:
  // Accepts any JSON value so that a test can store a bad cursor. With running(now_) the cursor
  // equals the clock, so no bar is due.
  json running(json cursor = kCursor) {
    json record = instance("i1", "running");
    record["last_bar_time"] = std::move(cursor);
    return record;
  }
  // The step may change the record it is given. Tests put the record in the ledger first and use
  // stored_instance to see what was really saved.
  std::string step(json& record) {
    const Status outcome = run_instance_step(scheduler(), record, now_);
    return outcome ? "ok" : outcome.error().to_string();
  }
  bool requested_candles() const {
    return std::count(operations_.calls.begin(), operations_.calls.end(), "candles 1m 3") == 1;
  }
  std::size_t journal_entries() { return list_records(*ledger_, "runtime_journal")->size(); }
  // A case of a table starts from a fresh ledger, account and scripted operations.
  void restart() {
    // Call this before a case sets its clock, waits, records or newest bar. Replacing operations_
    // drops both the logged calls and the scripted answers of the previous case.
    SetUp();
    operations_ = FakeSchedulerOperations();
  }
};

TEST_F(StepTest, TheLifeOfTheNextBar) {
  const std::int64_t next = kCursor + kTf;
  // With offsets from the cursor, the bar can be taken from 120,000 ms up to 179,999 ms. At
  // 119,999 ms candles are not even requested. From 120,000 ms an unchanged newest bar means
  // waiting, but at 180,000 ms it is an error, and so is a bar that arrives only then. A newest
  // bar two ahead of the cursor, or one behind it, is a gap.
  const struct {
    std::int64_t now;
    std::optional<std::int64_t> newest;
    std::string outcome;
    bool candles;
    bool taken;
  } cases[] = {
      {kCursor + 2 * kTf - 1, next, "ok", false, false},
      {kCursor + 2 * kTf, kCursor, "ok", true, false},
      {kCursor + 3 * kTf - 1, kCursor, "ok", true, false},
      {kCursor + 3 * kTf, kCursor, "market feed missed the next close", true, false},
      {kCursor + 2 * kTf, next, "ok", true, true},
      {kCursor + 3 * kTf - 1, next, "ok", true, true},
      {kCursor + 3 * kTf, next, "calculation missed next close", true, false},
      {kCursor + 2 * kTf, kCursor + 2 * kTf,
       "closed-bar gap or missed calculation; historical signals are not replayed", true, false},
      {kCursor + 2 * kTf, kCursor - kTf,
       "closed-bar gap or missed calculation; historical signals are not replayed", true, false},
      {kCursor + 2 * kTf, std::nullopt, "closed candles unavailable", true, false},
  };
  for (const auto& c : cases) {
    restart();
    ScriptedSession session;
    ASSERT_TRUE(registry_.insert("i1", session.sender()));
    now_ = c.now;
    operations_.newest_bar = c.newest;
    json record = running();
    put_instance(record);
    const std::string label = std::to_string(c.now - kCursor) + " / " +
                              (c.newest ? std::to_string(*c.newest - kCursor) : std::string("none"));
    EXPECT_EQ(step(record), c.outcome) << label;
    EXPECT_EQ(requested_candles(), c.candles) << label;
    const json saved = stored_instance("i1");
    if (c.taken) {
      // The bar goes to the session before the snapshot, whose equity is what ends up in
      // duru_equity.
      EXPECT_EQ(session.seen(), (std::vector<std::string>{"bar " + std::to_string(next), "snapshot"})) << label;
      EXPECT_EQ(saved["last_bar_time"], next) << label;
      EXPECT_EQ(saved["last_calculation_time"], c.now) << label;
      EXPECT_EQ(saved["journal_seq"], 1) << label;
      EXPECT_EQ(saved["duru_equity"], "1000") << label;
      // The simulated account and its fills come before the session; the intents and the bracket after.
      const std::vector<std::string> tail(operations_.calls.end() - 6, operations_.calls.end());
      EXPECT_EQ(tail, (std::vector<std::string>{"candles 1m 3", "fixture " + std::to_string(next), "feedback i1",
                                                "dispatch i1", "ticker", "bracket i1"}))
          << label;
    } else {
      // Waiting and failing both leave the cursor where it was, so a missed bar is not silently
      // passed over.
      EXPECT_TRUE(session.seen().empty()) << label;
      EXPECT_EQ(saved["last_bar_time"], kCursor) << label;
      EXPECT_EQ(journal_entries(), 0u) << label;
    }
  }
}

TEST_F(StepTest, TheCursorMustBeAnIntegerWhoseBarWindowFits) {
  // For kMax − 2 × kTf the bar's close still fits, being exactly kMax, but the following close at
  // three bars past the cursor does not, so the cursor is refused. kMin passes the range check and
  // is simply far too old. The cursor −120,000 at time 0 has its next bar at −60,000, which closes
  // exactly at 0 and is taken.
  const struct {
    const char* name;
    json cursor;
    std::int64_t now;
    std::string outcome;
  } cases[] = {
      {"absent", json(), kCursor, "missing chart cursor"},
      {"text", "abc", kCursor, "missing chart cursor"},
      {"fraction", 1.5, kCursor, "missing chart cursor"},
      {"end of range", kMax, kCursor, "missing chart cursor"},
      {"window beyond the range", kMax - 2 * kTf, kCursor, "missing chart cursor"},
      {"start of range", kMin, kCursor,
       "closed-bar gap or missed calculation; historical signals are not replayed"},
      {"negative", -2 * kTf, 0, "ok"},
  };
  for (const auto& c : cases) {
    restart();
    ScriptedSession session;
    ASSERT_TRUE(registry_.insert("i1", session.sender()));
    now_ = c.now;
    // The open time of the last bar closed by now: at time 0 this gives −60,000, and at kCursor it
    // gives kCursor − 60,000.
    operations_.newest_bar = c.now - kTf - c.now % kTf;
    json record = running(c.cursor);
    if (c.cursor.is_null()) record.erase("last_bar_time");
    put_instance(record);
    EXPECT_EQ(step(record), c.outcome) << c.name;
  }
  // The negative cursor took the bar after it.
  EXPECT_EQ(stored_instance("i1")["last_bar_time"], -kTf);
}

TEST_F(StepTest, WhatTheSessionAnswersOrFailsToAnswer) {
  // A bar that was sent but failed leaves one journal entry, while a missing session leaves none.
  // In neither case does the cursor move.
  const struct {
    const char* name;
    bool registered;
    SessionScript script;
    std::string outcome;
    std::size_t journaled;
  } cases[] = {
      {"no session", false, SessionScript(), "runtime unavailable; manual reconciliation required", 0},
      {"bar too slow", true, script([](SessionScript& s) { s.hold_bars = true; }), "Duru computation timed out", 1},
      {"bar refused", true, script([](SessionScript& s) { s.bar_error = "Duru runtime error"; }),
       "Duru runtime error", 1},
  };
  for (const auto& c : cases) {
    restart();
    // The short wait applies only to the row that holds its bar, which makes the timeout quick;
    // the others get 30 s so that a slow machine does not fail them.
    waits_.bar = c.script.hold_bars ? 100ms : 30s;
    ScriptedSession session(c.script);
    if (c.registered) {
      ASSERT_TRUE(registry_.insert("i1", session.sender()));
    }
    now_ = kCursor + 2 * kTf;
    operations_.newest_bar = kCursor + kTf;
    json record = running();
    put_instance(record);
    EXPECT_EQ(step(record), c.outcome) << c.name;
    const json saved = stored_instance("i1");
    EXPECT_EQ(saved["last_bar_time"], kCursor) << c.name;
    EXPECT_EQ(journal_entries(), c.journaled) << c.name;
    EXPECT_EQ(saved["journal_seq"], c.journaled) << c.name;
    // The simulated account was stepped, and its fills delivered, before the session was looked for.
    const std::vector<std::string> tail(operations_.calls.end() - 2, operations_.calls.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"fixture " + std::to_string(kCursor + kTf), "feedback i1"})) << c.name;
  }
}

TEST_F(StepTest, ASnapshotWithoutEquityStoresNull) {
  ScriptedSession session(script([](SessionScript& s) { s.snapshot = {{"position_quantity", "0"}}; }));
  ASSERT_TRUE(registry_.insert("i1", session.sender()));
  now_ = kCursor + 2 * kTf;
  operations_.newest_bar = kCursor + kTf;
  json record = running();
  // An old value is stored first, so null afterwards shows that it was overwritten and not merely
  // absent.
  record["duru_equity"] = "1000";
  put_instance(record);
  EXPECT_EQ(step(record), "ok");
  EXPECT_EQ(stored_instance("i1")["duru_equity"], nullptr);
}

TEST_F(StepTest, RequestedTimeframesAreFedBeforeTheBar) {
  for (const bool slow : {false, true}) {
    restart();
    json record = running();
    record["source"] = script_with("\"S\", pyramiding = 0",
                                   "h = request.security(syminfo.tickerid, \"5\", close)\n"
                                   "if close > h\n    strategy.entry(\"L\", strategy.long, 1)\n");
    // A held feed runs out of its own 50 ms wait and the step ends before a journal entry is
    // written. A held bar, by contrast, leaves one.
    waits_.requested_feed = slow ? 50ms : 30s;
    ScriptedSession session(script([slow](SessionScript& s) { s.hold_feeds = slow; }));
    ASSERT_TRUE(registry_.insert("i1", session.sender()));
    now_ = kCursor + 2 * kTf;
    operations_.newest_bar = kCursor + kTf;
    put_instance(record);
    EXPECT_EQ(step(record), slow ? "deadline has elapsed" : "ok");
    const std::vector<std::string> seen = session.seen();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0].rfind("feed 5 ", 0), 0u) << seen[0];
    EXPECT_EQ(journal_entries(), slow ? 0u : 1u);
    if (!slow) {
      EXPECT_EQ(seen.at(1), "bar " + std::to_string(kCursor + kTf));
    }
  }
}

TEST_F(StepTest, PausedAndRecoveringInstancesAreKeptReconciledButTakeNoBar) {
  // The ownership check is repeated once 30,000 ms have passed: exactly 30,000 is due, 29,999 is
  // not. A float does not count as a stored time and is treated like a missing one. A time in the
  // future, here kMax, is not due.
  const struct {
    const char* name;
    json last_check;  // null: absent
    bool checked;
  } cases[] = {
      {"never checked", nullptr, true},
      {"stored as a float", 1.0, true},
      {"30 s ago", json(kCursor + 2 * kTf - 30'000), true},
      {"just under 30 s ago", json(kCursor + 2 * kTf - 29'999), false},
      {"end of range", json(kMax), false},
  };
  for (const char* status : {"paused", "recovery_required"}) {
    for (const auto& c : cases) {
      operations_.calls.clear();
      now_ = kCursor + 2 * kTf;
      // A closed bar is ready, so it is the status that keeps the cursor in place and candles from
      // being requested.
      operations_.newest_bar = kCursor + kTf;
      json record = running();
      record["status"] = status;
      if (!c.last_check.is_null()) record["last_ownership_check"] = c.last_check;
      put("fills", "f1", fill("i1", "buy", "open", "2", "90", "0.1", "t1"));
      put_instance(record);
      EXPECT_EQ(step(record), "ok") << status << " " << c.name;
      const json saved = stored_instance("i1");
      EXPECT_EQ(std::count(operations_.calls.begin(), operations_.calls.end(), "takeover i1"), c.checked ? 1 : 0)
          << c.name;
      // When no check was made the old time stays, so the 30 s count from the last check and not
      // from the last step.
      EXPECT_EQ(saved["last_ownership_check"], c.checked ? json(now_) : record["last_ownership_check"]) << c.name;
      EXPECT_EQ(saved["position_quantity"], "2") << c.name;
      EXPECT_EQ(saved["equity"], "1019.9") << c.name;  // 1000 − 0.1 + 2 × (100 − 90)
      EXPECT_EQ(saved["fees"], "0.1") << c.name;
      EXPECT_EQ(saved["last_reconcile_time"], now_) << c.name;
      EXPECT_EQ(saved["last_bar_time"], kCursor) << c.name;
      EXPECT_FALSE(requested_candles()) << c.name;
    }
  }
}

TEST_F(StepTest, TheDailyLossLimitPausesTheInstanceItselfWhenReached) {
  // The loss includes fees: (60 − 100) × 1 − 0.04 − 0.024 = −40.064. A limit of 40.064 is reached
  // by equality, while 40.065 is not.
  for (const char* limit : {"40.064", "40.065"}) {
    restart();
    json record = running(now_);  // no bar due
    record["daily_loss_limit"] = limit;
    // The parked entry is fresh, so its age would not stop a replay. The pause has to clear it.
    record["pending_entry"] = {{"intent_id", "x"}, {"timestamp", now_}};
    record["pending_reference"] = "100";
    put("fills", "f1", fill("i1", "buy", "open", "1", "100", "0.04", "t1"));
    put("fills", "f2", fill("i1", "sell", "close", "1", "60", "0.024", "t2"));
    put_instance(record);
    EXPECT_EQ(pass(), "ok");
    const json saved = stored_instance("i1");
    EXPECT_EQ(saved["daily_pnl"], "-40.064");
    EXPECT_EQ(saved["equity"], "959.936");
    EXPECT_EQ(saved["next_poll_ms"], now_ + 5000);
    EXPECT_TRUE(events("instance.paused").empty());
    if (std::string(limit) == "40.064") {
      EXPECT_EQ(saved["status"], "paused");
      EXPECT_EQ(saved["error"], std::string(kDailyLossReached));
      EXPECT_EQ(saved["pending_entry"], nullptr);
      EXPECT_EQ(operations_.calls.back(), "cancel_entry i1");
    } else {
      EXPECT_EQ(saved["status"], "running");
      EXPECT_FALSE(saved.contains("error"));
    }
  }
}

TEST_F(StepTest, AFlatInstancesOldBracketMustBeGoneBeforeAnythingNew) {
  for (const char* after_cancel : {"cancelled", "active"}) {
    restart();
    operations_.protection_status_after_cancel = after_cancel;
    operations_.newest_bar = kCursor + kTf;
    put("protections", "p1", {{"operation_id", "p1"}, {"instance_id", "i1"}, {"status", "active"}});
    put("protections", "p2", {{"operation_id", "p2"}, {"instance_id", "i2"}, {"status", "active"}});
    now_ = kCursor + 2 * kTf;
    json record = running();
    put_instance(record);
    const bool cleared = std::string(after_cancel) == "cancelled";
    // No session is registered, so the "runtime unavailable" text shows that the step got past the
    // bracket. If the bracket is still active after the cancel, the step stops before requesting
    // candles.
    EXPECT_EQ(step(record), cleared ? "runtime unavailable; manual reconciliation required"
                                    : "old bracket not yet cleared before next entry");
    EXPECT_EQ(std::count(operations_.calls.begin(), operations_.calls.end(), "cancel_protection p1"), 1);
    EXPECT_EQ(std::count(operations_.calls.begin(), operations_.calls.end(), "cancel_protection p2"), 0);
    EXPECT_EQ(requested_candles(), cleared);
  }
}

TEST_F(StepTest, TheParkedEntryIsReplayedOnlyWhileFlatAndFresh) {
  // The fresh signal is 59,999 ms old and the expired one 120,000 ms. A timestamp of kMax must not
  // pass as fresh. While a position is open even an expired signal stays parked without an error,
  // and a value that is not an object is left as it is.
  const struct {
    const char* name;
    json pending;
    bool open_position;
    std::string outcome;
    bool entered;
  } cases[] = {
      {"fresh", {{"intent_id", "x"}, {"timestamp", kCursor + kTf + 1}}, false, "ok", true},
      {"expired", {{"intent_id", "x"}, {"timestamp", kCursor}}, false, "reversal signal expired; not replayed",
       false},
      {"timestamp beyond the range", {{"intent_id", "x"}, {"timestamp", kMax}}, false,
       "reversal signal expired; not replayed", false},
      {"expired but not yet flat", {{"intent_id", "x"}, {"timestamp", kCursor}}, true, "ok", false},
      {"text", "x", false, "ok", false},
      {"array", json::array({1}), false, "ok", false},
  };
  for (const auto& c : cases) {
    restart();
    now_ = kCursor + 2 * kTf;  // no bar due: the cursor is now
    json record = running(now_);
    record["pending_entry"] = c.pending;
    record["pending_reference"] = "100";
    if (c.open_position) put("fills", "f1", fill("i1", "buy", "open", "1", "100", "0", "t1"));
    put_instance(record);
    EXPECT_EQ(step(record), c.outcome) << c.name;
    const auto enter = std::find(operations_.calls.begin(), operations_.calls.end(), "enter i1");
    EXPECT_EQ(enter != operations_.calls.end(), c.entered) << c.name;
    if (c.entered) {
      // The entry's fills are delivered before the bracket is handled.
      EXPECT_EQ(*(enter + 1), "feedback i1");
      EXPECT_EQ(*(enter + 2), "bracket i1");
    }
    if (!c.entered && c.outcome == "ok") {
      EXPECT_EQ(record["pending_entry"], c.pending) << c.name;
    }
  }
}

}  // namespace
}  // namespace duru::trader::testing
