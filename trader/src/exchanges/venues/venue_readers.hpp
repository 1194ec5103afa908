// Readers of venue records beyond the plain text reader: optional texts, decimals, result lists, sides and
// order identities. Their messages reach the user through the broker, so their wording is fixed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/decimal.hpp"
#include "support/error.hpp"

namespace duru::trader {

// Absent or null gives none; otherwise as read_field_text (an empty text still fails).
Result<std::optional<std::string>> read_optional_field_text(const nlohmann::json& record, std::string_view name);

// The member's text (read_field_text) as a decimal; a text the decimal type refuses fails with
// "invalid exchange decimal <name>" and the parser's reason as its cause.
Result<Decimal> read_field_decimal(const nlohmann::json& record, std::string_view name);

// Absent, null or the empty text gives none; otherwise as read_field_decimal.
Result<std::optional<Decimal>> read_optional_field_decimal(const nlohmann::json& record, std::string_view name);

// As read_field_decimal, then above zero: "invalid nonpositive instrument field <name>" otherwise.
Result<Decimal> read_positive_field_decimal(const nlohmann::json& record, std::string_view name);

// The elements of a list; anything else: "missing exchange result list".
Result<std::vector<nlohmann::json>> require_result_list(const nlohmann::json& value);

// "buy" or "sell" from the record's "side", in any ASCII case; other words: "unknown order side".
Result<std::string> parse_order_side(const nlohmann::json& record);

// "buy" above zero, "sell" otherwise (zero included).
std::string derive_side_from_sign(const Decimal& quantity);

// True when the exchange order ID is given and equals the record's "orderId", else when the client order ID
// is given and equals its "clientOid". A member that cannot be read counts as different; never fails.
bool matches_order_ids(const std::optional<std::string>& exchange_order_id,
                       const std::optional<std::string>& client_order_id, const nlohmann::json& record);

// "online" in any ASCII case.
bool is_online_status(std::string_view status);

}  // namespace duru::trader
