// The candle and fill JSON forms of engine sessions.
#include "scheduler/session_json.hpp"

#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

#include "common/decimal_fields.hpp"
#include "common/json_integers.hpp"
#include "common/json_members.hpp"
#include "broker/request_fields.hpp"
#include "ledger/record_filters.hpp"
#include "ledger/record_order.hpp"
#include "support/decimal_to_double.hpp"

namespace duru::trader {
namespace {

// Converts candles to and from JSON and reads stored fill records into the fills a session takes.
// Both readers return an error at the first member they cannot use, so a caller never gets a
// partly filled value. Infinity and NaN have no JSON number, so they are written as null.
nlohmann::json finite_or_null(double value) { return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(); }

// Goes through the decimal's text form; a missing or malformed member and a failed conversion both
// come back as the error.
Result<double> decimal_member(const nlohmann::json& value, std::string_view key) {
  DURU_TRY_ASSIGN(const Decimal decimal, require_decimal_field(value, key));
  return decimal_to_double(decimal.to_string());
}

}  // namespace

nlohmann::json candle_to_json(const Candle& candle) {
  return nlohmann::json{{"timestamp", candle.time},          {"open", finite_or_null(candle.open)},
                        {"high", finite_or_null(candle.high)}, {"low", finite_or_null(candle.low)},
                        {"close", finite_or_null(candle.close)}, {"volume", finite_or_null(candle.volume)}};
}

Result<Candle> candle_from_json(const nlohmann::json& value) {
  const nlohmann::json* timestamp = find_member(value, "timestamp");
  const std::optional<std::int64_t> time = timestamp != nullptr ? json_signed_integer(*timestamp) : std::nullopt;
  // Only a missing or non-integer time is refused; a stored 0 passes as a time.
  if (!time) return EngineError("invalid candle timestamp");
  Candle candle;
  candle.time = *time;
  const std::pair<const char*, double*> prices[] = {{"open", &candle.open},   {"high", &candle.high},
                                                    {"low", &candle.low},     {"close", &candle.close},
                                                    {"volume", &candle.volume}};
  for (const auto& [key, target] : prices) {
    const nlohmann::json* member = find_member(value, key);
    // Null is not a number, so a candle that candle_to_json wrote with a non-finite value is
    // refused here, with the key in the message.
    if (member == nullptr || !member->is_number()) return EngineError(std::string("invalid persisted candle ") + key);
    *target = member->get<double>();
  }
  return candle;
}

Result<LiveFill> live_fill_from_json(const nlohmann::json& value) {
  LiveFill fill;
  const nlohmann::json* inventory = find_member(value, "inventory_quantity");
  const char* quantity_key = inventory != nullptr && inventory->is_string() ? "inventory_quantity" : "quantity";
  DURU_TRY_ASSIGN(fill.quantity, decimal_member(value, quantity_key));
  DURU_TRY_ASSIGN(fill.price, decimal_member(value, "price"));
  DURU_TRY_ASSIGN(fill.fee, decimal_member(value, "fee"));
  // Anything but "close" counts as an entry, and anything but "buy" as a sale.
  const bool close = member_text_equals(value, "action", "close");
  const bool buy = member_text_equals(value, "side", "buy");
  fill.action = close ? LiveFillAction::Close : LiveFillAction::Entry;
  // Equal flags mean short. A selling close gives true and false, so long; a buying close gives
  // true and true, so short; a selling entry gives false and false, also short.
  fill.direction = close == buy ? TradeDirection::Short : TradeDirection::Long;
  DURU_TRY_ASSIGN(const std::string_view trade_id, require_text_field(value, "trade_id"));
  DURU_TRY_ASSIGN(const std::string_view order_id, require_text_field(value, "order_id"));
  DURU_TRY_ASSIGN(const std::string_view entry_id, require_text_field(value, "entry_id"));
  fill.trade_id = trade_id;
  fill.order_id = order_id;
  fill.entry_id = entry_id;
  const std::optional<std::int64_t> timestamp = fill_timestamp(value);
  if (!timestamp) return EngineError("fill timestamp missing");
  fill.timestamp = *timestamp;
  return fill;
}

}  // namespace duru::trader
