// Activation over scripted scheduler operations and a real engine session: what is checked before the session
// exists, the warm-up it is built from, its registration, the external spot inventory, and the catch-up of a
// resume over the bars that closed meanwhile.
#include <limits>
#include <regex>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ledger/records.hpp"
#include "scheduler/instance_activation.hpp"
#include "scheduler/instance_step.hpp"
#include "scheduler/runtime_journal.hpp"
#include "scheduler/activation_operations.hpp"
#include "scheduler/scripted_session.hpp"
#include "scheduler/session_json.hpp"

namespace duru::trader::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The fixed 4 and the [89ab] are the version and variant digits of a random UUID. The tests use it
// with regex_match, so the whole text has to fit and an empty activation_id fails.
const std::regex kUuidV4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

// The tests call activate_instance directly, with operations that record their calls and a clock
// that moves only when a test changes now_. A registered session outlives the call that made it,
// so a test may go on to activate or step the same instance.
class ActivationTest : public SchedulerTest {
 protected:
  void SetUp() override {
    SchedulerTest::SetUp();
    // A test may call SetUp again between cases, so the recorded calls and planned failures have
    // to be dropped here.
    operations_ = ActivationOperations();
    now_ = 1'800'000'000'000 + 5'000;  // five seconds into a minute
    // Bars carry their opening time. At five seconds past the minute, the bar opened at now_ -
    // 5'000 is still forming, so the newest closed one opened a minute before that, at
    // 1'799'999'940'000.
    newest_ = now_ - 5'000 - kMinute;
    operations_.newest_bar = newest_;
  }
  // The stop has to come first: a registered session runs until it is told to end, so waiting
  // before the stop would use up the whole minute.
  void TearDown() override {
    ASSERT_TRUE(stop_engine_sessions(registry_));
    EXPECT_TRUE(threads_.wait_until_none(60s));
  }

  SchedulerContext context() {
    // The clock reads now_ at each call rather than holding a copy, so a test can move time
    // forward between an activation and a later step.
    return SchedulerContext{*ledger_, *broker_, registry_, account_locks_, operations_, [this] { return now_; }, waits_};
  }
  // A starting one-minute instance with a short warm-up, as the start path leaves it.
  json starting(const std::string& id = "i1") {
    // Twenty bars is below the 1000 that the configuration check demands. Activation takes the
    // stored count as it is, which keeps these runs short.
    json record = instance(id, "starting");
    record["warmup"] = 20;
    return record;
  }
  ActivationTarget target(const json& record, bool resume) {
    return ActivationTarget{record.at("id").get<std::string>(), account_, "binance", environment_, "BTCUSDT", resume,
                            kMinute};
  }
  // The record is passed by reference because activation also updates the caller's copy. Several
  // tests read the outcome from it or hand it on to the next call.
  std::string activate(json& record, bool resume) {
    const Status outcome = activate_instance(context(), threads_, record, target(record, resume));
    return outcome ? "ok" : outcome.error().message();
  }
  bool registered(const std::string& id) {
    const auto sender = find_engine_sender(registry_, id);
    // A failed lookup and a lookup that finds no sender both count as not registered.
    return sender && sender->has_value();
  }
  std::vector<json> journal(const std::string& id) {
    std::vector<json> events;
    const Result<std::vector<json>> entries = list_records(*ledger_, "runtime_journal");
    for (const json& entry : *entries) {
      // The listing covers every instance's entries, so those of others are left out here.
      if (entry.value("instance_id", "") == id) events.push_back(entry.at("event"));
    }
    return events;
  }
  // A stored warm-up of `count` bars ending at `newest`, as a new start leaves it.
  void store_warmup(const std::string& id, int count, std::int64_t newest) {
    json candles = json::array();
    // Counting down puts the oldest bar first: with 20 bars the first is 19 minutes before
    // `newest` and the last is `newest` itself.
    for (int i = count - 1; i >= 0; --i) candles.push_back(candle_to_json(Candle{newest - i * kMinute, 100, 100, 100, 100, 1}));
    put("runtime_warmup", id, candles);
  }

  ActivationOperations operations_;
  SessionThreads threads_;
  std::string environment_ = "offline";
  std::int64_t newest_ = 0;
};

