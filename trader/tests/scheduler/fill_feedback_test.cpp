// Fill feedback's delivery: fills in time then trade-id order, dead entries as cancellations, each journaled
// before the session gets it and marked delivered only after it accepted, against a scripted session thread.
#include "scheduler/fill_feedback.hpp"

#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/canonical_json.hpp"
#include "ledger/ledger.hpp"
#include "ledger/record_index.hpp"
#include "ledger/records.hpp"
#include "ledger/test_ledger.hpp"
#include "scripted_session.hpp"

namespace duru::trader::testing {
namespace {

using nlohmann::json;

json fill(const char* trade_id, json timestamp) {
  json f = {{"trade_id", trade_id}, {"quantity", "1"}, {"price", "100"}, {"fee", "0.04"}, {"side", "buy"},
            {"action", "open"}, {"order_id", "x"}, {"entry_id", "L"}};
  if (!timestamp.is_null()) f["timestamp"] = timestamp;
  return f;
}

json dead_entry(const char* operation_id, json entry_id) {
  json order = {{"operation_id", operation_id}, {"action", "open"}, {"status", "rejected"}};
  if (!entry_id.is_null()) order["entry_id"] = entry_id;
  return order;
}

class FillDelivery : public ::testing::Test {
 protected:
  void SetUp() override {
    ledger_ = open_test_ledger(scratch_dir("fill-delivery"));
    ASSERT_NE(ledger_, nullptr);
  }
  std::string deliver(CollectedFeedback collected) {
    const Status status = deliver_collected_feedback(*ledger_, registry_, instance_, std::move(collected));
    return status ? "ok" : status.error().to_string();
  }
  void attach(const ScriptedSession& session) { ASSERT_TRUE(registry_.insert("i1", session.sender())); }
  // The journal's events in order.
  std::vector<json> journal() {
    const Result<std::vector<json>> entries = list_records(*ledger_, "runtime_journal");
    std::vector<json> events;
    for (const json& entry : *entries) events.push_back(entry.at("event"));
    return events;
  }
  json stored() {
    const auto value = get_record(*ledger_, "instances", "i1");
    return value && *value ? **value : json(nullptr);
  }
  // The keys marked delivered, in the order of their marks' ids.
  json delivered(const char* kind) {
    const char* key = std::string_view(kind) == "delivered_fills" ? "trade_id" : "operation_id";
    json keys = json::array();
    const auto marks = list_records(*ledger_, kind);
    EXPECT_TRUE(marks.ok());
    if (!marks) return keys;
    for (const json& mark : *marks) keys.push_back(mark.at(key));
    return keys;
  }

