// Values read out of single records.
#include "ledger/record_values.hpp"

#include <nlohmann/json.hpp>

#include "common/decimal_fields.hpp"
#include "common/json_members.hpp"

namespace duru::trader {

// Reads decimal figures from fills and position rows, and copies chosen members into a new object.
// A missing or malformed decimal comes back as the field reader's error.
Result<Decimal> read_fill_quantity(const nlohmann::json& fill) { return require_decimal_field(fill, "quantity"); }

Result<Decimal> read_fill_notional(const nlohmann::json& fill) {
  // Quantity is read first, so its error is the one reported when both members are bad.
  DURU_TRY_ASSIGN(const Decimal quantity, require_decimal_field(fill, "quantity"));
  DURU_TRY_ASSIGN(const Decimal price, require_decimal_field(fill, "price"));
  return quantity.mul(price);
}

Result<Decimal> read_position_magnitude(const nlohmann::json& row) {
  const nlohmann::json* quantity = find_member(row, "quantity");
  const bool quantity_is_text = quantity != nullptr && quantity->is_string();
  // A quantity stored as a JSON number also falls through to "size". Text "-2.5" gives 2.5.
  DURU_TRY_ASSIGN(const Decimal value, require_decimal_field(row, quantity_is_text ? "quantity" : "size"));
  return value.abs();
}

nlohmann::json project_record_fields(const nlohmann::json& record, const std::vector<std::string>& keys) {
  nlohmann::json out = nlohmann::json::object();
  for (const std::string& key : keys) {
    const nlohmann::json* value = find_member(record, key);
    // An absent key and a stored null look the same in the result.
    out[key] = value != nullptr ? *value : nlohmann::json(nullptr);
  }
  return out;
}

}  // namespace duru::trader
