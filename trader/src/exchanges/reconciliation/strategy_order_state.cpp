// The per-venue keys of a strategy order record.
#include "exchanges/reconciliation/strategy_order_state.hpp"

#include <nlohmann/json.hpp>

#include "exchanges/reconciliation/order_state_parsing.hpp"
#include "exchanges/venue_fields.hpp"
#include "exchanges/venues/ascii_case.hpp"
#include "exchanges/venues/venue_readers.hpp"

namespace duru::trader {

namespace {

// Turns one venue's strategy record into an ExchangeOrderStatus. For three venues a table of key
// names, filled per venue, drives one shared set of reads; Gate.io has its own branch because its
// fields are split between the record and a nested "initial" object. The symbol is checked once
// the basic fields are read, and the position action is derived last from the side, position side
// and reduce-only flag. The key names are views of string literals, so they stay valid for as long
// as they are needed.
struct StrategyKeys {
  std::string_view order_id;
  std::string_view client_id;
  std::string_view symbol;
  std::string_view quantity;
  std::string_view status;
  std::string_view position_side;
};

// Unlike an ordinary order record, a strategy record's position side is never a number.
std::optional<PositionSide> map_strategy_position_side(const nlohmann::json& record, std::string_view key) {
  const Result<std::string> text = read_field_text(record, key);
  if (!text) return std::nullopt;
  // Only these exact spellings count. "Long" or "NET" gives an absent position side, not an error.
  if (*text == "LONG" || *text == "long") return PositionSide::Long;
  if (*text == "SHORT" || *text == "short") return PositionSide::Short;
  if (*text == "net" || *text == "BOTH") return PositionSide::Both;
  return std::nullopt;
}

// A client ID that cannot be read is treated as absent, so it does not fail the whole record.
std::optional<std::string> read_client_id(const nlohmann::json& record, std::string_view key) {
  Result<std::optional<std::string>> text = read_optional_field_text(record, key);
  if (!text) return std::nullopt;
  return *std::move(text);
}

}  // namespace

std::string_view strip_strategy_prefix(std::string_view exchange_order_id) {
  // substr shortens its count when the text has fewer characters than the prefix, so a short or
  // empty ID needs no length check. "algo:algo:42" becomes "42" after two rounds.
  while (exchange_order_id.substr(0, kStrategyIdPrefix.size()) == kStrategyIdPrefix) {
    exchange_order_id.remove_prefix(kStrategyIdPrefix.size());
  }
  return exchange_order_id;
}

std::optional<bool> read_flag_value(const nlohmann::json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (!value.is_string()) return std::nullopt;
  const std::string word = ascii_lower(value.get_ref<const std::string&>());
  return word == "true" || word == "yes";
}

Result<ExchangeOrderStatus> parse_strategy_order_state(Exchange exchange, const nlohmann::json& record,
                                                       std::string_view venue_symbol) {
  ExchangeOrderStatus status;
  std::string venue_id;
  StrategyKeys keys;
  switch (exchange) {
    case Exchange::Okx:
      keys = {"algoId", "algoClOrdId", "instId", "sz", "state", "posSide"};
      break;
    case Exchange::Binance:
      keys = {"algoId", "clientAlgoId", "symbol", "quantity", "algoStatus", "positionSide"};
      break;
    case Exchange::Bitget:
      keys = {"orderId", "clientOid", "symbol", "qty", "status", "posSide"};
      break;
    // The keys stay empty, and the Gate.io branch below does not use them.
    case Exchange::Gate:
      break;
    case Exchange::Bybit:
      return EngineError("unexpected algo venue");
  }

  if (exchange == Exchange::Gate) {
    const auto initial = record.is_object() ? record.find("initial") : record.end();
    if (!record.is_object() || initial == record.end()) return EngineError("missing trigger initial order");
    DURU_TRY_ASSIGN(const Decimal size, read_field_decimal(*initial, "size"));
    status.quantity = size.abs();
    // Gate.io puts the direction in the sign of the size: -3 becomes quantity 3 on the sell side,
    // 5 becomes quantity 5 on the buy side.
    status.side = size.is_zero() || size.is_negative() ? OrderSide::Sell : OrderSide::Buy;
    DURU_TRY_ASSIGN(venue_id, read_field_text(record, "id"));
    status.client_order_id = read_client_id(*initial, "text");
    DURU_TRY_ASSIGN(status.symbol, read_field_text(*initial, "contract"));
    DURU_TRY_ASSIGN(status.native_status, read_field_text(record, "status"));
  } else {
    DURU_TRY_ASSIGN(venue_id, read_field_text(record, keys.order_id));
    status.client_order_id = read_client_id(record, keys.client_id);
    DURU_TRY_ASSIGN(status.symbol, read_field_text(record, keys.symbol));
    DURU_TRY_ASSIGN(const Decimal quantity, read_field_decimal(record, keys.quantity));
    // Only the magnitude is kept here, since the side is read from its own field.
    status.quantity = quantity.abs();
    DURU_TRY_ASSIGN(status.native_status, read_field_text(record, keys.status));
    DURU_TRY_ASSIGN(status.side, read_order_side(record));
  }
  if (status.symbol != venue_symbol) return EngineError("protection symbol mismatch");

  status.position_side =
      map_strategy_position_side(record, exchange == Exchange::Binance ? "positionSide" : "posSide");
  if (exchange == Exchange::Gate) {
    // The dereference relies on the earlier Gate.io branch, which has already returned an error if
    // "initial" was missing.
    const nlohmann::json& initial = *record.find("initial");
    const auto flag = initial.is_object() ? initial.find("reduce_only") : initial.end();
    // Only a JSON boolean is taken for Gate.io; the other venues go through read_flag_value, which
    // also accepts text.
    if (initial.is_object() && flag != initial.end() && flag->is_boolean())
      status.reduce_only = flag->get<bool>();
  } else if (const auto flag = record.find("reduceOnly"); flag != record.end()) {
    status.reduce_only = read_flag_value(*flag);
  }

  // Must follow the three assignments it reads, since a side or flag set later would not be
  // reflected in the action.
  status.position_action = action_from_position(status.reduce_only, status.position_side, status.side);

  // "finished" does not say how the order ended, so "finish_as" replaces it: a finished record
  // with "cancelled" there gets the native status "cancelled". If that field cannot be read, the
  // parse fails.
  if (exchange == Exchange::Gate && status.native_status == "finished") {
    DURU_TRY_ASSIGN(status.native_status, read_field_text(record, "finish_as"));
  }
  status.exchange_order_id = std::string(kStrategyIdPrefix) + venue_id;
  return status;
}

}  // namespace duru::trader
