// Values read out of single records: fill figures, position sizes, and a record's chosen fields.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/decimal.hpp"

namespace duru::trader {

// The fill's decimal "quantity" ("quantity must be a decimal string", "invalid quantity").
Result<Decimal> read_fill_quantity(const nlohmann::json& fill);
// "quantity" × "price", read in this order with the decimal member messages.
Result<Decimal> read_fill_notional(const nlohmann::json& fill);
// |"quantity"| when "quantity" is JSON text, else |"size"|, with the messages of the key read.
Result<Decimal> read_position_magnitude(const nlohmann::json& row);
// An object with one member per key: the record's value under that key, or null.
nlohmann::json project_record_fields(const nlohmann::json& record, const std::vector<std::string>& keys);

}  // namespace duru::trader
