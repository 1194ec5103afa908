// The fixed selections made over listed records.
#include "ledger/record_filters.hpp"

#include <array>

#include <nlohmann/json.hpp>

#include "common/decimal_fields.hpp"
#include "common/json_members.hpp"

namespace duru::trader {
namespace {

// No text means no condition: the record passes even when it lacks the member.
bool optional_text_equals(const nlohmann::json& record, std::string_view key, std::optional<std::string_view> text) {
  return !text || member_text_equals(record, key, *text);
}

// Copies the kept records in their listed order; the input stays unchanged.
template <class Keep>
Records filter(const Records& records, Keep keep) {
  Records out;
  for (const nlohmann::json& record : records) {
    if (keep(record)) out.push_back(record);
  }
  return out;
}

// List order decides between several matches, so the caller's sorting determines which record is
// returned.
template <class Match>
std::optional<nlohmann::json> find_first(const Records& records, Match match) {
  for (const nlohmann::json& record : records) {
    if (match(record)) return record;
  }
  return std::nullopt;
}

// The member as a JSON value; null when it is missing or the record is no object.
nlohmann::json member_or_null(const nlohmann::json& record, std::string_view key) {
  const nlohmann::json* member = find_member(record, key);
  return member == nullptr ? nlohmann::json(nullptr) : *member;
}

}  // namespace

// A missing member and one that is not a string both compare unequal, so the number 7 does not
// match the text "7". The selections below rely on this to pass over malformed records without an
// error.
bool member_text_equals(const nlohmann::json& record, std::string_view key, std::string_view text) {
  const nlohmann::json* member = find_member(record, key);
  return member != nullptr && member->is_string() && member->get_ref<const std::string&>() == text;
}

Records select_instance_owned_records(const Records& records, const nlohmann::json& instance) {
  // Compares whole JSON values, not only texts. An instance without an "id" compares as null and
  // so selects the records whose "instance_id" is missing or null.
  const nlohmann::json id = member_or_null(instance, "id");
  return filter(records, [&](const nlohmann::json& r) { return member_or_null(r, "instance_id") == id; });
}

Records select_owned_fills(const Records& fills, std::string_view account_id, std::string_view asset_type,
                           std::string_view symbol, std::optional<std::string_view> instance_id) {
  return filter(fills, [&](const nlohmann::json& r) {
    if (!member_text_equals(r, "account_id", account_id) || !member_text_equals(r, "asset_type", asset_type) ||
        !member_text_equals(r, "symbol", symbol)) {
      return false;
    }
    // A fill has an owner only when "instance_id" is a string. With an instance given, only its
    // own fills pass; without one, only ownerless fills pass, so an instance's fills never mix
    // into the manual ones.
    const nlohmann::json owner = member_or_null(r, "instance_id");
    if (owner.is_string()) return instance_id && owner.get_ref<const std::string&>() == *instance_id;
    return !instance_id;
  });
}

Records select_instance_orders(const Records& orders, std::string_view instance_id) {
  return filter(orders, [&](const nlohmann::json& r) { return member_text_equals(r, "instance_id", instance_id); });
}

// The account is required, while symbol and asset type narrow the match only when given. Shared by
// select_account_records and select_paper_position_rows, so a change here affects both.
bool is_account_record(const nlohmann::json& record, std::string_view account_id,
                       std::optional<std::string_view> symbol, std::optional<std::string_view> asset_type) {
  return member_text_equals(record, "account_id", account_id) && optional_text_equals(record, "symbol", symbol) &&
         optional_text_equals(record, "asset_type", asset_type);
}

Records select_account_records(const Records& orders, std::string_view account_id,
                               std::optional<std::string_view> symbol, std::optional<std::string_view> asset_type) {
  return filter(orders, [&](const nlohmann::json& r) { return is_account_record(r, account_id, symbol, asset_type); });
}

// An order with any other status, or with none, counts as not final.
bool is_final_order(const nlohmann::json& order) {
  return member_text_equals(order, "status", "cancelled") || member_text_equals(order, "status", "rejected") ||
         member_text_equals(order, "status", "filled");
}

Records select_final_orders(const Records& orders) { return filter(orders, is_final_order); }

Records select_account_fills(const Records& fills, std::string_view account_id) {
  return filter(fills, [&](const nlohmann::json& r) { return member_text_equals(r, "account_id", account_id); });
}

// Only the exact status "active" passes; a protection without a status is left out.
Records select_active_protections(const Records& protections, std::string_view account_id,
                                  std::optional<std::string_view> symbol, std::optional<std::string_view> asset_type) {
  return filter(protections, [&](const nlohmann::json& r) {
    return member_text_equals(r, "account_id", account_id) && member_text_equals(r, "status", "active") &&
           optional_text_equals(r, "symbol", symbol) && optional_text_equals(r, "asset_type", asset_type);
  });
}

// The account is checked as well, so an operation id that also occurs under another account brings
// in none of its fills.
Records select_operation_fills(const Records& fills, std::string_view account_id, std::string_view operation_id) {
  return filter(fills, [&](const nlohmann::json& r) {
    return member_text_equals(r, "account_id", account_id) && member_text_equals(r, "operation_id", operation_id);
  });
}

Records select_journal_events(const Records& journal, std::string_view instance_id) {
  Records events;
  for (const nlohmann::json& record : journal) {
    // Returns the inner "event" values, not the journal records. A matching record without one
    // adds null, so the result has one entry per matching record.
    if (member_text_equals(record, "instance_id", instance_id)) events.push_back(member_or_null(record, "event"));
  }
  return events;
}

Result<Records> select_paper_position_rows(const Records& positions, std::string_view account_id,
                                           std::optional<std::string_view> symbol,
                                           std::optional<std::string_view> asset_type) {
  Records rows;
  for (const nlohmann::json& record : positions) {
    // Filtering comes before any decimal is parsed, so a malformed position of another account or
    // symbol cannot fail this call. A malformed matching one fails the whole call, and no partial
    // list is returned.
    if (!is_account_record(record, account_id, symbol, asset_type)) continue;
    DURU_TRY_ASSIGN(const Decimal quantity, require_decimal_field(record, "quantity"));
    nlohmann::json row = record;
    // The sign of the quantity moves into "side" and "size" takes the absolute value; "quantity"
    // itself keeps its sign in the row.
    row["side"] = quantity.is_zero() ? "flat" : quantity.is_negative() ? "short" : "long";
    row["size"] = quantity.abs().to_string();
    DURU_TRY_ASSIGN(const Decimal mark, require_decimal_field(record, "mark_price"));
    DURU_TRY_ASSIGN(const Decimal avg, require_decimal_field(record, "avg_price"));
    // The signed quantity makes one formula serve both directions: −2 at average 110 and mark 100
    // gives −2 × (100 − 110) = 20, a short's profit from a falling price.
    DURU_TRY_ASSIGN(const Decimal move, mark.sub(avg));
    DURU_TRY_ASSIGN(const Decimal pnl, quantity.mul(move));
    row["unrealized_pnl"] = pnl.to_string();
    rows.push_back(std::move(row));
  }
  return rows;
}

std::optional<nlohmann::json> find_account_record_by_any_id(const Records& protections, std::string_view account_id,
                                                            std::string_view id) {
  // A protection can be looked up by its own order, its operation or either of its exit orders.
  // All four keys are tried on one record before the next, so list order outranks key order.
  static constexpr std::array<std::string_view, 4> kIdKeys = {"order_id", "operation_id", "take_profit_order_id",
                                                              "stop_loss_order_id"};
  return find_first(protections, [&](const nlohmann::json& r) {
    if (!member_text_equals(r, "account_id", account_id)) return false;
    for (std::string_view key : kIdKeys) {
      if (member_text_equals(r, key, id)) return true;
    }
    return false;
  });
}

// Despite the name, an "operation_id" matches too, so an order without an exchange id can still be
// found. The first listed order that matches by either id is returned.
std::optional<nlohmann::json> find_account_order_by_exchange_id(const Records& orders, std::string_view account_id,
                                                                std::string_view id) {
  return find_first(orders, [&](const nlohmann::json& r) {
    return member_text_equals(r, "account_id", account_id) &&
           (member_text_equals(r, "exchange_order_id", id) || member_text_equals(r, "operation_id", id));
  });
}

}  // namespace duru::trader
