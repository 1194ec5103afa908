// The runtime journal's entries and sequence, its insert-once rule, and the intent JSON form.
#include "scheduler/runtime_journal.hpp"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/canonical_json.hpp"
#include "ledger/test_ledger.hpp"
#include "ledger/records.hpp"
#include "scheduler/intent_json.hpp"

namespace duru::trader::testing {
namespace {

// Pins how the runtime journal numbers and stores its entries, and how live intents look as JSON.
// An append takes the caller's instance record, uses the number after its journal_seq, and stores
// the entry together with the updated record; the caller's copy moves on only if that succeeds.
// The tests then break this on purpose, with stale copies, injected faults and entries stored
// directly, and reopen the ledger or read it back to see what was kept. The last test is separate
// and compares the text of each intent kind.
const nlohmann::json kEvent = {{"kind", "cancel"}, {"entry_id", "L"}};

TEST(RuntimeJournal, EntriesFollowTheRecordsSequence) {
  auto ledger = open_test_ledger(scratch_dir("journal-sequence"));
  ASSERT_TRUE(ledger);
  nlohmann::json instance = {{"id", "a1"}, {"journal_seq", 0}};
  // The append changes the record passed in as well as storing it, so the same object can be used
  // for the next append without reading it again.
  ASSERT_TRUE(append_runtime_journal(*ledger, instance, kEvent));
  EXPECT_EQ(instance["journal_seq"], 1);
  // get_record answers in two layers: the outer says whether the read worked, the inner whether
  // there is such a record. Both are tested before the value is used.
  auto first = get_record(*ledger, "runtime_journal", "a1:00000000000000000001");
  ASSERT_TRUE(first && *first);
  EXPECT_EQ(canonical_json(**first), R"({"event":{"entry_id":"L","kind":"cancel"},"instance_id":"a1","seq":1})");
  auto stored = get_record(*ledger, "instances", "a1");
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((**stored)["journal_seq"], 1);

  // The next number comes from the record, not from the entries present, so the jump from 1 to 10
  // leaves a gap and is accepted.
  instance["journal_seq"] = 9;
  ASSERT_TRUE(append_runtime_journal(*ledger, instance, {{"kind", "note"}}));
  EXPECT_EQ(instance["journal_seq"], 10);
  auto listed = list_records(*ledger, "runtime_journal");
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[1]["seq"], 10);
  EXPECT_TRUE(get_record(*ledger, "runtime_journal", "a1:00000000000000000010")->has_value());

  // A "journal_seq" that is not a count starts the instance at 1.
  nlohmann::json unnumbered = {{"id", "b2"}, {"journal_seq", "7"}};
  ASSERT_TRUE(append_runtime_journal(*ledger, unnumbered, kEvent));
  EXPECT_EQ(unnumbered["journal_seq"], 1);