  std::shared_ptr<Ledger> ledger_;
  RuntimeRegistry registry_;
  json instance_ = {{"id", "i1"}, {"journal_seq", 0}};
};

TEST_F(FillDelivery, FillsGoInTimeThenTradeIdOrderAndOnlyOnce) {
  ScriptedSession session;
  attach(session);
  const CollectedFeedback collected{{fill("b", 2000), fill("z", 1000), fill("a", 2000), fill("c", nullptr),
                                     fill("d", "3000")},
                                    {}};
  ASSERT_EQ(deliver(collected), "ok");
  // A missing or non-integer timestamp counts as 0.
  const std::vector<std::string> order = {"fill c", "fill d", "fill z", "fill a", "fill b"};
  EXPECT_EQ(session.seen(), order);
  EXPECT_EQ(delivered("delivered_fills"), json({"a", "b", "c", "d", "z"}));
  EXPECT_FALSE(instance_.contains("delivered_fills"));
  EXPECT_EQ(instance_["journal_seq"], 5);
  const std::vector<json> events = journal();
  ASSERT_EQ(events.size(), 5U);
  EXPECT_EQ(events[0], json({{"fill", fill("c", nullptr)}, {"kind", "fill"}}));
  EXPECT_EQ(events[4], json({{"fill", fill("b", 2000)}, {"kind", "fill"}}));
  EXPECT_EQ(stored(), instance_);

  // Delivered once: a listed trade id is skipped even when the fill now reads differently.
  CollectedFeedback again = collected;
  again.fills[0]["price"] = "101";
  ASSERT_EQ(deliver(again), "ok");
  EXPECT_EQ(session.seen(), order);
  EXPECT_EQ(journal().size(), 5U);
}

TEST_F(FillDelivery, ADeadEntryBecomesOneCancellationOfItsEntry) {
  ScriptedSession session;
  attach(session);
  instance_["delivered_cancellations"] = "not a list";  // as a record written before the marks may hold
  ASSERT_EQ(deliver({{fill("t1", 5)}, {dead_entry("o1", "L")}}), "ok");
  EXPECT_EQ(session.seen(), (std::vector<std::string>{"fill t1", "cancel L"}));
  EXPECT_EQ(journal().back(), json({{"entry_id", "L"}, {"kind", "cancel"}}));
  EXPECT_EQ(delivered("delivered_cancellations"), json({"o1"}));
  EXPECT_EQ(stored(), instance_);

  ASSERT_EQ(deliver({{fill("t1", 5)}, {dead_entry("o1", "L")}}), "ok");
  EXPECT_EQ(session.seen().size(), 2U);
  EXPECT_EQ(journal().size(), 2U);

  // A dead entry without its entry id fails every call, after the fills were delivered.
  for (int call = 0; call < 2; ++call) {
    EXPECT_EQ(deliver({{fill("t2", 6)}, {dead_entry("o2", "")}}), "entry_id is required");
  }
  EXPECT_EQ(session.seen(), (std::vector<std::string>{"fill t1", "cancel L", "fill t2"}));
  EXPECT_EQ(delivered("delivered_fills"), json({"t1", "t2"}));
  EXPECT_EQ(delivered("delivered_cancellations"), json({"o1"}));
}

// What an instance keeps to recognise a repeat does not grow its record: after 10,000 fills (the first hundred
// handed over, the rest seeded as the marks they leave) the record saved at the next hand-overs is no larger
// than after the first hundred, and none of the 10,000 is handed over twice.
TEST_F(FillDelivery, TheRecordKeepsItsSizeWhateverTheFillsDelivered) {
  ScriptedSession session;
  attach(session);
  const auto fills = [](int from, int to) {
    CollectedFeedback collected;
    for (int i = from; i < to; ++i) collected.fills.push_back(fill(("t" + std::to_string(i)).c_str(), i));
    return collected;
  };
  ASSERT_EQ(deliver(fills(0, 100)), "ok");
  const json after_100 = stored();
  const Status seeded = ledger_->locked([](SqliteConnection& db) -> Status {
    DURU_TRY(db.exec("BEGIN"));
    for (int i = 100; i < 10'000; ++i) {
      const json trade_id = "t" + std::to_string(i);
      DURU_TRY_ASSIGN(Statement insert, db.prepare("INSERT INTO records VALUES(?1,?2,?3)"));
      DURU_TRY(insert.bind_text(1, "delivered_fills"));
      DURU_TRY(insert.bind_text(2, "i1:" + canonical_json(trade_id)));
      DURU_TRY(insert.bind_text(3, canonical_json(json{{"instance_id", "i1"}, {"trade_id", trade_id}})));
      DURU_TRY(insert.run());
    }
    return db.exec("COMMIT");
  });
  ASSERT_TRUE(seeded) << seeded.error().to_string();

  ASSERT_EQ(deliver(fills(10'000, 10'100)), "ok");
  json after_10000 = stored();
  EXPECT_LE(canonical_json(after_10000).size(), canonical_json(after_100).size());
  EXPECT_EQ(after_10000["journal_seq"], 200);
  after_10000["journal_seq"] = 100;
  EXPECT_EQ(after_10000, after_100);

  ASSERT_EQ(deliver(fills(0, 10'100)), "ok");
  EXPECT_EQ(session.seen().size(), 200U);
  EXPECT_EQ(journal().size(), 200U);
}

// A record written while the delivered keys were kept in it: those keys still count, and the lists never grow.
TEST_F(FillDelivery, KeysListedInAnOlderRecordStillCountAsDelivered) {
  ScriptedSession session;
  attach(session);
  instance_["delivered_fills"] = json({"t1"});
  instance_["delivered_cancellations"] = json({"o1"});
  ASSERT_EQ(deliver({{fill("t1", 1), fill("t2", 2)}, {dead_entry("o1", "L"), dead_entry("o2", "M")}}), "ok");
  EXPECT_EQ(session.seen(), (std::vector<std::string>{"fill t2", "cancel M"}));
  EXPECT_EQ(stored()["delivered_fills"], json({"t1"}));
  EXPECT_EQ(stored()["delivered_cancellations"], json({"o1"}));
  EXPECT_EQ(delivered("delivered_fills"), json({"t2"}));
  EXPECT_EQ(delivered("delivered_cancellations"), json({"o2"}));
}

TEST_F(FillDelivery, WithoutASessionNothingIsJournaledOrMarked) {
  const json before = instance_;
  ASSERT_EQ(deliver({{fill("t1", 5)}, {dead_entry("o1", "L")}}), "ok");
  EXPECT_EQ(instance_, before);
  EXPECT_TRUE(journal().empty());
  EXPECT_EQ(stored(), nullptr);
  EXPECT_EQ(delivered("delivered_fills"), json::array());

  json anonymous = {{"journal_seq", 0}};
  EXPECT_EQ(deliver_collected_feedback(*ledger_, registry_, anonymous, {}).error().to_string(), "id is required");
}

TEST_F(FillDelivery, ARefusedFillStaysJournaledButUndelivered) {
  ScriptedSession session({"t2"});
  attach(session);
  const CollectedFeedback collected{{fill("t1", 1), fill("t2", 2), fill("t3", 3)}, {dead_entry("o1", "L")}};
  EXPECT_EQ(deliver(collected), "live conflicting duplicate trade_id t2");
  EXPECT_EQ(session.seen(), (std::vector<std::string>{"fill t1", "fill t2"}));
  EXPECT_EQ(journal().size(), 2U);
  EXPECT_EQ(delivered("delivered_fills"), json({"t1"}));
  EXPECT_EQ(stored()["journal_seq"], 2);  // the refused fill's entry is written and counted
  EXPECT_EQ(stored(), instance_);

  // The next call offers it again, and journals it again.
  EXPECT_EQ(deliver(collected), "live conflicting duplicate trade_id t2");
  EXPECT_EQ(journal().size(), 3U);
  EXPECT_EQ(journal()[2], journal()[1]);
}

TEST_F(FillDelivery, AnEndedSessionRefusesTheHandOver) {
  {
    ScriptedSession session;
    attach(session);
  }  // the thread has ended: the registry's sender now sends on a closed channel
  EXPECT_EQ(deliver({{fill("t1", 1)}, {}}), "sending on a closed channel");
  EXPECT_EQ(deliver({{}, {dead_entry("o1", "L")}}), "sending on a closed channel");
  EXPECT_EQ(journal().size(), 2U);
  EXPECT_EQ(delivered("delivered_fills"), json::array());
  EXPECT_EQ(delivered("delivered_cancellations"), json::array());
}

// A settled order or protection whose feedback was all handed over is marked and leaves the instance's
// unfinished list; one not settled, or whose hand-over failed or had no session, stays on it.
TEST_F(FillDelivery, SettledRecordsLeaveTheUnfinishedListOnceDelivered) {
  const auto store = [this](const char* kind, const char* id, json record) {
    record["operation_id"] = id;
    record["instance_id"] = "i1";
    ASSERT_TRUE(put_record(*ledger_, kind, id, record));
  };
  store("orders", "filled", {{"status", "filled"}, {"reconciliation_complete", true}});
  store("orders", "incomplete", {{"status", "filled"}, {"reconciliation_complete", false}});
  store("orders", "open", {{"status", "accepted"}});
  store("orders", "dead", {{"status", "rejected"}, {"reconciliation_complete", true}, {"action", "open"}});
  store("protections", "done", {{"status", "cancelled"}, {"reconciliation_complete", true}});
  store("protections", "active", {{"status", "active"}});
  ASSERT_TRUE(put_record(*ledger_, "orders", "other", {{"instance_id", "i2"}, {"status", "accepted"}}));
  const auto unfinished = [this](const char* kind) {
    json ids = json::array();
    const auto listed = list_unfinished_instance_records(*ledger_, kind, "i1");
    EXPECT_TRUE(listed.ok());
    if (listed) {
      for (const json& record : *listed) ids.push_back(record.at("operation_id"));
    }
    return ids;
  };
  const auto collected = [](std::vector<json> fills, std::vector<json> dead) {
    CollectedFeedback feedback{std::move(fills), std::move(dead)};
    feedback.finished_orders = {"filled", "incomplete", "open", "dead", "gone"};
    feedback.finished_protections = {"done", "active"};
    return feedback;
  };
  const json all_orders = {"dead", "filled", "incomplete", "open"};
  const json all_protections = {"active", "done"};

  ASSERT_EQ(deliver(collected({fill("t1", 1)}, {})), "ok");  // no session: nothing was handed over
  EXPECT_EQ(unfinished("orders"), all_orders);
  {
    ScriptedSession refusing({"t1"});
    attach(refusing);
    EXPECT_EQ(deliver(collected({fill("t1", 1)}, {dead_entry("dead", "L")})), "live conflicting duplicate trade_id t1");
    EXPECT_EQ(unfinished("orders"), all_orders);
    EXPECT_EQ(unfinished("protections"), all_protections);
    ASSERT_TRUE(registry_.remove("i1"));
  }
  ScriptedSession session;
  attach(session);
  ASSERT_EQ(deliver(collected({fill("t1", 1)}, {dead_entry("dead", "L")})), "ok");
  EXPECT_EQ(unfinished("orders"), json({"incomplete", "open"}));
  EXPECT_EQ(unfinished("protections"), json({"active"}));
  EXPECT_EQ((*get_record(*ledger_, "orders", "filled"))->at("feedback_delivered"), true);
  EXPECT_EQ(list_unfinished_instance_records(*ledger_, "fills", "i1").error().to_string(),
            "no unfinished records of kind fills");
}

}  // namespace
}  // namespace duru::trader::testing
