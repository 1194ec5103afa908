// Venue record readers built on the plain text reader.
#include "exchanges/venues/venue_readers.hpp"

#include <nlohmann/json.hpp>

#include "exchanges/venue_fields.hpp"
#include "exchanges/venues/ascii_case.hpp"

namespace duru::trader {

namespace {

// A record that is not an object counts as having no members, so the optional readers give none
// for it instead of an error.
bool is_absent_or_null(const nlohmann::json& record, std::string_view name) {
  if (!record.is_object()) return true;
  const auto found = record.find(name);
  return found == record.end() || found->is_null();
}

bool member_equals(const nlohmann::json& record, std::string_view name, const std::string& expected) {
  const Result<std::string> text = read_field_text(record, name);
  // The result is tested before it is dereferenced, so a failed read gives false and its error is
  // dropped. The comparison is exact, including case.
  return text && *text == expected;
}

}  // namespace

Result<std::optional<std::string>> read_optional_field_text(const nlohmann::json& record, std::string_view name) {
  // Only absence and null are settled here; a member that is present but unreadable still fails in
  // the next step.
  if (is_absent_or_null(record, name)) return std::optional<std::string>();
  DURU_TRY_ASSIGN(std::string text, read_field_text(record, name));
  return std::optional<std::string>(std::move(text));
}

Result<Decimal> read_field_decimal(const nlohmann::json& record, std::string_view name) {
  DURU_TRY_ASSIGN(const std::string text, read_field_text(record, name));
  Result<Decimal> value = parse_decimal_text(text);
  // The context names the member, which the decimal parser does not receive.
  if (!value) return std::move(value).error().with_context("invalid exchange decimal " + std::string(name));
  return value;
}

Result<std::optional<Decimal>> read_optional_field_decimal(const nlohmann::json& record, std::string_view name) {
  if (is_absent_or_null(record, name)) return std::optional<Decimal>();
  // The check above has shown that the record is an object with this member, so the iterator can
  // be dereferenced.
  const nlohmann::json& member = *record.find(name);
  // The empty text must be caught before read_field_decimal, because the text reader under it
  // refuses empty texts.
  if (member.is_string() && member.get_ref<const std::string&>().empty()) return std::optional<Decimal>();
  DURU_TRY_ASSIGN(const Decimal value, read_field_decimal(record, name));
  return std::optional<Decimal>(value);
}

Result<Decimal> read_positive_field_decimal(const nlohmann::json& record, std::string_view name) {
  DURU_TRY_ASSIGN(const Decimal value, read_field_decimal(record, name));
  // Zero is refused along with negatives, so a caller may divide by the result.
  if (value.is_zero() || value.is_negative()) {
    return EngineError("invalid nonpositive instrument field " + std::string(name));
  }
  return value;
}

Result<std::vector<nlohmann::json>> require_result_list(const nlohmann::json& value) {
  // An empty array passes and gives an empty vector; null or an object fails.
  if (!value.is_array()) return EngineError("missing exchange result list");
  // The elements are copied, so the result does not depend on the lifetime of the input.
  return value.get<std::vector<nlohmann::json>>();
}

Result<std::string> parse_order_side(const nlohmann::json& record) {
  DURU_TRY_ASSIGN(const std::string side, read_field_text(record, "side"));
  // The fixed lowercase word is returned, not the venue's spelling, so callers can compare
  // exactly: "BUY" gives "buy".
  if (equals_ignoring_ascii_case(side, "buy")) return std::string("buy");
  if (equals_ignoring_ascii_case(side, "sell")) return std::string("sell");
  return EngineError("unknown order side");
}

std::string derive_side_from_sign(const Decimal& quantity) {
  return !quantity.is_zero() && !quantity.is_negative() ? "buy" : "sell";
}

bool matches_order_ids(const std::optional<std::string>& exchange_order_id,
                       const std::optional<std::string>& client_order_id, const nlohmann::json& record) {
  // A different or unreadable "orderId" does not settle the matter: the client order ID is still
  // tried and can match the record alone.
  if (exchange_order_id && member_equals(record, "orderId", *exchange_order_id)) return true;
  // With neither ID given nothing matches.
  return client_order_id && member_equals(record, "clientOid", *client_order_id);
}

bool is_online_status(std::string_view status) { return equals_ignoring_ascii_case(status, "online"); }

}  // namespace duru::trader
