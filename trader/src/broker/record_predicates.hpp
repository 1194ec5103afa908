// The tests that select the broker's stored records from a listing: unsettled orders, an offline account's
// resting limit orders and active protections. A member that is missing or not text never equals a text.
#pragma once

#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace duru::trader {

// "status" is "prepared", "accepted", "partially_filled" or "unknown"; a record without a text "status"
// counts as "unknown", since a record whose state cannot be read must not pass for settled.
bool is_unsettled_order_record(const nlohmann::json& order);

// Final ("filled", "rejected" or "cancelled") with "reconciliation_complete" true: nothing more can happen to
// the order, and its stored fills are all it will ever have.
bool is_settled_order_record(const nlohmann::json& order);

// "cancelled" with "reconciliation_complete" true: every leg is final and its fills are stored.
bool is_settled_protection_record(const nlohmann::json& protection);

// A plain limit order of the account, symbol and market (no "protection_operation_id", or null) whose
// "status" is "accepted".
bool is_resting_limit_order_of(const nlohmann::json& order, std::string_view account_id, std::string_view symbol,
                               std::string_view market);

// A protection of the account, symbol and market whose "status" is "active".
bool is_active_protection_of(const nlohmann::json& protection, std::string_view account_id,
                             std::string_view symbol, std::string_view market);

}  // namespace duru::trader
