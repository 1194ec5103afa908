// The indexed record queries: the same records as a full listing filtered in memory, a ledger written before
// the indexes existed brought up to date in place, and unreadable stored text failing the kind's queries.
#include "ledger/record_index.hpp"

#include <algorithm>
#include <climits>
#include <tuple>

#include <nlohmann/json.hpp>

#include "ledger/record_filters.hpp"
#include "ledger/records.hpp"
#include "ledger/test_ledger.hpp"

namespace duru::trader::testing {
namespace {

using nlohmann::json;

// Records whose members take every shape the filters meet: text, other JSON types, missing, near-miss words.
void store_varied_records(Ledger& ledger) {
  // Nine members meet the eleven statuses below. The lengths share no factor, so the 99 records of
  // a kind pair each member with each status exactly once; twelve statuses would leave some pairs
  // out.
  const std::vector<json> members = {"a1", "a2", 1, nullptr, json::array({"a1"}), json::object({{"a1", 1}}), "A1",
                                     "a1 ", true};
  const std::vector<json> statuses = {"filled",   "rejected", "cancelled", "Filled", "accepted", "active",
                                      "unknown", nullptr,    7,           json::array({"filled"}), "cancelled "};
  int n = 0;
  for (const char* kind : {"orders", "protections", "fills", "paper_positions"}) {
    for (std::size_t i = 0; i < members.size() * statuses.size(); ++i) {
      json record = json::object();
      const json& member = members[i % members.size()];
      const json& status = statuses[i % statuses.size()];
      for (const char* key : {"account_id", "instance_id", "operation_id", "exchange_order_id", "order_id",
                              "take_profit_order_id", "stop_loss_order_id"}) {
        if (!(member.is_null() && i % 2 == 0)) record[key] = member;  // null half the time, missing otherwise
      }
      // A null status is drawn at i = 7, 18, 29 and so on: left out when i divides by 3, as at 18,
      // and stored as null otherwise, as at 7.
      if (!(status.is_null() && i % 3 == 0)) record["status"] = status;
      // Times of every shape too, many of them equal; only a JSON integer of 64 bits counts, the rest is 0.
      const std::vector<json> times = {json(i % 5), json(-3), json(true), json(1.5), json("7"),
                                       json::parse("99999999999999999999"), json(INT64_MIN), json(INT64_MAX)};
      // There are eight times, so an even i draws an even slot: created_at gets i % 5, true, "7"
      // or INT64_MIN, while timestamp gets -3, 1.5, the 20-digit number or INT64_MAX.
      if (i % 9 != 8) record[i % 2 == 0 ? "created_at" : "timestamp"] = times[i % times.size()];
      // The boolean true comes up when (i / 2) % 9 is 8, as at i = 16 and 17. Halving i keeps this
      // value out of step with the member used for the ids.
      if (i % 7 != 6) record["protection_cancels_owed"] = members[(i / 2) % members.size()];
      // The count runs on across the kinds, so no two records stored here are equal and a list
      // comparison cannot take one for another.
      record["n"] = ++n;
      // Ids run down from id-1000 to id-902. As text "id-1000" sorts first and the rest sort
      // opposite to the order of writing, so a query answering in write order would not match the
      // listing.
      ASSERT_TRUE(put_record(ledger, kind, "id-" + std::to_string(1000 - i), record).ok());
    }
  }
}

// Keeps the order of its input, so comparing two filtered lists checks order as well as content.
Records text_equal(const Records& records, const char* key, const std::string& text) {
  Records kept;
  for (const json& record : records) {
    if (member_text_equals(record, key, text)) kept.push_back(record);
  }
  return kept;
}

// Takes the full listing as the reference for whatever the ledger holds at the moment, so it can
// be called again after further writes. A failed ASSERT returns from this function only; the
// calling test goes on.
void expect_same_answers(Ledger& ledger) {
  for (const std::string kind : {"orders", "protections", "fills", "paper_positions"}) {
    const Records all = *list_records(ledger, kind);
    const std::vector<std::pair<RecordKey, const char*>> keys = {
        {RecordKey::Account, "account_id"},          {RecordKey::Instance, "instance_id"},
        {RecordKey::Operation, "operation_id"},      {RecordKey::ExchangeOrder, "exchange_order_id"},
        {RecordKey::OrderId, "order_id"},            {RecordKey::TakeProfitOrderId, "take_profit_order_id"},
        {RecordKey::StopLossOrderId, "stop_loss_order_id"}};
    // "1" probes the stored number 1, "A1" the letter case, and "none" a value no record holds,
    // which must give an empty result and not an error.
    for (const std::string value : {"a1", "a2", "1", "A1", "none"}) {
      for (const auto& [key, name] : keys) {
        const Result<Records> found = list_records_by_key(ledger, kind, key, value);
        ASSERT_TRUE(found.ok()) << found.error().to_string();
        // The query may return records beyond the exact text matches, so both sides pass through
        // the same filter. A missing, repeated or misplaced exact match still fails.
        EXPECT_EQ(text_equal(*found, name, value), text_equal(all, name, value)) << kind << " " << name << " " << value;
      }
      // Any of two keys: every record with either, in id order, once.
      Records either;
      // A generated record carries the same member under both keys, so its matches are double
      // ones. A query that joined two lookups without dropping repeats would return such a record
      // twice.
      for (const json& record : all) {
        if (member_text_equals(record, "exchange_order_id", value) || member_text_equals(record, "operation_id", value)) {
          either.push_back(record);
        }
      }
      const Result<Records> found =
          list_records_by_any_key(ledger, kind, {RecordKey::ExchangeOrder, RecordKey::Operation}, value);
      ASSERT_TRUE(found.ok());
      Records exact;
      for (const json& record : *found) {
        if (member_text_equals(record, "exchange_order_id", value) || member_text_equals(record, "operation_id", value)) {
          exact.push_back(record);
        }
      }
      EXPECT_EQ(exact, either) << kind << " " << value;
    }
    // Walking the account's orders or fills newest first gives each once, in time order, ties by id.
    if (kind != "orders" && kind != "fills") {
      // Only orders and fills can be walked by time; the other kinds must be refused with an
      // error, not answered with an empty page.
      EXPECT_FALSE(list_account_records_newest_first(ledger, kind, "a1", std::nullopt, 4).ok());
      continue;
    }
    const char* time_key = kind == "orders" ? "created_at" : "timestamp";
    const auto time_of = [&](const json& record) -> std::int64_t {
      const auto time = record.find(time_key);
      // The library counts unsigned numbers as integers too, but not booleans, fractions or text.
      // The 20-digit number exceeds 64 bits, is parsed as a floating-point value and so ends here
      // as 0.
      if (time == record.end() || !time->is_number_integer()) return 0;
      // Non-negative integers parsed from text are held unsigned, so the upper bound needs its own
      // check before the signed read. INT64_MAX itself passes.
      if (time->is_number_unsigned() && time->get<std::uint64_t>() > INT64_MAX) return 0;
      return time->get<std::int64_t>();
    };
    Records walked;
    std::vector<RecordPosition> positions;
    std::optional<RecordPosition> after;
    for (;;) {
      const Result<RecordPage> page = list_account_records_newest_first(ledger, kind, "a1", after, 4);
      ASSERT_TRUE(page.ok()) << page.error().to_string();
      for (std::size_t i = 0; i < page->values.size(); ++i) {
        // Skipped records still count towards the page size and the next position below; judging
        // by the kept ones could end the walk early.
        if (!member_text_equals(page->values[i], "account_id", "a1")) continue;
        walked.push_back(page->values[i]);
        positions.push_back(page->positions[i]);
        EXPECT_EQ(positions.back().time, time_of(walked.back())) << walked.back().dump();
      }
      // A short page is the last one. When the total divides by 4 a further, empty page is read,
      // and leaving here first keeps back() from being called on its empty positions.
      if (page->values.size() < 4) break;
      after = page->positions.back();
    }
    for (std::size_t i = 1; i < positions.size(); ++i) {
      // Strictly smaller, so a record given twice, within a page or across two, fails as surely as
      // a wrong order. Among equal times the greater id comes first.
      EXPECT_LT(std::tie(positions[i].time, positions[i].id), std::tie(positions[i - 1].time, positions[i - 1].id));
    }
    // The walk is in time order and the listing in id order. With the walk's order already
    // checked, sorting both by their text leaves only the content to compare.
    const auto by_text = [](const json& a, const json& b) { return a.dump() < b.dump(); };
    Records listed = text_equal(all, "account_id", "a1");
    std::sort(walked.begin(), walked.end(), by_text);
    std::sort(listed.begin(), listed.end(), by_text);
    EXPECT_EQ(walked, listed) << kind;
  }
  Records open_orders;
  const Records orders = *list_records(ledger, "orders");
  for (const json& order : orders) {
    if (!is_final_order(order)) open_orders.push_back(order);
  }
  EXPECT_EQ(*list_unsettled_records(ledger, "orders"), open_orders);
  Records owing;
  for (const json& order : orders) {
    const auto owed = order.find("protection_cancels_owed");
    // JSON comparison does not convert types, so the number 1 is not equal to true and only the
    // boolean marks an order as owing.
    if (owed != order.end() && *owed == true) owing.push_back(order);
  }
  EXPECT_EQ(*list_orders_owing_protection_cancels(ledger), owing);
  Records open_protections;
  const Records protections = *list_records(ledger, "protections");
  for (const json& protection : protections) {
    // For protections, cancelled is the one settled status: a protection with status filled stays
    // in the unsettled set, unlike an order.
    if (!member_text_equals(protection, "status", "cancelled")) open_protections.push_back(protection);
  }
  EXPECT_EQ(*list_unsettled_records(ledger, "protections"), open_protections);
  EXPECT_FALSE(list_unsettled_records(ledger, "fills").ok());
}

TEST(RecordIndex, QueriesFindWhatAFullListingFilteredInMemoryFinds) {
  const std::string dir = scratch_dir("record-index");
  auto ledger = open_test_ledger(dir);
  ASSERT_NE(ledger, nullptr);
  store_varied_records(*ledger);
  expect_same_answers(*ledger);
  // Rewritten records move between the unsettled and settled sets.
  ASSERT_TRUE(put_record(*ledger, "orders", "id-1000", json{{"status", "filled"}}).ok());
  // Written at i = 1, id-999 was rejected and under a2. After this it must be gone from a2's
  // answers and appear under a1 with its new status.
  ASSERT_TRUE(put_record(*ledger, "orders", "id-999", json{{"status", "prepared"}, {"account_id", "a1"}}).ok());
  expect_same_answers(*ledger);
}

TEST(RecordIndex, ALedgerWithoutTheIndexesIsBroughtUpToDateInPlace) {
  const std::string dir = scratch_dir("record-index");
  {
    // The file as a build without the indexes left it: the tables alone, records written as that build wrote them.
    RawDatabase raw(dir + "/ledger.sqlite3");
    raw.exec(ledger_schema_batch());
    raw.exec(R"(INSERT INTO records VALUES('orders','o1','{"account_id":"a1","status":"accepted"}'))");
    raw.exec(R"(INSERT INTO records VALUES('orders','o2','{"account_id":"a1","status":"filled"}'))");
    raw.exec(R"(INSERT INTO records VALUES('fills','f1','{"account_id":"a1","operation_id":"o2"}'))");
  }
  // Nothing else runs between the raw inserts and the checks below, so the indexes found there
  // come from this opening.
  auto ledger = open_test_ledger(dir);
  ASSERT_NE(ledger, nullptr);
  RawDatabase raw(dir + "/ledger.sqlite3");
  // The whole list is pinned, in name order, so adding, renaming or dropping an index with this
  // prefix means changing it here too.
  EXPECT_EQ(raw.query("SELECT name FROM sqlite_master WHERE type='index' AND name LIKE 'records_%' ORDER BY name"),
            "records_by_account\nrecords_by_exchange_order\nrecords_by_instance\nrecords_by_operation\n"
            "records_by_order\nrecords_by_stop_loss_order\nrecords_by_take_profit_order\n"
            "records_fills_by_account_row\nrecords_fills_by_account_time\nrecords_fills_by_instance_row\n"
            "records_orders_by_account_time\nrecords_owing_protection_cancels\nrecords_unfinished_orders\n"
            "records_unfinished_protections\n"
            "records_unreadable\n"
            "records_unsettled_orders\nrecords_unsettled_protections");
  // Only o1 counts, since o2 is filled. Both rows are older than the indexes, so this shows that
  // existing rows were indexed too.
  EXPECT_EQ(list_unsettled_records(*ledger, "orders")->size(), 1U);
  EXPECT_EQ(list_records_by_key(*ledger, "fills", RecordKey::Operation, "o2")->size(), 1U);
  store_varied_records(*ledger);
  expect_same_answers(*ledger);
  // The queries use the indexes.
  for (const RecordQuery query : {RecordQuery::UnsettledOrders, RecordQuery::RecordsByAccount}) {
    const std::string sql = record_query_text(query);
    // The match relies on SQLite's plan wording: a full scan lacks the phrase, and so does an
    // index that covers the query, reported as COVERING INDEX.
    EXPECT_NE(raw.query("EXPLAIN QUERY PLAN " + sql).find("USING INDEX records_"), std::string::npos) << sql;
  }
  // A page after a position walks the index backwards from it, with no sort of the account's whole history.
  const std::string plan = raw.query("EXPLAIN QUERY PLAN " + record_query_text(RecordQuery::OrdersNewestFirstAfter));
  // The bracketed part shows how far the index narrows the search: equality on its first
  // expression, then a range on its second. Equality alone would mean reading the account's
  // entries from the newest again for each page.
  EXPECT_NE(plan.find("USING INDEX records_orders_by_account_time (<expr>=? AND <expr><?)"), std::string::npos)
      << plan;
  EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
  // An instance's unfinished orders are sought in the index by the instance alone.
  const std::string unfinished = raw.query("EXPLAIN QUERY PLAN " + record_query_text(RecordQuery::UnfinishedOrders));
  EXPECT_NE(unfinished.find("USING INDEX records_unfinished_orders (<expr>=?)"), std::string::npos) << unfinished;
  EXPECT_EQ(unfinished.find("TEMP B-TREE"), std::string::npos) << unfinished;
  // Opening again changes nothing.
  ledger.reset();
  // The reset comes first because an assignment alone would open the new ledger while the old one
  // was still alive.
  ledger = open_test_ledger(dir);
  expect_same_answers(*ledger);
}

TEST(RecordIndex, UnreadableStoredTextFailsTheKindsQueriesAsAListingWould) {
  const std::string dir = scratch_dir("record-index");
  auto ledger = open_test_ledger(dir);
  ASSERT_NE(ledger, nullptr);
  ASSERT_TRUE(put_record(*ledger, "orders", "o1", json{{"account_id", "a1"}}).ok());
  RawDatabase raw(dir + "/ledger.sqlite3");
  // Written past put_record, which takes a JSON value and so could not store this text. The
  // readable o1 matches the account asked for below, yet its query must fail as well.
  raw.exec("INSERT INTO records VALUES('orders','o2','{not json')");
  // The listing's own message is the expected one, so its wording can change without touching
  // these checks.
  const std::string listing = list_records(*ledger, "orders").error().to_string();
  EXPECT_EQ(list_unsettled_records(*ledger, "orders").error().to_string(), listing);
  EXPECT_EQ(list_records_by_key(*ledger, "orders", RecordKey::Account, "a1").error().to_string(), listing);
  EXPECT_EQ(list_account_records_newest_first(*ledger, "orders", "a1", std::nullopt, 10).error().to_string(), listing);
  // Other kinds are not concerned.
  EXPECT_TRUE(list_records_by_key(*ledger, "fills", RecordKey::Account, "a1").ok());
}

}  // namespace
}  // namespace duru::trader::testing
