// The fixed selections made over listed records: filters, filter-maps and first-match finders.
//
// The ledger has no query language: list_records gives every record of a kind in record-id order and the
// callers select in memory with these. "Text equal" means the record's member is JSON text with exactly the
// argument's bytes; a missing member or one of another type never matches, so filters and finders cannot
// fail. An optional argument given as none skips its test. Filters keep the listing order; finders return
// the first match in it.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "support/error.hpp"

namespace duru::trader {

using Records = std::vector<nlohmann::json>;

// True when the record's member `key` is JSON text equal to `text`.
bool member_text_equals(const nlohmann::json& record, std::string_view key, std::string_view text);

// Fills or protections whose "instance_id" equals the instance record's "id" as JSON values; a missing
// member counts as null on either side.
Records select_instance_owned_records(const Records& records, const nlohmann::json& instance);
// Fills of the account, asset type and symbol whose owner matches: a fill with a text "instance_id" belongs
// to that instance only; one without (or with another kind of value) is selected only when no instance is
// given.
Records select_owned_fills(const Records& fills, std::string_view account_id, std::string_view asset_type,
                           std::string_view symbol, std::optional<std::string_view> instance_id);
// Orders whose "instance_id" is the instance id.
Records select_instance_orders(const Records& orders, std::string_view instance_id);
// A record of the account, optionally of one symbol and one asset type.
bool is_account_record(const nlohmann::json& record, std::string_view account_id,
                       std::optional<std::string_view> symbol, std::optional<std::string_view> asset_type);
// Orders of the account, optionally of one symbol and one asset type.
Records select_account_records(const Records& orders, std::string_view account_id,
                               std::optional<std::string_view> symbol, std::optional<std::string_view> asset_type);
// An order whose "status" is exactly "cancelled", "rejected" or "filled": nothing more can happen to it.
bool is_final_order(const nlohmann::json& order);
// The final orders (of those select_account_records kept).
Records select_final_orders(const Records& orders);
// Fills of the account.
Records select_account_fills(const Records& fills, std::string_view account_id);
// Protections of the account whose "status" is exactly "active", optionally of one symbol and asset type.
Records select_active_protections(const Records& protections, std::string_view account_id,
                                  std::optional<std::string_view> symbol, std::optional<std::string_view> asset_type);
// Fills of one durable order of the account.
Records select_operation_fills(const Records& fills, std::string_view account_id, std::string_view operation_id);

// The "event" member of each runtime journal record of the instance (null when missing), in listing order.
Records select_journal_events(const Records& journal, std::string_view instance_id);
// Paper positions of the account (optionally of one symbol and asset type), each with "side" ("long",
// "short" or "flat" by the sign of "quantity"), "size" (|quantity|) and "unrealized_pnl" (quantity × (mark_price
// − avg_price)) set. Fails with the decimal member messages of "quantity", "mark_price" and "avg_price".
Result<Records> select_paper_position_rows(const Records& positions, std::string_view account_id,
                                           std::optional<std::string_view> symbol,
                                           std::optional<std::string_view> asset_type);

// The first protection of the account whose "order_id", "operation_id", "take_profit_order_id" or
// "stop_loss_order_id" (tested in this order) is the id.
std::optional<nlohmann::json> find_account_record_by_any_id(const Records& protections, std::string_view account_id,
                                                            std::string_view id);
// The first order of the account whose "exchange_order_id", or else "operation_id", is the id.
std::optional<nlohmann::json> find_account_order_by_exchange_id(const Records& orders, std::string_view account_id,
                                                                std::string_view id);

}  // namespace duru::trader