TEST_F(ActivationTest, ANewStartRunsARegisteredSessionFromANewVerifiedWarmup) {
  // A session left registered from before is told to stop when the new one takes its place.
  ScriptedSession earlier;
  ASSERT_TRUE(registry_.insert("i1", earlier.sender()));
  json record = starting();
  put_instance(record);

  ASSERT_EQ(activate(record, false), "ok");
  // The order shows the stages: feedback is collected before the account is looked at, history is
  // fetched only after the take-over, and feedback is collected again once there is a session to
  // receive it.
  EXPECT_EQ(operations_.calls,
            (std::vector<std::string>{"feedback i1", "ticker", "takeover i1", "candles 1m 20", "feedback i1"}));
  const json saved = stored_instance("i1");
  // The caller's record and the stored one must agree, because later steps work from either.
  EXPECT_EQ(saved, record);
  EXPECT_EQ(saved["status"], "running");
  EXPECT_EQ(saved["error"], nullptr);
  EXPECT_EQ(saved["next_poll_ms"], 0);
  EXPECT_EQ(saved["last_reconcile_time"], now_);
  EXPECT_EQ(saved["last_bar_time"], newest_);
  EXPECT_TRUE(std::regex_match(saved.value("activation_id", ""), kUuidV4)) << saved["activation_id"];
  const json warmup = stored("runtime_warmup", "i1");
  ASSERT_EQ(warmup.size(), 20u);
  EXPECT_EQ(warmup.back()["timestamp"], newest_);
  EXPECT_EQ(warmup.front()["timestamp"], newest_ - 19 * kMinute);
  // The bars of a new start are kept under runtime_warmup and not as journal entries, so the
  // journal begins with what happens after the start.
  EXPECT_TRUE(journal("i1").empty());
  EXPECT_TRUE(registered("i1"));
  EXPECT_EQ(earlier.seen_at_least(1), std::vector<std::string>{"stop"});
  // Each start is a new activation.
  json again = starting();
  put_instance(again);
  // The first session is still registered here, so this start also has to replace a running engine
  // session.
  ASSERT_EQ(activate(again, false), "ok");
  EXPECT_NE(again["activation_id"], saved["activation_id"]);
}

TEST_F(ActivationTest, RefusalsBeforeAnySessionExists) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string error;
    std::vector<std::string> calls;
  };
  // These are the calls of a start that gets as far as asking for history. The cases that end
  // earlier list fewer, which pins the point where each check is made.
  const std::vector<std::string> to_candles = {"feedback i1", "ticker", "takeover i1", "candles 1m 20"};
  const std::vector<Case> cases = {
      {"prepared order",
       [this] { put("orders", "o1", {{"instance_id", "i1"}, {"status", "prepared"}}); },
       "unresolved order requires reconciliation", {"feedback i1"}},
      {"order without a status",
       [this] {
         // The filled order alone would pass. It shows that one resolved order does not hide
         // another that has no status.
         put("orders", "o0", {{"instance_id", "i1"}, {"status", "filled"}});
         put("orders", "o1", {{"instance_id", "i1"}});
       },
       "unresolved order requires reconciliation", {"feedback i1"}},
      {"take-over refused",
       [this] { operations_.failing["takeover"] = "external open order exists"; },
       "external open order exists", {"feedback i1", "ticker", "takeover i1"}},
      {"position held",
       [this] {
         // One unit bought and nothing sold leaves a position of 1, which is found from the stored
         // fill and not from a field of the record.
         put("fills", "f1", fill("i1", "buy", "open", "1", "100", "0", "t1"));
       },
       "cannot restart a non-flat instance as new", {"feedback i1", "ticker", "takeover i1"}},
      {"one bar short",
       [this] { operations_.short_by = 1; }, "insufficient verified warmup history",
       to_candles},
      {"a bar missing inside",
       [this] { operations_.gap_at = newest_ - 5 * kMinute; },
       "warmup has missing or irregular candles", to_candles},
      {"the candles' own failure",
       [this] { operations_.failing["candles"] = "history gap at latest closed candle"; },
       "history gap at latest closed candle", to_candles},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a fresh state, or the prepared order of the first would refuse all the later
    // ones. The arrangement has to follow, since SetUp clears the planned failures and sets
    // newest_.
    SetUp();
    json record = starting();
    c.arrange();
    put_instance(record);
    EXPECT_EQ(activate(record, false), c.error);
    EXPECT_EQ(operations_.calls, c.calls);
    EXPECT_FALSE(registered("i1"));
    // A refusal leaves the status for the caller to settle, and no warm-up is stored that a later
    // resume could mistake for a verified one.
    EXPECT_EQ(stored_instance("i1")["status"], "starting");
    EXPECT_EQ(stored("runtime_warmup", "i1"), nullptr);
  }
}