  nlohmann::json anonymous = {{"journal_seq", 0}};
  // Without an id no entry can be named, so the append fails and the sequence stays at 0.
  EXPECT_EQ(append_runtime_journal(*ledger, anonymous, kEvent).error().to_string(), "id is required");
  EXPECT_EQ(anonymous["journal_seq"], 0);
}

TEST(RuntimeJournal, AnEntryIsNeverRewritten) {
  auto ledger = open_test_ledger(scratch_dir("journal-once"));
  ASSERT_TRUE(ledger);
  nlohmann::json instance = {{"id", "a1"}, {"journal_seq", 0}, {"name", "first"}};
  ASSERT_TRUE(append_runtime_journal(*ledger, instance, kEvent));

  // A stale copy of the record would write its next entry over the one already stored.
  nlohmann::json stale = {{"id", "a1"}, {"journal_seq", 0}, {"name", "stale"}};
  const Status refused = append_runtime_journal(*ledger, stale, {{"kind", "bar"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), "runtime journal entry already exists");
  // A refused append leaves the caller's copy as it was, so its number still shows what that copy
  // knew.
  EXPECT_EQ(stale["journal_seq"], 0);
  auto entry = get_record(*ledger, "runtime_journal", "a1:00000000000000000001");
  EXPECT_EQ((**entry)["event"], kEvent);
  auto stored = get_record(*ledger, "instances", "a1");
  // An append stores the whole instance record, name included. The refusal therefore has to hold
  // back the record too, or the stale name would replace "first".
  EXPECT_EQ((**stored)["name"], "first");
  EXPECT_EQ((**stored)["journal_seq"], 1);
}

// The entry and the record's "journal_seq" are one write: a failure or the program's end between them leaves
// neither, and the journal goes on from the stored record.
TEST(RuntimeJournal, TheEntryAndTheSequenceAreStoredTogether) {
  const std::string dir = scratch_dir("journal-together");
  auto ledger = open_test_ledger(dir);
  ASSERT_TRUE(ledger);
  nlohmann::json instance = {{"id", "a1"}, {"journal_seq", 0}};
  ASSERT_TRUE(append_runtime_journal(*ledger, instance, kEvent));

  // The hook is called at named points inside the ledger; an error returned at
  // "records.after-main" makes the append fail partway.
  ledger->set_fault_hook([](std::string_view at) -> Status {
    if (at == "records.after-main") return EngineError("disk I/O error");
    return {};
  });
  const Status failed = append_runtime_journal(*ledger, instance, {{"kind", "bar"}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().to_string(), "disk I/O error");
  // The first append brought the copy to 1, and the failed one must not move it to 2.
  EXPECT_EQ(instance["journal_seq"], 1);
  EXPECT_FALSE(get_record(*ledger, "runtime_journal", "a1:00000000000000000002")->has_value());

  // The program ends between the two writes.
  ledger->set_fault_hook([](std::string_view at) -> Status {
    if (at == "records.after-main") throw std::runtime_error("killed");
    return {};
  });
  // The hook throws, yet the append comes back as a failed status; an exception that escaped would
  // fail the test here.
  EXPECT_FALSE(append_runtime_journal(*ledger, instance, {{"kind", "bar"}}));
  // The old ledger is closed first, because a plain assignment would open the second one while the
  // first was still open. The hook goes with the old object, which lets the append below succeed.
  ledger.reset();
  ledger = open_test_ledger(dir);
  ASSERT_TRUE(ledger);
  EXPECT_FALSE(get_record(*ledger, "runtime_journal", "a1:00000000000000000002")->has_value());
  nlohmann::json reloaded = **get_record(*ledger, "instances", "a1");
  EXPECT_EQ(reloaded["journal_seq"], 1);
  // Number 2 is free again because neither failed attempt left an entry, so the append from the
  // reloaded record takes it.
  ASSERT_TRUE(append_runtime_journal(*ledger, reloaded, {{"kind", "bar"}}));
  EXPECT_EQ(reloaded["journal_seq"], 2);
  EXPECT_EQ((**get_record(*ledger, "instances", "a1"))["journal_seq"], 2);
}

// A ledger written when the two were separate writes may hold an entry past "journal_seq"; the instance's
// journal follows it, and it stays as it was.
TEST(RuntimeJournal, AStoredEntryPastTheSequenceIsFollowed) {
  auto ledger = open_test_ledger(scratch_dir("journal-follow"));
  ASSERT_TRUE(ledger);
  nlohmann::json instance = {{"id", "a1"}, {"journal_seq", 1}};
  const nlohmann::json orphan = {{"event", {{"kind", "bar"}}}, {"instance_id", "a1"}, {"seq", 2}};
  ASSERT_TRUE(put_record(*ledger, "runtime_journal", runtime_journal_id("a1", 1),
                         {{"event", kEvent}, {"instance_id", "a1"}, {"seq", 1}}));
  ASSERT_TRUE(put_record(*ledger, "runtime_journal", runtime_journal_id("a1", 2), orphan));
  // "a10" begins with "a1", so a lookup that matched the bare id as a prefix would pick up this
  // entry and report 7 as the last number.
  ASSERT_TRUE(put_record(*ledger, "runtime_journal", runtime_journal_id("a10", 7),
                         {{"event", kEvent}, {"instance_id", "a10"}, {"seq", 7}}));
  // The record says 1, so the append aims at entry 2, which the orphan already holds.
  EXPECT_EQ(append_runtime_journal(*ledger, instance, kEvent).error().to_string(),
            "runtime journal entry already exists");

  const Result<StoredJournal> journal = load_runtime_journal(*ledger, "a1");
  ASSERT_TRUE(journal);
  EXPECT_EQ(journal->last_seq, 2u);
  // Loading gives the bare events in sequence order, without the instance id and number stored
  // around them.
  EXPECT_EQ(journal->events, (std::vector<nlohmann::json>{kEvent, {{"kind", "bar"}}}));

  // Following raises the caller's journal_seq from 1 to 2, the last stored entry, so that the next
  // append takes 3 instead of colliding with the orphan.
  ASSERT_TRUE(follow_stored_journal(*ledger, instance));
  EXPECT_EQ(instance["journal_seq"], 2);
  ASSERT_TRUE(append_runtime_journal(*ledger, instance, {{"kind", "note"}}));
  EXPECT_EQ(instance["journal_seq"], 3);
  EXPECT_EQ(**get_record(*ledger, "runtime_journal", runtime_journal_id("a1", 2)), orphan);
  // A record already further on is left as it is.
  instance["journal_seq"] = 9;
  ASSERT_TRUE(follow_stored_journal(*ledger, instance));
  EXPECT_EQ(instance["journal_seq"], 9);
}

TEST(IntentJson, EveryKind) {
  // Numbers become decimal strings without an exponent, so 1e21 is written as a 1 with 21 zeros,
  // and an absent price or entry id becomes null rather than being left out. The bracket's first
  // value is its stop and its second its limit: {95.25, none} prints a null limit and a stop of
  // 95.25.
  const struct {
    LiveIntentBody body;
    std::string expected;
  } cases[] = {
      {LiveEntryIntent{TradeDirection::Long, 2, 61250.5},
       R"({"direction":"long","kind":"entry","limit":"61250.5","quantity":"2"})"},
      {LiveEntryIntent{TradeDirection::Short, 0.001, std::nullopt},
       R"({"direction":"short","kind":"entry","limit":null,"quantity":"0.001"})"},
      {LiveEntryIntent{TradeDirection::Long, 1e21, std::nullopt},
       R"({"direction":"long","kind":"entry","limit":null,"quantity":"1000000000000000000000"})"},
      {LiveCloseIntent{std::string("L")}, R"({"entry_id":"L","kind":"close"})"},
      {LiveCloseIntent{}, R"({"entry_id":null,"kind":"close"})"},
      {LiveBracketIntent{95.25, std::nullopt, "L"}, R"({"entry_id":"L","kind":"bracket","limit":null,"stop":"95.25"})"},
      {LiveCancelIntent{}, R"({"kind":"cancel"})"},
      {LiveCancelAllIntent{}, R"({"kind":"cancel_all"})"},
  };
  // Every kind gets the same envelope around its body, so the table lists only the bodies. The
  // canonical form puts the keys in alphabetical order, which is why "body" comes first.
  for (const auto& c : cases) {
    const LiveIntent intent{"1704103200000:3", "X", 1704103200000, c.body};
    EXPECT_EQ(canonical_json(intent_to_json(intent)),
              R"({"body":)" + c.expected + R"(,"duru_id":"X","intent_id":"1704103200000:3","timestamp":1704103200000})");
  }
  EXPECT_EQ(intent_record_id("act", "1704103200000:3"), "act:1704103200000:3");
  // A new intent record starts as "prepared" and holds the intent unchanged beside its instance's
  // id.
  EXPECT_EQ(canonical_json(intent_record("i1", {{"intent_id", "x"}})),
            R"({"instance_id":"i1","intent":{"intent_id":"x"},"status":"prepared"})");
}

}  // namespace
}  // namespace duru::trader::testing
