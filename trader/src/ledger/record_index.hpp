// Finding records by what they hold without reading every record of their kind.
//
// The records table keeps JSON documents the ledger does not look into; its reads by kind grow with every
// record ever stored. Request paths need few of them: the records of one account, of one instance or of one
// durable operation, and the orders and protections not yet settled. The indexes below serve those reads.
// They are expression indexes over the stored text (SQLite keeps them inside the same transaction as every
// write, whoever writes), created when missing on every open, so a ledger written before they existed is
// brought up to date in place and the tables themselves stay as they were.
//
// Each query returns candidates in record-id order (the account pages newest first), never fewer than the callers' in-memory filters would
// keep from a full listing: a candidate's member equals the argument as SQL text, and the callers then apply
// their own exact test (JSON text equal) to what comes back. A stored text that is not valid JSON makes
// every query of its kind fail with the JSON reader's message, as a full listing would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ledger/record_position.hpp"
#include "support/error.hpp"

namespace duru::trader {

class Ledger;
class SqliteConnection;

// The index script run on every open after the schema; every statement is "IF NOT EXISTS".
std::string record_index_batch();

// The members the indexes read: "account_id", "instance_id", "operation_id", "exchange_order_id", "order_id",
// "take_profit_order_id" and "stop_loss_order_id".
enum class RecordKey { Account, Instance, Operation, ExchangeOrder, OrderId, TakeProfitOrderId, StopLossOrderId };

// Records of `kind` whose member `key` is the text `value`, in id order; at most `limit` of them (0: all).
Result<std::vector<nlohmann::json>> list_records_by_key(Ledger& ledger, const std::string& kind, RecordKey key,
                                                        const std::string& value, std::size_t limit = 0);
// Records of `kind` with any of the `keys` members the text `value`, in id order, each once.
Result<std::vector<nlohmann::json>> list_records_by_any_key(Ledger& ledger, const std::string& kind,
                                                            const std::vector<RecordKey>& keys,
                                                            const std::string& value);

// Records of `kind` that select_instance_owned_records may keep for the instance record: those whose
// "instance_id" is the instance's text "id", or every record of the kind when the id is not text.
Result<std::vector<nlohmann::json>> list_instance_owned_candidates(Ledger& ledger, const std::string& kind,
                                                                   const nlohmann::json& instance);

// An account's orders or fills newest first. A record's time is its "created_at" (orders) or "timestamp"
// (fills) when that is a JSON integer that fits a signed 64-bit value, else 0; records of one time come in
// descending record-id order. A page holds the records of `kind` whose "account_id" is `account_id` that come
// after the position `after` (from the newest when none), at most `limit` of them, each with its position to
// carry on from. Times never change once written, so a walk never repeats a record, and a record added while a
// reader walks the pages lands before that reader's position whenever it is newer. One added with an older time
// (a fill learned late) lands behind it, and that walk does not see it; nor does a caller that keeps only some
// records see one that comes to qualify (an order that finishes) after its position passed it.
// Other kinds are refused.
struct RecordPage {
  std::vector<RecordPosition> positions;
  std::vector<nlohmann::json> values;
};
Result<RecordPage> list_account_records_newest_first(Ledger& ledger, const std::string& kind,
                                                     const std::string& account_id,
                                                     const std::optional<RecordPosition>& after, std::size_t limit);

// The fills whose "account_id" (RecordKey::Account) or "instance_id" (RecordKey::Instance) is the text `value`,
// in id order, each with its table row; only those stored after `after_row` when one is given. Run under the
// ledger lock (`db` is the ledger's connection). Fill records are inserted once and never rewritten or removed,
// and a new row's number is above every existing one, so the fills stored after a row read are exactly the
// ones added since. Other keys are refused.
struct RowRecords {
  std::vector<std::int64_t> rows;
  std::vector<nlohmann::json> values;
};
Result<RowRecords> read_fills_after_row(SqliteConnection& db, RecordKey key, const std::string& value,
                                        std::optional<std::int64_t> after_row);

// The text of a statement the reads above run, for the tests that ask SQLite how it plans them: the
// program's own statements, not copies. `RecordsByAccount` is the account read of list_records_by_key.
enum class RecordQuery {
  RecordsByAccount,
  UnsettledOrders,
  UnfinishedOrders,
  OrdersNewestFirstAfter,
  FillsByInstanceAfter,
  FillsByAccountAfter,
};
std::string record_query_text(RecordQuery query);

// Orders whose "status" is not exactly "cancelled", "rejected" or "filled", or protections whose "status" is
// not exactly "cancelled" (a missing or non-text status included), in id order. Other kinds are refused.
Result<std::vector<nlohmann::json>> list_unsettled_records(Ledger& ledger, const std::string& kind);

// Orders whose "protection_cancels_owed" is JSON true (closes that still owe their symbol's protections their
// cancels), in id order.
Result<std::vector<nlohmann::json>> list_orders_owing_protection_cancels(Ledger& ledger);

// Orders or protections of the instance (text "instance_id" equal to `instance_id`) that may still change or
// still owe its session feedback: all but those marked "feedback_delivered": true, in id order. A record is so
// marked only once it is settled and everything it gave was delivered, so the list holds every record of the
// instance that is not settled, and stays as short as the instance's unfinished business however long it runs.
// Other kinds are refused.
Result<std::vector<nlohmann::json>> list_unfinished_instance_records(Ledger& ledger, const std::string& kind,
                                                                    const std::string& instance_id);

}  // namespace duru::trader
