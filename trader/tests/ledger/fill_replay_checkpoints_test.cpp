// The fill replays over a ledger carry on from where the last call left off: the same answers as a replay of
// every stored fill after each new one, and the old fills not read again.
#include "ledger/fill_replay_checkpoints.hpp"

#include <nlohmann/json.hpp>

#include "ledger/fill_ledger_check.hpp"
#include "ledger/instance_ledger_summary.hpp"
#include "ledger/records.hpp"
#include "ledger/test_ledger.hpp"

namespace duru::trader::testing {
namespace {

using nlohmann::json;

constexpr std::int64_t kDay = 20'000;

std::int64_t at(std::int64_t day_offset, std::int64_t ms) { return (kDay + day_offset) * kMillisPerDay + ms; }

json fill(json owner, const char* asset_type, const char* symbol, const char* side, const char* action,
          const char* quantity, const char* price, json time, const char* trade) {
  json record = {{"instance_id", std::move(owner)}, {"account_id", "a"},    {"asset_type", asset_type},
                 {"symbol", symbol},                {"side", side},         {"action", action},
                 {"quantity", quantity},            {"price", price},       {"fee", "0.1"},
                 {"timestamp", std::move(time)},    {"trade_id", trade},    {"entry_id", std::string("e-") + trade}};
  if (record["timestamp"].is_null()) record.erase("timestamp");
  return record;
}

std::string outcome(const Result<json>& result) {
  return result ? result->dump() : "error: " + result.error().to_string();
}

std::string outcome(const Result<InstanceFillPosition>& result) {
  return result ? result->quantity.to_string() + " at " + result->avg_price.to_string()
                : "error: " + result.error().to_string();
}

struct CheckKey {
  const char* asset_type;
  const char* symbol;
  std::optional<std::string_view> owner;
};

const Decimal kMark = *parse_decimal_text("100");

// Every call over the ledger against the replay of the full listing, for the owners and days the history
// touches; the number of answers that were not errors.
int expect_full_replay_answers(Ledger& ledger, const std::string& step) {
  const Result<std::vector<json>> listed = list_records(ledger, "fills");
  int ok = 0;
  const std::vector<json> instances = {{{"id", "i"}, {"budget", "1000"}},
                                       {{"id", "j"}, {"budget", "1000"}},
                                       {{"id", "k"}, {"budget", "1000"}},
                                       {{"budget", "1000"}}};
  for (const json& instance : instances) {
    // "Today" going back before the newest day replayed, as well as forward.
    for (const std::int64_t today : {kDay, kDay + 1, kDay - 1, kDay, kDay + 1}) {
      const Result<json> got = summarize_instance_ledger(ledger, instance, kMark, today);
      const std::string want = listed ? outcome(replay_instance_fills(*listed, instance, kMark, today))
                                      : outcome(Result<json>(listed.error()));
      EXPECT_EQ(outcome(got), want) << step << ", instance " << instance.dump() << ", day " << today;
      ok += got ? 1 : 0;
    }
  }
  const std::vector<CheckKey> keys = {{"swap", "S1", "i"},        {"swap", "S1", std::nullopt},
                                      {"swap", "S2", std::nullopt}, {"spot", "S2", std::nullopt},
                                      {"swap", "S2", "j"},        {"swap", "S1", "k"}};
  for (const CheckKey& key : keys) {
    const Result<InstanceFillPosition> got =
        check_instance_fill_ledger(ledger, "a", key.asset_type, key.symbol, key.owner);
    const std::string want = listed ? outcome(replay_owned_fills(*listed, "a", key.asset_type, key.symbol, key.owner))
                                    : outcome(Result<InstanceFillPosition>(listed.error()));
    EXPECT_EQ(outcome(got), want) << step << ", " << key.asset_type << " " << key.symbol << " "
                                  << (key.owner ? *key.owner : "(no owner)");
    ok += got ? 1 : 0;
  }
  return ok;
}

TEST(FillReplayCheckpoints, EveryCallAnswersAsTheReplayOfAllFills) {
  const std::string dir = scratch_dir("fill-replay-checkpoints");
  auto ledger = open_test_ledger(dir);
  ASSERT_NE(ledger, nullptr);
  const json none = nullptr;
  // How a step stores its fill: a new record, put_record over a stored one, or a rewrite of a stored one by
  // another connection (another process writing the ledger file).
  enum How { kInsert, kRewrite, kOutOfBand };
  struct Step {
    const char* what;
    const char* id;
    json fill;
    How how = kInsert;
  };
  const std::vector<Step> steps = {
      {"first entry", "f01", fill("i", "swap", "S1", "buy", "open", "1", "100", at(0, 1000), "t01")},
      {"manual entry", "f02", fill(none, "swap", "S1", "buy", "open", "2", "50", at(0, 1500), "t02")},
      {"second entry", "f03", fill("i", "swap", "S1", "buy", "open", "1", "110", at(0, 2000), "t03")},
      {"close today", "f04", fill("i", "swap", "S1", "sell", "close", "1", "120", at(0, 3000), "t04")},
      {"manual other symbol", "f05", fill(none, "swap", "S2", "buy", "open", "3", "10", at(0, 3000), "t05")},
      {"same time, trade id before the last", "f06",
       fill("i", "swap", "S1", "buy", "open", "1", "90", at(0, 3000), "t03a")},
      {"same time, trade id after the last", "f07",
       fill("i", "swap", "S1", "sell", "close", "1", "95", at(0, 3000), "t09")},
      {"stored late with an earlier time", "f00", fill("i", "swap", "S1", "buy", "open", "1", "80", at(0, 500), "t00")},
      {"close the next day", "f08", fill("i", "swap", "S1", "sell", "close", "1", "130", at(1, 100), "t10")},
      {"manual close the next day", "f09", fill(none, "swap", "S1", "sell", "close", "1", "60", at(1, 200), "t11")},
      {"manual spot sell", "f10", fill(none, "spot", "S2", "sell", "open", "1", "11", at(1, 300), "t12")},
      {"entry", "f11", fill("i", "swap", "S1", "buy", "open", "1", "100", at(1, 400), "t20")},
      {"same time and trade id", "f12", fill("i", "swap", "S1", "buy", "open", "2", "103", at(1, 400), "t20")},
      {"another instance", "f13", fill("k", "swap", "S1", "buy", "open", "1", "100", at(1, 500), "t21")},
      {"a replayed fill rewritten by another connection", "f13",
       fill("k", "swap", "S1", "buy", "open", "3", "100", at(1, 500), "t21"), kOutOfBand},
      {"owner not text", "f14", fill(7, "swap", "S1", "buy", "open", "1", "70", at(1, 600), "t22")},
      {"no timestamp", "f15", fill("i", "swap", "S1", "buy", "open", "1", "99", nullptr, "t23")},
      {"close a day earlier than the newest", "f16",
       fill("i", "swap", "S1", "sell", "close", "1", "101", at(0, 4000), "t24")},
      {"entry of j", "g01", fill("j", "swap", "S2", "buy", "open", "1", "10", at(1, 1000), "u01")},
      {"j closes more than it holds", "g02", fill("j", "swap", "S2", "sell", "close", "2", "12", at(1, 2000), "u02")},
      {"j after its error", "g03", fill("j", "swap", "S2", "buy", "open", "1", "10", at(1, 3000), "u03")},
      {"j after its error, earlier", "g00", fill("j", "swap", "S2", "buy", "open", "1", "10", at(1, 1500), "u00")},
      {"a stored fill rewritten", "f03", fill("i", "swap", "S1", "buy", "open", "2", "110", at(0, 2000), "t03"),
       kRewrite},
      {"manual entry later", "f17", fill(none, "swap", "S1", "buy", "open", "1", "55", at(2, 0), "t30")},
      {"bad price", "f18", fill("i", "swap", "S1", "buy", "open", "1", "abc", at(2, 100), "t31")},
      {"after the bad price", "f19", fill("i", "swap", "S1", "buy", "open", "1", "100", at(2, 200), "t32")},
  };
  int ok = expect_full_replay_answers(*ledger, "empty");
  for (const Step& step : steps) {
    if (step.how == kRewrite) {
      ASSERT_TRUE(put_record(*ledger, "fills", step.id, step.fill).ok());
    } else if (step.how == kOutOfBand) {
      RawDatabase(dir + "/ledger.sqlite3")
          .exec("UPDATE records SET value='" + step.fill.dump() + "' WHERE kind='fills' AND id='" + step.id + "'");
    } else {
      ASSERT_TRUE(*insert_record_once(*ledger, "fills", step.id, step.fill)) << step.id;
    }
    ok += expect_full_replay_answers(*ledger, step.what);
  }
  // The comparison is not between two failures: most answers are figures.
  EXPECT_GT(ok, static_cast<int>(steps.size()) * 15);

  // A stored text that is not JSON fails every call the way the listing fails.
  RawDatabase raw(dir + "/ledger.sqlite3");
  raw.exec("INSERT INTO records VALUES('fills','zz','{not json')");
  EXPECT_EQ(expect_full_replay_answers(*ledger, "unreadable"), 0);
}

TEST(FillReplayCheckpoints, ACallReadsOnlyTheFillsStoredSinceTheLastOne) {
  const std::string dir = scratch_dir("fill-replay-checkpoints");
  auto ledger = open_test_ledger(dir);
  ASSERT_NE(ledger, nullptr);
  const json instance = {{"id", "i"}, {"budget", "1000"}};
  const auto summary = [&](Ledger& on) { return outcome(summarize_instance_ledger(on, instance, kMark, kDay)); };
  const auto check = [&](Ledger& on, std::optional<std::string_view> owner) {
    return outcome(check_instance_fill_ledger(on, "a", "swap", "S1", owner));
  };
  const auto store = [&](const char* id, const json& record) {
    ASSERT_TRUE(*insert_record_once(*ledger, "fills", id, record)) << id;
  };
  store("f1", fill("i", "swap", "S1", "buy", "open", "1", "100", at(0, 1000), "t1"));
  store("f2", fill(nullptr, "swap", "S1", "buy", "open", "1", "100", at(0, 1000), "t2"));
  EXPECT_EQ(check(*ledger, "i"), "1 at 100");
  EXPECT_EQ(check(*ledger, std::nullopt), "1 at 100");
  ASSERT_NE(summary(*ledger).find("\"quantity\":\"1\""), std::string::npos) << summary(*ledger);

  // The fills replayed so far become unreadable behind the records' back (on the ledger's own connection, which
  // no other writer notices); the calls carry on without them.
  ASSERT_TRUE(ledger
                  ->locked([](SqliteConnection& db) {
                    return db.exec("UPDATE records SET value=json_set(value,'$.price','bad') WHERE id IN ('f1','f2')");
                  })
                  .ok());
  store("f3", fill("i", "swap", "S1", "buy", "open", "1", "110", at(0, 2000), "t3"));
  store("f4", fill(nullptr, "swap", "S1", "buy", "open", "1", "110", at(0, 2000), "t4"));
  EXPECT_EQ(check(*ledger, "i"), "2 at 105");
  EXPECT_EQ(check(*ledger, std::nullopt), "2 at 105");
  const std::string carried = summary(*ledger);
  EXPECT_NE(carried.find("\"avg_price\":\"105\""), std::string::npos) << carried;
  // A ledger without checkpoints reads them all and fails.
  auto fresh = open_test_ledger(dir);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(check(*fresh, "i").rfind("error: ", 0), 0U);
  EXPECT_EQ(summary(*fresh).rfind("error: ", 0), 0U);

  // A fill stored late with an earlier time makes the replay start over, and meet them.
  store("f5", fill("i", "swap", "S1", "buy", "open", "1", "90", at(0, 1500), "t5"));
  EXPECT_EQ(check(*ledger, "i"), check(*fresh, "i"));
  EXPECT_EQ(summary(*ledger), summary(*fresh));

  RawDatabase raw(dir + "/ledger.sqlite3");
  // The reads after a row seek the owner's index entries past it, whatever the history holds.
  for (const auto& [query, index] : {std::pair{RecordQuery::FillsByInstanceAfter, "records_fills_by_instance_row"},
                                     std::pair{RecordQuery::FillsByAccountAfter, "records_fills_by_account_row"}}) {
    const std::string plan = raw.query("EXPLAIN QUERY PLAN " + record_query_text(query));
    EXPECT_NE(plan.find(std::string("SEARCH records USING INDEX ") + index + " (<expr>=? AND rowid>?)"),
              std::string::npos)
        << plan;
  }
}

}  // namespace
}  // namespace duru::trader::testing