TEST_F(ActivationTest, TheWarmupCountIsTheStoredCountOrAThousand) {
  // Failing the candle request ends each activation right after the count has been used, so no
  // session is built for any case.
  operations_.failing["candles"] = "stop here";
  // Only a non-negative integer counts as a stored count. Missing, negative, fractional and text
  // values fall back to 1000, while 0 and 2500 are passed on unchanged.
  const std::vector<std::pair<json, std::string>> cases = {
      {json(), "candles 1m 1000"},      {json(-1), "candles 1m 1000"}, {json(1.5), "candles 1m 1000"},
      {json("20"), "candles 1m 1000"}, {json(0), "candles 1m 0"},     {json(2500), "candles 1m 2500"}};
  for (const auto& [warmup, call] : cases) {
    SCOPED_TRACE(warmup.dump());
    operations_.calls.clear();
    json record = starting();
    if (warmup.is_null()) {
      record.erase("warmup");
    } else {
      record["warmup"] = warmup;
    }
    EXPECT_EQ(activate(record, false), "stop here");
    EXPECT_EQ(operations_.calls.back(), call);
  }
}

TEST_F(ActivationTest, ASessionThatDoesNotAnswerInTimeIsDroppedUnregistered) {
  // With no time allowed and 3000 bars to work through, the session cannot have answered when the
  // wait ends.
  waits_.warmup = 0ms;
  json record = starting();
  record["warmup"] = 3000;
  EXPECT_EQ(activate(record, false), "Duru warmup timed out");
  EXPECT_FALSE(registered("i1"));
  // The new activation id is already in the caller's record when the wait fails, so an id alone
  // does not show that an instance is running.
  EXPECT_TRUE(std::regex_match(record.value("activation_id", ""), kUuidV4));
  EXPECT_EQ(record["status"], "starting");
}

TEST_F(ActivationTest, AResumeReplaysTheMissedBarsAsInactiveBarsOnTheStoredHistory) {
  // The instance ran until the bar three minutes before the newest closed one and was paused since.
  json record = starting();
  record["status"] = "starting";
  record["activation_id"] = "a-1";
  // The cursor is the opening time of the last bar the instance handled; the bars opened one, two
  // and three minutes later are the missed ones.
  record["last_bar_time"] = newest_ - 3 * kMinute;
  record["pending_entry"] = {{"intent_id", "x"}};
  store_warmup("i1", 20, newest_ - 3 * kMinute);
  const json warmup = stored("runtime_warmup", "i1");
  put_instance(record);

  ASSERT_EQ(activate(record, true), "ok");
  // now − cursor is four minutes and five seconds: three bars missed, five asked for, three newer than the cursor.
  EXPECT_EQ(operations_.calls,
            (std::vector<std::string>{"feedback i1", "ticker", "takeover i1", "feedback i1", "candles 1m 5"}));
  const std::vector<json> events = journal("i1");
  ASSERT_EQ(events.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(events[i]["kind"], "inactive_bar");
    // The oldest missed bar comes first: i = 0 gives newest_ - 2 minutes and i = 2 gives newest_.
    // The cast keeps the product signed.
    EXPECT_EQ(events[i]["bar"]["timestamp"], newest_ - static_cast<std::int64_t>(2 - i) * kMinute);
  }
  const json saved = stored_instance("i1");
  EXPECT_EQ(saved["last_bar_time"], newest_);
  EXPECT_EQ(saved["activation_id"], "a-1");
  EXPECT_EQ(saved["pending_entry"], nullptr);
  EXPECT_EQ(saved["status"], "running");
  EXPECT_EQ(saved["journal_seq"], 3);
  // Missed bars go to the journal only. Adding them to the warm-up as well would feed them twice
  // at the next resume.
  EXPECT_EQ(stored("runtime_warmup", "i1"), warmup);

  // A second resume rebuilds the session from the warm-up and those three journal entries; nothing is missed.
  operations_.calls.clear();
  // The record still holds the cursor moved by the first resume. It is now 65 seconds old, so two
  // bars are asked for and neither is newer than it.
  record["status"] = "paused";
  put_instance(record);
  ASSERT_EQ(activate(record, true), "ok");
  EXPECT_EQ(operations_.calls.back(), "candles 1m 2");
  EXPECT_EQ(journal("i1").size(), 3u);
}

