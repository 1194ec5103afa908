// The engine-session worker driven as the service drives it: start-up with its journal replay, each command and
// its reply, and the ways the thread ends.
#include "scheduler/engine_session.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/canonical_json.hpp"
#include "instance_fixture.hpp"
#include "session_worker.hpp"
#include "scheduler/engine_requests.hpp"
#include "scheduler/instance_chart_binding.hpp"
#include "scheduler/intent_json.hpp"
#include "scheduler/runtime_registry.hpp"
#include "scheduler/session_json.hpp"

namespace duru::trader::testing {
namespace {

using namespace std::chrono_literals;

// The time lies one millisecond past the given hour mark. The entry id "L" is that of the entry
// the strategy emits on the bar of hour 10; a fill without such an entry before it is refused.
nlohmann::json fill(const std::string& trade_id, std::int64_t hour) {
  return nlohmann::json{{"quantity", "2"},     {"price", "100"},    {"fee", "0"},
                        {"side", "buy"},       {"trade_id", trade_id}, {"order_id", "o1"},
                        {"entry_id", "L"},     {"timestamp", kDay0 + hour * kHourMs + 1}};
}

// All commands go to one session, so the order of the steps matters: the bar of hour 10 emits the
// entry "L" that the fills below belong to.
TEST(EngineSession, ServesCommandsInOrder) {
  const nlohmann::json instance = base_configuration();
  // Journal entries whose kind is unknown, not text or missing do not stop the start-up, and the
  // first snapshot shows that they change nothing.
  Worker worker(instance, {{{"kind", "note"}}, {{"kind", 5}}, nlohmann::json::object()});
  ASSERT_TRUE(worker.started) << worker.started.error().to_string();
  EXPECT_EQ(worker.snapshot(),
            R"({"closed_trades":0,"equity":"1000","position_avg_price":null,"position_quantity":"0"})");
  EXPECT_EQ(worker.bar(hour_candle(10, 100, 101)),
            R"([{"body":{"direction":"long","kind":"entry","limit":"61250.5","quantity":"2"},"duru_id":"L",)"
            R"("intent_id":"1704103200000:1","timestamp":1704103200000}])");
  // After hour 10 the next bar must be hour 11. The refused bar does not move the session on,
  // since hour 11 is still accepted further down.
  EXPECT_EQ(worker.bar(hour_candle(12, 100, 101)), "live missing chart bar: historical catchup is not supported");

  // The snapshot after this refused fill equals the first one, so a fill that fails leaves no
  // partial change behind.
  nlohmann::json untimed = fill("t1", 10);
  untimed.erase("timestamp");
  EXPECT_EQ(worker.apply(untimed), "fill timestamp missing");
  EXPECT_EQ(worker.snapshot(),
            R"({"closed_trades":0,"equity":"1000","position_avg_price":null,"position_quantity":"0"})");

  // As text, inventory_quantity takes the place of quantity: the position grows by 0.5, not 0.4.
  // Bought at 100 and valued at 101, it adds 0.5 to the equity of 1000.
  nlohmann::json inventory = fill("t1", 10);
  inventory["quantity"] = "0.4";
  inventory["inventory_quantity"] = "0.5";
  EXPECT_EQ(worker.apply(inventory), "ok");
  EXPECT_EQ(worker.snapshot(),
            R"({"closed_trades":0,"equity":"1000.5","position_avg_price":"100","position_quantity":"0.5"})");
  // Here quantity is used, so the position becomes 0.5 + 0.4 = 0.9 and the equity 1000.9. The new
  // trade id marks it as a separate fill.
  nlohmann::json counted = fill("t2", 10);
  counted["quantity"] = "0.4";
  counted["inventory_quantity"] = 0.5;  // not text: the quantity counts
  EXPECT_EQ(worker.apply(counted), "ok");
  EXPECT_EQ(worker.snapshot(),
            R"({"closed_trades":0,"equity":"1000.9","position_avg_price":"100","position_quantity":"0.9"})");

  EXPECT_EQ(worker.status(ask_session_cancel(*worker.sender, "L", 10s, "late")), "ok");
  // The entry id is required for both kinds of cancellation, that of a close and the default one.
  EXPECT_EQ(worker.status(ask_session_cancel(*worker.sender, "", 10s, "late", CancelledOrder::Close)),
            "live cancellation requires a Duru entry ID");
  EXPECT_EQ(worker.status(ask_session_cancel(*worker.sender, "", 10s, "late")),
            "live cancellation requires a Duru entry ID");
  // Inactive bars share the clock of the normal ones: hour 9 lies before the bar of hour 10
  // already served and is refused, while hour 11 follows it.
  EXPECT_EQ(worker.status(ask_session_inactive_bar(*worker.sender, hour_candle(9, 100, 100), 30s, "late")),
            "live inactive bars must be strictly increasing");
  EXPECT_EQ(worker.status(ask_session_inactive_bar(*worker.sender, hour_candle(11, 100, 100), 30s, "late")), "ok");

  send_stop_command(*worker.sender);
  worker.thread.join();  // Stop ends the thread while the test still holds a sender
  EXPECT_EQ(worker.snapshot(), "sending on a closed channel");
  send_stop_command(*worker.sender);  // to an ended session: ignored
}

TEST(EngineSession, TheLastSenderDroppedEndsTheThread) {
  Worker worker(base_configuration(), {});
  ASSERT_TRUE(worker.started);
  // The copy has to be made before the reset; otherwise the channel would lose its last sender
  // there and the session would end too early.
  EngineCommandSender clone = *worker.sender;
  worker.sender.reset();
  EXPECT_TRUE(ask_session_snapshot(clone, 10s, "late"));  // the clone still reaches the session
  { auto gone = std::move(clone); }
  // If the thread did not end, this join would block, so a failure here shows as a test that
  // hangs.
  worker.thread.join();  // no Stop was sent
}

// Errors in the journal and in the instance's own settings both come back through the start-up
// result, before any command is served.
TEST(EngineSession, StartUpFailures) {
  const nlohmann::json bar = candle_to_json(hour_candle(10, 100, 101));
  nlohmann::json fractional = bar;
  // The value is a whole number but is stored as floating point, so it is the JSON type that is
  // refused, not the size.
  fractional["timestamp"] = 1.7e12;
  nlohmann::json no_close = bar;
  no_close.erase("close");
  nlohmann::json timeframe_month = base_configuration();
  timeframe_month["timeframe"] = "1M";
  nlohmann::json no_timeframe = base_configuration();
  no_timeframe.erase("timeframe");
  nlohmann::json bad_properties = base_configuration();
  // The key stays present with a null value, which is refused because it is not an object.
  bad_properties["strategy_properties"] = nullptr;
  // In the case of two bars, hour 9 follows hour 10 and is out of order. The lone fill fails
  // because no bar before it emitted an entry. The "ok" case shows that cancellations with a
  // non-empty entry id replay without any fill before them.
  const struct {
    nlohmann::json instance;
    std::vector<nlohmann::json> journal;
    std::string expected;
  } cases[] = {
      {base_configuration(), {{{"kind", "cancel"}}}, "entry_id is required"},
      {base_configuration(), {{{"kind", "cancel_close"}, {"entry_id", ""}}}, "entry_id is required"},
      {base_configuration(), {{{"kind", "bar"}, {"bar", fractional}}}, "invalid candle timestamp"},
      {base_configuration(), {{{"kind", "bar"}, {"bar", no_close}}}, "invalid persisted candle close"},
      {base_configuration(), {{{"kind", "bar"}, {"bar", bar}}, {{"kind", "bar"}, {"bar", candle_to_json(hour_candle(9, 1, 1))}}},
       "live out-of-order/historical catchup bar rejected"},
      {base_configuration(), {{{"kind", "fill"}, {"fill", fill("t1", 10)}}}, "live entry fill has no emitted entry intent"},
      {base_configuration(),
       {{{"kind", "inactive_bar"}, {"bar", bar}},
        {{"kind", "cancel"}, {"entry_id", "L"}},
        {{"kind", "cancel_close"}, {"entry_id", "L"}}},
       "ok"},
      {timeframe_month, {}, "unsupported fixed timeframe: 1M"},
      {no_timeframe, {}, "timeframe is required"},
      {bad_properties, {}, "strategy properties must be an object"},
  };
  for (const auto& c : cases) {
    Worker worker(c.instance, c.journal);
    EXPECT_EQ(worker.started ? "ok" : worker.started.error().to_string(), c.expected) << c.journal.size();
    // The "ok" case must not join here: its session is still running and has not been told to
    // stop, so the join would not return.
    if (!worker.started) {
      worker.thread.join();  // a failed start-up ends the thread
      EXPECT_EQ(worker.snapshot(), "sending on a closed channel");
    }
  }
}

// One session is driven by commands and another is started from a journal of the same events in
// the same order. The order matters, as the fill needs the entry emitted by the bar before it.
TEST(EngineSession, ReplayedJournalRebuildsTheSameState) {
  const Candle up = hour_candle(10, 100, 101);
  Worker live(base_configuration(), {});
  ASSERT_TRUE(live.started);
  ASSERT_NE(live.bar(up), "[]");
  ASSERT_EQ(live.apply(fill("t1", 10)), "ok");
  ASSERT_EQ(live.bar(hour_candle(11, 101, 103)), "[]");

  Worker rebuilt(base_configuration(), {{{"kind", "bar"}, {"bar", candle_to_json(up)}},
                                        {{"kind", "fill"}, {"fill", fill("t1", 10)}},
                                        {{"kind", "bar"}, {"bar", candle_to_json(hour_candle(11, 101, 103))}}});
  ASSERT_TRUE(rebuilt.started) << rebuilt.started.error().to_string();
  EXPECT_EQ(rebuilt.snapshot(), live.snapshot());
  // The snapshot shows just four figures. Feeding both sessions one more bar also compares what
  // they emit next, which depends on state the snapshot does not show.
  EXPECT_EQ(rebuilt.bar(hour_candle(12, 103, 104)), live.bar(hour_candle(12, 103, 104)));
}

TEST(EngineSession, DetachedThreadCarriesItsNameAndIsCountedUntilItEnds) {
  auto [commands, receiver] = make_channel<EngineCommand>();
  auto [reply, answer] = make_one_shot<Status>();
  const nlohmann::json instance = base_configuration();
  SessionThreads threads;
  ASSERT_TRUE(start_engine_session_thread(
      EngineSessionSetup{std::move(receiver), binding_of(instance), flat_hours(10), {}, instance, std::move(reply)},
      threads));
  // The result has two levels: the outer one fails when no answer comes in time, the inner one is
  // the session's own start-up status. Waiting here also makes sure that the thread is up before
  // its name is looked for.
  Result<Status> started = answer.wait_for(60s, "Duru warmup timed out");
  ASSERT_TRUE(started && *started);
  bool named = false;
  // On Linux this directory has one entry for each thread of the process, and comm holds the
  // thread's name.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    // Linux keeps at most 15 characters of a thread name, and this text is exactly 15 long, so a
    // longer name would appear cut off like this.
    named = named || name == "duru-live-sessi";
  }
  EXPECT_TRUE(named);
  EXPECT_EQ(threads.running(), 1u);
  // The session is alive because commands still holds a sender, so this short wait has to run out
  // and report failure.
  EXPECT_FALSE(threads.wait_until_none(50ms));
  send_stop_command(commands);
  EXPECT_TRUE(threads.wait_until_none(60s));
  EXPECT_EQ(threads.running(), 0u);
}

// Shut-down: every registered session is told to stop and its thread ends, though the shut-down keeps no
// sender; the registry is left empty.
TEST(RuntimeRegistry, ShutDownStopsEverySessionAndEmptiesTheRegistry) {
  RuntimeRegistry registry;
  SessionThreads threads;
  const nlohmann::json instance = base_configuration();
  // Second senders held here: only Stop, not the last sender going away, can end these sessions.
  std::vector<EngineCommandSender> kept;
  for (const char* id : {"i1", "i2"}) {
    auto [commands, receiver] = make_channel<EngineCommand>();
    auto [reply, answer] = make_one_shot<Status>();
    ASSERT_TRUE(start_engine_session_thread(
        EngineSessionSetup{std::move(receiver), binding_of(instance), flat_hours(10), {}, instance, std::move(reply)},
        threads));
    Result<Status> started = answer.wait_for(60s, "Duru warmup timed out");
    ASSERT_TRUE(started && *started);
    // The sender is copied into the registry and again into kept, as commands itself goes away at
    // the end of this round.
    ASSERT_TRUE(registry.insert(id, commands));
    kept.push_back(commands);
  }
  EXPECT_EQ(threads.running(), 2u);
  ASSERT_TRUE(stop_engine_sessions(registry));
  EXPECT_TRUE(threads.wait_until_none(60s));
  // An unknown id is not an error: the lookup succeeds and holds no sender, hence the dereference
  // before the test.
  EXPECT_FALSE(*find_engine_sender(registry, "i1"));
  EXPECT_FALSE(*find_engine_sender(registry, "i2"));
  EXPECT_TRUE(stop_engine_sessions(registry));  // nothing left to stop
}

// No session runs here. The test holds the receiving end itself and can look at what arrives.
TEST(RuntimeRegistry, FindsClonesAndTakesSenders) {
  RuntimeRegistry registry;
  auto [sender, receiver] = make_channel<EngineCommand>();
  EXPECT_FALSE(*find_engine_sender(registry, "i1"));
  ASSERT_TRUE(registry.insert("i1", sender));
  auto found = find_engine_sender(registry, "i1");
  ASSERT_TRUE(found && *found);
  // The sender that was found is a second one for the same channel, so the message must come out
  // of the receiver made above.
  send_stop_command(**found);
  auto message = receiver.receive();
  ASSERT_TRUE(message);
  EXPECT_TRUE(std::holds_alternative<StopCommand>(*message));
  // Taking the senders hands them to the caller and leaves the registry empty, as the lookup at
  // the end confirms.
  auto taken = registry.take_all();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->size(), 1u);
  EXPECT_FALSE(*find_engine_sender(registry, "i1"));
}

}  // namespace
}  // namespace duru::trader::testing
