// The per-venue rules of a resting strategy order's fields.
#include "exchanges/accounts/protection_order_parsing.hpp"

#include <nlohmann/json.hpp>
#include <string>

#include "exchanges/accounts/listing_pages.hpp"
#include "exchanges/reconciliation/strategy_order_state.hpp"
#include "exchanges/venue_fields.hpp"
#include "exchanges/venues/ascii_case.hpp"
#include "exchanges/venues/venue_readers.hpp"

namespace duru::trader {

namespace {

// The venue's own ID is read first and the prefix put before it, so an ID of 123 becomes
// "algo:123" and stays apart from a regular order's 123. An ID that cannot be read fails the row,
// and no bare prefix is returned.
Result<std::string> strategy_id(const nlohmann::json& record, std::string_view name) {
  DURU_TRY_ASSIGN(const std::string id, read_field_text(record, name));
  return std::string(kStrategyIdPrefix) + id;
}

// One trigger price placed by the order's type word: take-profit or, for anything else, stop-loss.
void place_trigger(ProtectionOrder& order, std::optional<Decimal> trigger, bool take_profit) {
  (take_profit ? order.tp_trigger_price : order.sl_trigger_price) = std::move(trigger);
}

// OKX names both trigger prices, so one row can fill the take-profit and the stop-loss together.
// The algo ID and the instrument must be readable or the row fails; the client ID, side and
// position side simply stay empty when they are not.
Status read_okx(ProtectionOrder& order, const nlohmann::json& row) {
  DURU_TRY_ASSIGN(order.order_id, strategy_id(row, "algoId"));
  order.client_order_id = readable_text(row, "algoClOrdId");
  DURU_TRY_ASSIGN(order.symbol, read_field_text(row, "instId"));
  order.side = readable_text(row, "side");
  DURU_TRY_ASSIGN(order.quantity, read_optional_field_decimal(row, "sz"));
  DURU_TRY_ASSIGN(order.tp_trigger_price, read_positive_optional_decimal(row, "tpTriggerPx"));
  DURU_TRY_ASSIGN(const std::optional<Decimal> stop_loss, read_positive_optional_decimal(row, "slTriggerPx"));
  DURU_TRY_ASSIGN(const std::optional<Decimal> trigger, read_positive_optional_decimal(row, "triggerPx"));
  // The row's own stop-loss price wins, and the general trigger price stands in only when there is
  // none: slTriggerPx 95 beside triggerPx 97 gives 95, triggerPx 97 alone gives 97. Both are read
  // before the choice, so an error in reading either fails the row.
  order.sl_trigger_price = stop_loss ? stop_loss : trigger;
  order.created_at = readable_text(row, "cTime").value_or("");
  order.position_side = readable_text(row, "posSide");
  return Status();
}

// Binance sends one trigger price, and the order type decides which of the two prices it becomes.
// The type is therefore required, while the trigger itself may be absent.
Status read_binance(ProtectionOrder& order, const nlohmann::json& row) {
  DURU_TRY_ASSIGN(std::optional<Decimal> trigger, read_optional_field_decimal(row, "triggerPrice"));
  DURU_TRY_ASSIGN(const std::string type, read_field_text(row, "orderType"));
  // The words are looked for anywhere in the type and in upper case: TAKE_PROFIT and
  // TAKE_PROFIT_MARKET set the take-profit price, while STOP_MARKET sets the stop-loss price.
  place_trigger(order, std::move(trigger), type.find("TAKE_PROFIT") != std::string::npos);
  DURU_TRY_ASSIGN(order.order_id, strategy_id(row, "algoId"));
  order.client_order_id = readable_text(row, "clientAlgoId");
  DURU_TRY_ASSIGN(order.symbol, read_field_text(row, "symbol"));
  // An error from the side parser fails the row here, whereas the OKX and Bitget readers leave an
  // unreadable side empty.
  DURU_TRY_ASSIGN(order.side, parse_order_side(row));
  DURU_TRY_ASSIGN(order.quantity, read_optional_field_decimal(row, "quantity"));
  order.created_at = readable_text(row, "createTime").value_or("");
  order.position_side = readable_text(row, "positionSide");
  return Status();
}

Status read_bitget(ProtectionOrder& order, const nlohmann::json& row, std::string_view kind) {
  DURU_TRY_ASSIGN(order.order_id, strategy_id(row, "orderId"));
  order.client_order_id = readable_text(row, "clientOid");
  DURU_TRY_ASSIGN(order.symbol, read_field_text(row, "symbol"));
  order.side = readable_text(row, "side");
  DURU_TRY_ASSIGN(order.quantity, read_optional_field_decimal(row, "qty"));
  DURU_TRY_ASSIGN(order.tp_trigger_price, read_positive_optional_decimal(row, "takeProfit"));
  DURU_TRY_ASSIGN(order.sl_trigger_price, read_positive_optional_decimal(row, "stopLoss"));
  // Only a row listed as "trigger" and without a stop-loss price falls back to its own trigger
  // price. Such a row with takeProfit 110 and triggerPrice 100 gives 110 and 100; a "tpsl" row's
  // triggerPrice is not read.
  if (!order.sl_trigger_price && kind == "trigger") {
    DURU_TRY_ASSIGN(order.sl_trigger_price, read_optional_field_decimal(row, "triggerPrice"));
  }
  order.created_at = readable_text(row, "createdTime").value_or("");
  order.position_side = readable_text(row, "posSide");
  return Status();
}

// Gate.io nests its rows: the order to be placed sits under "initial" for futures or "put" for
// spot, the trigger under "trigger", and the ID and time on the row itself.
Status read_gate(ProtectionOrder& order, const nlohmann::json& row, AssetType market) {
  const bool futures = market == AssetType::Futures;
  // A row that is no object gets the end iterator and is refused on the next line, so the part is
  // dereferenced only once it has been found.
  const auto part = row.is_object() ? row.find(futures ? "initial" : "put") : row.end();
  if (!row.is_object() || part == row.end()) return EngineError("protection initial order unavailable");
  const auto trigger = row.find("trigger");
  if (trigger == row.end()) return EngineError("protection trigger unavailable");
  if (futures) {
    DURU_TRY_ASSIGN(order.quantity, read_optional_field_decimal(*part, "size"));
    // The side of a futures row comes from the sign of its size, so a row without a size has no
    // side either. Spot rows name their side in the order part.
    if (order.quantity) order.side = derive_side_from_sign(*order.quantity);
  } else {
    DURU_TRY_ASSIGN(order.quantity, read_optional_field_decimal(*part, "amount"));
    order.side = readable_text(*part, "side");
  }
  DURU_TRY_ASSIGN(order.order_id, strategy_id(row, "id"));
  order.client_order_id = readable_text(*part, "text");
  if (futures) {
    DURU_TRY_ASSIGN(order.symbol, read_field_text(*part, "contract"));
  } else {
    DURU_TRY_ASSIGN(order.symbol, read_field_text(row, "market"));
  }
  DURU_TRY_ASSIGN(order.sl_trigger_price, read_optional_field_decimal(*trigger, "price"));
  order.created_at = readable_text(row, futures ? "create_time" : "ctime").value_or("");
  return Status();
}

Status read_bybit(ProtectionOrder& order, const nlohmann::json& row) {
  // The type is lowered before the search, so TakeProfit and PartialTakeProfit both match
  // "takeprofit". A missing type becomes the empty text, which matches nothing and makes the
  // trigger a stop-loss.
  const std::string stop_type = ascii_lower(readable_text(row, "stopOrderType").value_or(""));
  DURU_TRY_ASSIGN(std::optional<Decimal> trigger, read_optional_field_decimal(row, "triggerPrice"));
  DURU_TRY_ASSIGN(order.order_id, read_field_text(row, "orderId"));
  order.client_order_id = readable_text(row, "orderLinkId");
  DURU_TRY_ASSIGN(order.symbol, read_field_text(row, "symbol"));
  if (std::optional<std::string> side = readable_text(row, "side")) order.side = ascii_lower(*side);
  DURU_TRY_ASSIGN(order.quantity, read_optional_field_decimal(row, "qty"));
  place_trigger(order, std::move(trigger), stop_type.find("takeprofit") != std::string::npos);
  order.created_at = readable_text(row, "createdTime").value_or("");
  // The position index is kept as the venue's text and is not translated into a side word.
  order.position_side = readable_text(row, "positionIdx");
  return Status();
}

}  // namespace

Result<ProtectionOrder> parse_protection_order(Exchange exchange, const nlohmann::json& row, AssetType market,
                                               std::string_view kind) {
  ProtectionOrder order;
  Status read;
  switch (exchange) {
    case Exchange::Okx:
      read = read_okx(order, row);
      break;
    case Exchange::Binance:
      read = read_binance(order, row);
      break;
    case Exchange::Bitget:
      read = read_bitget(order, row, kind);
      break;
    case Exchange::Gate:
      read = read_gate(order, row, market);
      break;
    case Exchange::Bybit:
      read = read_bybit(order, row);
      break;
  }
  // The readers fill the order in place and may stop halfway, so the status is checked before the
  // order can leave; a half-read one is dropped with the error.
  if (!read) return std::move(read).error();
  // The market is the one the caller asked for, not a field of the row. The removal of duplicates
  // in fetch_protection_orders relies on it.
  order.asset_type = market_word(market);
  return order;
}

}  // namespace duru::trader