// A program that stored the journal entry and the record's "journal_seq" as two writes could end between them,
// leaving an entry past "journal_seq". The resume replays it, goes on after it, and the instance steps.
TEST_F(ActivationTest, AResumeFollowsAnEntryStoredPastTheRecordsSequence) {
  json record = starting();
  record["status"] = "recovery_required";
  record["activation_id"] = "a-1";
  record["last_bar_time"] = newest_ - 3 * kMinute;
  store_warmup("i1", 20, newest_ - 3 * kMinute);
  put_instance(record);
  // This entry has sequence 1 although the record has not counted it, and its bar lies one minute
  // after the cursor.
  const json orphan = {{"event", {{"bar", candle_to_json(Candle{newest_ - 2 * kMinute, 100, 100, 100, 100, 1})},
                                  {"kind", "inactive_bar"}}},
                       {"instance_id", "i1"},
                       {"seq", 1}};
  put("runtime_journal", runtime_journal_id("i1", 1), orphan);

  ASSERT_EQ(activate(record, true), "ok");
  // Numbering from the record alone would give the next entry sequence 1 as well and collide with
  // this one, so it must still be there unchanged.
  EXPECT_EQ(stored("runtime_journal", runtime_journal_id("i1", 1)), orphan);
  // The orphan's bar comes again in the catch-up, which the session takes as a repeat.
  EXPECT_EQ(journal("i1").size(), 4u);
  // The orphan holds 1 and the three bars of the catch-up take 2, 3 and 4.
  EXPECT_EQ(stored_instance("i1")["journal_seq"], 4);
  EXPECT_EQ(stored_instance("i1")["status"], "running");

  // The clock and the newest bar move together, so exactly one further bar has closed when the
  // step runs.
  now_ += kMinute;
  operations_.newest_bar = newest_ + kMinute;
  const Status stepped = run_instance_step(context(), record, now_);
  ASSERT_TRUE(stepped) << stepped.error().to_string();
  const json saved = stored_instance("i1");
  EXPECT_EQ(saved["last_bar_time"], newest_ + kMinute);
  EXPECT_EQ(saved["journal_seq"], 5);
  // A bar handled by a running instance is journaled as "bar"; only those missed while it was not
  // running are "inactive_bar".
  EXPECT_EQ(journal("i1").back()["kind"], "bar");
}

