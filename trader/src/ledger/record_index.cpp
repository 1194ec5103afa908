// Expression indexes over the stored records and the queries that use them.
#include "ledger/record_index.hpp"

#include <map>

#include <nlohmann/json.hpp>

#include "common/json_reading.hpp"
#include "ledger/ledger.hpp"
#include "ledger/records.hpp"

namespace duru::trader {

namespace {

// A member of the stored text as SQL: text for a JSON string, another SQL value for other JSON, null when the
// member is missing or the text is not JSON at all (so that writing such a text never fails on an index).
// Queries repeat these texts exactly: SQLite uses an expression index only for the same expression.
#define DURU_RECORD_MEMBER(key) "iif(json_valid(value),json_extract(value,'$." key "'),NULL)"

#define DURU_ORDER_UNSETTLED \
  "kind='orders' AND coalesce(" DURU_RECORD_MEMBER("status") ",'') NOT IN ('cancelled','rejected','filled')"
#define DURU_PROTECTION_UNSETTLED "kind='protections' AND coalesce(" DURU_RECORD_MEMBER("status") ",'')<>'cancelled'"
#define DURU_UNREADABLE "NOT json_valid(value)"
// An instance's order or protection that may still change or still owes its session feedback: every one but
// those whose "feedback_delivered" is JSON true (a text that is not JSON counts as unfinished).
#define DURU_UNFINISHED(kind) \
  "kind='" kind "' AND iif(json_valid(value),json_type(value,'$.feedback_delivered'),NULL) IS NOT 'true'"
// A close that owes its symbol's protections their cancels once it has flattened the position.
#define DURU_OWING_PROTECTION_CANCELS \
  "kind='orders' AND iif(json_valid(value),json_type(value,'$.protection_cancels_owed'),NULL)='true'"
// A record's time: the member when it is a JSON integer that SQL holds as one (json_extract gives 1 for true
// and a real for an integer beyond 64 bits), else 0. Every json_ call is guarded: they fail on text that is
// not JSON, and CASE (which iif is) evaluates only the branch it takes.
#define DURU_RECORD_TIME(key)                                                                                     \
  "iif(json_valid(value),iif(json_type(value,'$." key "')='integer' AND typeof(json_extract(value,'$." key "'))" \
  "='integer',json_extract(value,'$." key "'),0),0)"
#define DURU_ORDER_TIME DURU_RECORD_TIME("created_at")
#define DURU_FILL_TIME DURU_RECORD_TIME("timestamp")

constexpr const char* kIndexStatements[] = {
    "CREATE INDEX IF NOT EXISTS records_by_account ON records(kind," DURU_RECORD_MEMBER("account_id") ",id);",
    "CREATE INDEX IF NOT EXISTS records_by_instance ON records(kind," DURU_RECORD_MEMBER("instance_id") ",id);",
    "CREATE INDEX IF NOT EXISTS records_by_operation ON records(kind," DURU_RECORD_MEMBER("operation_id") ",id);",
    "CREATE INDEX IF NOT EXISTS records_by_exchange_order ON records(kind," DURU_RECORD_MEMBER(
        "exchange_order_id") ",id);",
    "CREATE INDEX IF NOT EXISTS records_by_order ON records(kind," DURU_RECORD_MEMBER("order_id") ",id);",
    "CREATE INDEX IF NOT EXISTS records_by_take_profit_order ON records(kind," DURU_RECORD_MEMBER(
        "take_profit_order_id") ",id);",
    "CREATE INDEX IF NOT EXISTS records_by_stop_loss_order ON records(kind," DURU_RECORD_MEMBER(
        "stop_loss_order_id") ",id);",
    "CREATE INDEX IF NOT EXISTS records_unsettled_orders ON records(id) WHERE " DURU_ORDER_UNSETTLED ";",
    "CREATE INDEX IF NOT EXISTS records_unsettled_protections ON records(id) WHERE " DURU_PROTECTION_UNSETTLED ";",
    "CREATE INDEX IF NOT EXISTS records_unreadable ON records(kind,id) WHERE " DURU_UNREADABLE ";",
    "CREATE INDEX IF NOT EXISTS records_owing_protection_cancels ON records(id) WHERE " DURU_OWING_PROTECTION_CANCELS
    ";",
    "CREATE INDEX IF NOT EXISTS records_unfinished_orders ON records(" DURU_RECORD_MEMBER(
        "instance_id") ",id) WHERE " DURU_UNFINISHED("orders") ";",
    "CREATE INDEX IF NOT EXISTS records_unfinished_protections ON records(" DURU_RECORD_MEMBER(
        "instance_id") ",id) WHERE " DURU_UNFINISHED("protections") ";",
    "CREATE INDEX IF NOT EXISTS records_orders_by_account_time ON records(" DURU_RECORD_MEMBER(
        "account_id") "," DURU_ORDER_TIME ",id) WHERE kind='orders';",
    "CREATE INDEX IF NOT EXISTS records_fills_by_account_time ON records(" DURU_RECORD_MEMBER(
        "account_id") "," DURU_FILL_TIME ",id) WHERE kind='fills';",
    // Entries end in the table row, so that the fills of one owner stored after a known row are one seek.
    "CREATE INDEX IF NOT EXISTS records_fills_by_instance_row ON records(" DURU_RECORD_MEMBER(
        "instance_id") ") WHERE kind='fills';",
    "CREATE INDEX IF NOT EXISTS records_fills_by_account_row ON records(" DURU_RECORD_MEMBER(
        "account_id") ") WHERE kind='fills';",
};

// The member tests, one per RecordKey in its order.
constexpr const char* kMemberTests[] = {
    DURU_RECORD_MEMBER("account_id") "=?2",        DURU_RECORD_MEMBER("instance_id") "=?2",
    DURU_RECORD_MEMBER("operation_id") "=?2",      DURU_RECORD_MEMBER("exchange_order_id") "=?2",
    DURU_RECORD_MEMBER("order_id") "=?2",          DURU_RECORD_MEMBER("take_profit_order_id") "=?2",
    DURU_RECORD_MEMBER("stop_loss_order_id") "=?2",
};
// The account's records newest first, from the top or after the position (?2 time, ?3 id); ?4 is the limit.
// The time bound is spelt as a range on the time alone plus a test for ties, as the planner seeks an
// expression index on such a range but not on a row value; with the descending order run along the partial
// index, a page costs its own size (and the records that share its first time) whatever the history holds.
#define DURU_NEWEST_FIRST(kind, time, after)                                                                      \
  "SELECT id," time ",value FROM records WHERE kind='" kind "' AND " DURU_RECORD_MEMBER("account_id") "=?1" after \
  " ORDER BY " time " DESC,id DESC LIMIT ?4"
#define DURU_BEFORE(time) " AND " time "<=?2 AND (" time "<?2 OR id<?3)"
constexpr const char* kOrdersNewestFirst = DURU_NEWEST_FIRST("orders", DURU_ORDER_TIME, "");
constexpr const char* kOrdersNewestFirstAfter =
    DURU_NEWEST_FIRST("orders", DURU_ORDER_TIME, DURU_BEFORE(DURU_ORDER_TIME));
constexpr const char* kFillsNewestFirst = DURU_NEWEST_FIRST("fills", DURU_FILL_TIME, "");
constexpr const char* kFillsNewestFirstAfter = DURU_NEWEST_FIRST("fills", DURU_FILL_TIME, DURU_BEFORE(DURU_FILL_TIME));
// Without statistics the planner takes the primary key, which also gives the id order, over a partial index;
// these reads must not grow with history, so the index is named.
constexpr const char* kUnsettledOrders =
    "SELECT value FROM records INDEXED BY records_unsettled_orders WHERE " DURU_ORDER_UNSETTLED " ORDER BY id";
constexpr const char* kUnsettledProtections = "SELECT value FROM records INDEXED BY records_unsettled_protections "
                                              "WHERE " DURU_PROTECTION_UNSETTLED " ORDER BY id";
constexpr const char* kOwingProtectionCancels = "SELECT value FROM records INDEXED BY records_owing_protection_cancels "
                                                "WHERE " DURU_OWING_PROTECTION_CANCELS " ORDER BY id";
#define DURU_UNFINISHED_OF(kind)                                                                       \
  "SELECT value FROM records INDEXED BY records_unfinished_" kind " WHERE " DURU_UNFINISHED(kind) " AND " \
  DURU_RECORD_MEMBER("instance_id") "=?1 ORDER BY id"
constexpr const char* kUnfinishedOrders = DURU_UNFINISHED_OF("orders");
constexpr const char* kUnfinishedProtections = DURU_UNFINISHED_OF("protections");
constexpr const char* kFirstUnreadable =
    "SELECT value FROM records WHERE kind=?1 AND " DURU_UNREADABLE " ORDER BY id LIMIT 1";

#undef DURU_UNFINISHED_OF

// An owner's fills with their rows, from the start or after a row (?2); the tail is sorted by id on its own.
#define DURU_FILLS_BY_ROW(index, key, after)                                                                 \
  "SELECT rowid,value FROM records INDEXED BY " index " WHERE kind='fills' AND " DURU_RECORD_MEMBER(key) "=?1" \
      after " ORDER BY id"
constexpr const char* kFillsByInstance = DURU_FILLS_BY_ROW("records_fills_by_instance_row", "instance_id", "");
constexpr const char* kFillsByInstanceAfter =
    DURU_FILLS_BY_ROW("records_fills_by_instance_row", "instance_id", " AND rowid>?2");
constexpr const char* kFillsByAccount = DURU_FILLS_BY_ROW("records_fills_by_account_row", "account_id", "");
constexpr const char* kFillsByAccountAfter =
    DURU_FILLS_BY_ROW("records_fills_by_account_row", "account_id", " AND rowid>?2");

#undef DURU_FILLS_BY_ROW
#undef DURU_BEFORE
#undef DURU_NEWEST_FIRST
#undef DURU_FILL_TIME
#undef DURU_ORDER_TIME
#undef DURU_RECORD_TIME
#undef DURU_UNFINISHED
#undef DURU_UNREADABLE
#undef DURU_PROTECTION_UNSETTLED
#undef DURU_ORDER_UNSETTLED
#undef DURU_RECORD_MEMBER

// The query of the records of kind ?1 whose member under the key is the text ?2, in id order, with their ids.
std::string by_key_query(RecordKey key, std::size_t limit) {
  return std::string("SELECT id,value FROM records WHERE kind=?1 AND ") + kMemberTests[static_cast<std::size_t>(key)] +
         " ORDER BY id" + (limit == 0 ? "" : " LIMIT ?3");
}

// A full listing of the kind fails on its first text that does not parse; so does every query of the kind.
Status check_readable(SqliteConnection& db, const std::string& kind) {
  DURU_TRY_ASSIGN(Statement statement, db.prepare(kFirstUnreadable));
  DURU_TRY(statement.bind_text(1, kind));
  DURU_TRY_ASSIGN(const bool row, statement.step());
  if (!row) return {};
  DURU_TRY_ASSIGN(const nlohmann::json value, read_json_text(statement.column_text(0)));
  (void)value;
  return {};
}

// The parsed values of the statement's rows, the value in `column`, with the ids of column 0 when asked.
Status read_rows(Statement& statement, int column, std::vector<nlohmann::json>& values,
                 std::vector<std::string>* ids) {
  for (;;) {
    DURU_TRY_ASSIGN(const bool row, statement.step());
    if (!row) return {};
    DURU_TRY_ASSIGN(nlohmann::json value, read_json_text(statement.column_text(column)));
    values.push_back(std::move(value));
    if (ids != nullptr) ids->push_back(statement.column_text(0));
  }
}

std::int64_t sql_limit(std::size_t limit) { return limit == 0 ? -1 : static_cast<std::int64_t>(limit); }

}  // namespace

std::string record_index_batch() {
  std::string batch;
  for (const char* statement : kIndexStatements) {
    if (!batch.empty()) batch += "\n";
    batch += statement;
  }
  return batch;
}

namespace {

Result<std::vector<nlohmann::json>> list_by_keys(Ledger& ledger, const std::string& kind,
                                                 const std::vector<RecordKey>& keys, const std::string& value,
                                                 std::size_t limit) {
  // One indexed query a key; a record found under several keys is kept once, and the union is put back in id
  // order (std::string compares bytes as unsigned, as SQLite's binary collation does).
  return ledger.locked([&](SqliteConnection& db) -> Result<std::vector<nlohmann::json>> {
    DURU_TRY(check_readable(db, kind));
    std::map<std::string, nlohmann::json> found;
    for (const RecordKey key : keys) {
      DURU_TRY_ASSIGN(Statement statement, db.prepare(by_key_query(key, limit)));
      DURU_TRY(statement.bind_text(1, kind));
      DURU_TRY(statement.bind_text(2, value));
      if (limit != 0) DURU_TRY(statement.bind_int64(3, sql_limit(limit)));
      std::vector<nlohmann::json> values;
      std::vector<std::string> ids;
      DURU_TRY(read_rows(statement, 1, values, &ids));
      for (std::size_t i = 0; i < ids.size(); ++i) found.emplace(std::move(ids[i]), std::move(values[i]));
    }
    std::vector<nlohmann::json> values;
    for (auto& [id, record] : found) {
      if (limit != 0 && values.size() == limit) break;
      values.push_back(std::move(record));
    }
    return values;
  });
}

}  // namespace

Result<std::vector<nlohmann::json>> list_records_by_key(Ledger& ledger, const std::string& kind, RecordKey key,
                                                        const std::string& value, std::size_t limit) {
  return list_by_keys(ledger, kind, {key}, value, limit);
}

Result<std::vector<nlohmann::json>> list_records_by_any_key(Ledger& ledger, const std::string& kind,
                                                            const std::vector<RecordKey>& keys,
                                                            const std::string& value) {
  return list_by_keys(ledger, kind, keys, value, 0);
}

Result<std::vector<nlohmann::json>> list_instance_owned_candidates(Ledger& ledger, const std::string& kind,
                                                                   const nlohmann::json& instance) {
  const auto id = instance.is_object() ? instance.find("id") : instance.end();
  if (id == instance.end() || !id->is_string()) return list_records(ledger, kind);
  return list_records_by_key(ledger, kind, RecordKey::Instance, id->get<std::string>());
}

Result<RecordPage> list_account_records_newest_first(Ledger& ledger, const std::string& kind,
                                                     const std::string& account_id,
                                                     const std::optional<RecordPosition>& after, std::size_t limit) {
  const char* sql = nullptr;
  if (kind == "orders") sql = after ? kOrdersNewestFirstAfter : kOrdersNewestFirst;
  if (kind == "fills") sql = after ? kFillsNewestFirstAfter : kFillsNewestFirst;
  if (sql == nullptr) return EngineError("no time order for records of kind " + kind);
  return ledger.locked([&](SqliteConnection& db) -> Result<RecordPage> {
    DURU_TRY(check_readable(db, kind));
    DURU_TRY_ASSIGN(Statement statement, db.prepare(sql));
    DURU_TRY(statement.bind_text(1, account_id));
    if (after) {
      DURU_TRY(statement.bind_int64(2, after->time));
      DURU_TRY(statement.bind_text(3, after->id));
    }
    DURU_TRY(statement.bind_int64(4, sql_limit(limit)));
    RecordPage page;
    for (;;) {
      DURU_TRY_ASSIGN(const bool row, statement.step());
      if (!row) return page;
      DURU_TRY_ASSIGN(nlohmann::json value, read_json_text(statement.column_text(2)));
      page.values.push_back(std::move(value));
      page.positions.push_back(RecordPosition{statement.column_int64(1), statement.column_text(0)});
    }
  });
}

std::string record_query_text(RecordQuery query) {
  switch (query) {
    case RecordQuery::RecordsByAccount:
      return by_key_query(RecordKey::Account, 0);
    case RecordQuery::UnsettledOrders:
      return kUnsettledOrders;
    case RecordQuery::UnfinishedOrders:
      return kUnfinishedOrders;
    case RecordQuery::OrdersNewestFirstAfter:
      return kOrdersNewestFirstAfter;
    case RecordQuery::FillsByInstanceAfter:
      return kFillsByInstanceAfter;
    case RecordQuery::FillsByAccountAfter:
      return kFillsByAccountAfter;
  }
  return {};
}

Result<std::vector<nlohmann::json>> list_unsettled_records(Ledger& ledger, const std::string& kind) {
  const char* sql = kind == "orders" ? kUnsettledOrders : kind == "protections" ? kUnsettledProtections : nullptr;
  if (sql == nullptr) return EngineError("no unsettled records of kind " + kind);
  return ledger.locked([&](SqliteConnection& db) -> Result<std::vector<nlohmann::json>> {
    DURU_TRY(check_readable(db, kind));
    DURU_TRY_ASSIGN(Statement statement, db.prepare(sql));
    std::vector<nlohmann::json> values;
    DURU_TRY(read_rows(statement, 0, values, nullptr));
    return values;
  });
}

Result<std::vector<nlohmann::json>> list_orders_owing_protection_cancels(Ledger& ledger) {
  return ledger.locked([&](SqliteConnection& db) -> Result<std::vector<nlohmann::json>> {
    DURU_TRY(check_readable(db, "orders"));
    DURU_TRY_ASSIGN(Statement statement, db.prepare(kOwingProtectionCancels));
    std::vector<nlohmann::json> values;
    DURU_TRY(read_rows(statement, 0, values, nullptr));
    return values;
  });
}

Result<std::vector<nlohmann::json>> list_unfinished_instance_records(Ledger& ledger, const std::string& kind,
                                                                    const std::string& instance_id) {
  const char* sql = kind == "orders" ? kUnfinishedOrders : kind == "protections" ? kUnfinishedProtections : nullptr;
  if (sql == nullptr) return EngineError("no unfinished records of kind " + kind);
  return ledger.locked([&](SqliteConnection& db) -> Result<std::vector<nlohmann::json>> {
    DURU_TRY(check_readable(db, kind));
    DURU_TRY_ASSIGN(Statement statement, db.prepare(sql));
    DURU_TRY(statement.bind_text(1, instance_id));
    std::vector<nlohmann::json> values;
    DURU_TRY(read_rows(statement, 0, values, nullptr));
    return values;
  });
}

Result<RowRecords> read_fills_after_row(SqliteConnection& db, RecordKey key, const std::string& value,
                                        std::optional<std::int64_t> after_row) {
  const char* sql = nullptr;
  if (key == RecordKey::Instance) sql = after_row ? kFillsByInstanceAfter : kFillsByInstance;
  if (key == RecordKey::Account) sql = after_row ? kFillsByAccountAfter : kFillsByAccount;
  if (sql == nullptr) return EngineError("no row order for fills by this member");
  DURU_TRY(check_readable(db, "fills"));
  DURU_TRY_ASSIGN(Statement statement, db.prepare(sql));
  DURU_TRY(statement.bind_text(1, value));
  if (after_row) DURU_TRY(statement.bind_int64(2, *after_row));
  RowRecords found;
  for (;;) {
    DURU_TRY_ASSIGN(const bool row, statement.step());
    if (!row) return found;
    DURU_TRY_ASSIGN(nlohmann::json record, read_json_text(statement.column_text(1)));
    found.values.push_back(std::move(record));
    found.rows.push_back(statement.column_int64(0));
  }
}

}  // namespace duru::trader