TEST_F(ActivationTest, TheRecoveryCursorBoundsTheCatchUp) {
  operations_.failing["candles"] = "candles asked";
  // Subtracting this cursor from the current time would overflow a 64-bit integer. It has to be
  // refused as too old and not wrap round to a small age.
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  const std::string too_long = "recovery history exceeds verified limit; stop/reconcile before a new instance";
  // The count asked for is the whole minutes since the cursor plus one, and at least 2. An age one
  // millisecond short of 100,002 minutes gives 100,001 + 1 = 100,002 bars; at the full 100,002
  // minutes the resume is refused. A cursor in the future still asks for 2.
  const std::vector<std::tuple<json, std::string, std::string>> cases = {
      {json(), "missing recovery cursor", ""},
      {json(1.5), "missing recovery cursor", ""},
      {json("123"), "missing recovery cursor", ""},
      {json(now_ - 100'002 * kMinute + 1), "candles asked", "candles 1m 100002"},
      {json(now_ - 100'002 * kMinute), too_long, ""},
      {json(kMin), too_long, ""},
      {json(now_ + 10 * kMinute), "candles asked", "candles 1m 2"},
      {json(now_ - kMinute - 1), "candles asked", "candles 1m 2"},
  };
  for (const auto& [cursor, error, call] : cases) {
    SCOPED_TRACE(cursor.dump());
    operations_.calls.clear();
    store_warmup("i1", 20, newest_);
    json record = starting();
    record["activation_id"] = "a-1";
    if (!cursor.is_null()) record["last_bar_time"] = cursor;
    EXPECT_EQ(activate(record, true), error);
    // The session was registered and fed before the cursor was read, and stays.
    EXPECT_TRUE(registered("i1"));
    EXPECT_EQ(operations_.calls.back(), call.empty() ? "feedback i1" : call);
  }
}

TEST_F(ActivationTest, TheExternalSpotInventoryIsMeasuredOnceOnAVenueAccount) {
  account_ = add_account("binance", "live");
  environment_ = "live";
  venue_->rules = btc_instrument_rules("BTCUSDT");
  operations_.failing["candles"] = "stop here";
  auto balances = [](std::vector<ExchangeBalance> spot) {
    AccountBalances answer;
    answer.spot = std::move(spot);
    return Result<AccountBalances>(answer);
  };
  struct Case {
    const char* name;
    Result<AccountBalances> balances;
    json noted;
    std::string error;
    json inventory;
  };
  // The amount noted is the total, so the 0.1 that is not free counts too: 0.4 + 0.1 = 0.5. A
  // currency without a row is noted as "0", and a noted "0" is kept even when the account now
  // holds 2. Unreadable balances refuse the start and note nothing.
  const std::vector<Case> cases = {
      {"base currency held", balances({{"USDT", dec("5"), dec("0"), dec("5")}, {"BTC", dec("0.4"), dec("0.1"), dec("0.5")}}),
       json(), "stop here", "0.5"},
      {"no row of it", balances({{"USDT", dec("5"), dec("0"), dec("5")}}), json(), "stop here", "0"},
      {"noted before", balances({{"BTC", dec("2"), dec("0"), dec("2")}}), json("0"), "stop here", "0"},
      {"balances unreadable", EngineError("venue down"), json(), "initial spot balance cannot be verified", json()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    venue_->balances = c.balances;
    json record = starting();
    record["asset_type"] = "spot";
    if (!c.noted.is_null()) record["external_spot_inventory"] = c.noted;
    put_instance(record);
    EXPECT_EQ(activate(record, false), c.error);
    // The note is in the stored record although the start failed later at the candles, so a retry
    // finds it and does not measure again.
    EXPECT_EQ(stored_instance("i1").value("external_spot_inventory", json()), c.inventory);
  }
}

TEST_F(ActivationTest, AnOfflineSpotInstanceNotesNoExternalInventory) {
  operations_.failing["candles"] = "stop here";
  json record = starting();
  record["asset_type"] = "spot";
  put_instance(record);
  EXPECT_EQ(activate(record, false), "stop here");
  EXPECT_FALSE(stored_instance("i1").contains("external_spot_inventory"));
}

TEST(ActivationPredicates, OrdersBalancesAndCandles) {
  const json prepared = {{"action", "open"}, {"status", "prepared"}};
  const json filled_entry = {{"action", "open"}, {"status", "filled"}};
  const json accepted_close = {{"action", "close"}, {"status", "accepted"}};
  const json cancelled_close = {{"action", "close"}, {"status", "cancelled"}};
  const json statusless_close = {{"action", "close"}};
  EXPECT_TRUE(orders_resolved({}));
  // Accepted and partially filled orders count as resolved, since their state is known; only
  // prepared and unknown ones fail here.
  EXPECT_TRUE(orders_resolved({filled_entry, accepted_close, {{"status", "partially_filled"}}}));
  EXPECT_FALSE(orders_resolved({filled_entry, prepared}));
  EXPECT_FALSE(orders_resolved({{{"status", "unknown"}}}));
  // The accepted close does not matter to this check, which looks at opening orders alone.
  EXPECT_TRUE(entry_orders_final({filled_entry, accepted_close}));
  EXPECT_FALSE(entry_orders_final({prepared}));
  EXPECT_FALSE(entry_orders_final({{{"action", "open"}}}));
  // The prepared order is an opening one, so it does not count as a pending close.
  EXPECT_FALSE(close_order_pending({filled_entry, prepared, cancelled_close}));
  EXPECT_TRUE(close_order_pending({accepted_close}));
  EXPECT_TRUE(close_order_pending({statusless_close}));

  // The first row's currency is not text and must be passed over without an error. Of the two BTC
  // rows the earlier one is returned.
  const json rows = json::array({{{"currency", 5}}, {{"currency", "BTC"}, {"total", "1"}}, {{"currency", "BTC"}}});
  ASSERT_NE(find_balance_row(rows, "BTC"), nullptr);
  EXPECT_EQ(*find_balance_row(rows, "BTC"), rows[1]);
  EXPECT_EQ(find_balance_row(rows, "ETH"), nullptr);
  EXPECT_EQ(find_balance_row(json::object(), "BTC"), nullptr);

  const auto bars = [](std::vector<std::int64_t> times) {
    std::vector<Candle> candles;
    for (std::int64_t t : times) candles.push_back(Candle{t, 1, 1, 1, 1, 1});
    return candles;
  };
  EXPECT_TRUE(candles_regular(bars({}), 60));
  EXPECT_TRUE(candles_regular(bars({5}), 60));
  EXPECT_TRUE(candles_regular(bars({0, 60, 120}), 60));
  EXPECT_FALSE(candles_regular(bars({0, 60, 180}), 60));
  EXPECT_FALSE(candles_regular(bars({120, 60}), 60));
  // Plain 64-bit subtraction would wrap here: the minimum minus the maximum comes out as exactly
  // 1, the step asked for, and the pair would pass as regular.
  EXPECT_FALSE(candles_regular(bars({std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()}), 1));
}

}  // namespace
}  // namespace duru::trader::testing
