// The per-venue keys of an order record and the reading rules they share.
#include "exchanges/reconciliation/order_state_parsing.hpp"

#include <nlohmann/json.hpp>

#include "exchanges/venue_fields.hpp"
#include "exchanges/venues/ascii_case.hpp"
#include "exchanges/venues/venue_readers.hpp"

namespace duru::trader {

namespace {

// Reads one venue order record into an ExchangeOrderStatus, with member names chosen by venue and
// market. parse_order_state works in dependent steps: quantities and side first, then the average
// price, which is required once anything is filled, then the position members, and from these the
// open or close action. Quantities, status, order ID and symbol must be readable or the parse
// fails, while the position members and client ID are left unset when they cannot be read. The
// side and action readers can also be called on their own.
struct OrderKeys {
  std::string_view quantity;
  std::string_view filled;  // empty on Gate futures, whose fill is size minus left
  std::string_view avg_price;
  std::string_view status;
  std::string_view order_id;
  std::string_view client_id;
  std::string_view symbol;
  std::string_view position_side;
};

// The strings fill OrderKeys by position, so a new member needs a string at the same place in each
// list.
OrderKeys keys_for(Exchange exchange, AssetType asset_type) {
  switch (exchange) {
    case Exchange::Okx:
      return {"sz", "accFillSz", "avgPx", "state", "ordId", "clOrdId", "instId", "posSide"};
    case Exchange::Binance:
      return {"origQty", "executedQty",   "avgPrice", "status",
              "orderId", "clientOrderId", "symbol",   "positionSide"};
    case Exchange::Bitget:
      return {"qty", "cumExecQty", "avgPrice", "orderStatus", "orderId", "clientOid", "symbol", "posSide"};
    case Exchange::Gate:
      if (asset_type == AssetType::Futures) {
        return {"size", "", "fill_price", "status", "id", "text", "contract", "positionIdx"};
      }
      return {"amount", "filled_amount", "avg_deal_price", "status",
              "id",     "text",          "currency_pair",  "positionIdx"};
    case Exchange::Bybit:
      return {"qty",     "cumExecQty",  "avgPrice", "orderStatus",
              "orderId", "orderLinkId", "symbol",   "positionIdx"};
  }
  return {};
}

// Null counts as missing, so an optional member sent as null is skipped instead of causing a read
// error.
bool has_value(const nlohmann::json& record, std::string_view name) {
  const auto found = record.find(name);
  return found != record.end() && !found->is_null();
}

// Takes both the numeric and the worded forms whatever the venue. The match is exact: "LONG" and
// "long" are known, while "Long" gives nothing.
std::optional<PositionSide> map_position_side(std::string_view text) {
  if (text == "0" || text == "net" || text == "BOTH") return PositionSide::Both;
  if (text == "1" || text == "LONG" || text == "long") return PositionSide::Long;
  if (text == "2" || text == "SHORT" || text == "short") return PositionSide::Short;
  return std::nullopt;
}

std::optional<bool> read_boolean_member(const nlohmann::json& record, std::string_view name) {
  const auto found = record.find(name);
  if (found == record.end() || !found->is_boolean()) return std::nullopt;
  return found->get<bool>();
}

// On Gate, "is_reduce_only" wins whenever it is present; if it is not a boolean the answer is
// unknown and "reduce_only" is not tried. Other venues may send a boolean or a word in any letter
// case, so "TRUE" and "yes" both give true. Unknown stays distinct from false.
std::optional<bool> read_reduce_only(Exchange exchange, const nlohmann::json& record) {
  if (exchange == Exchange::Gate) {
    return record.contains("is_reduce_only") ? read_boolean_member(record, "is_reduce_only")
                                             : read_boolean_member(record, "reduce_only");
  }
  const auto found = record.find("reduceOnly");
  if (found == record.end()) return std::nullopt;
  if (found->is_boolean()) return found->get<bool>();
  if (!found->is_string()) return std::nullopt;
  const std::string word = ascii_lower(found->get_ref<const std::string&>());
  if (word == "true" || word == "yes") return true;
  if (word == "false" || word == "no") return false;
  return std::nullopt;
}

// The venue's own "tradeSide" goes before any derivation. A readable word other than "open" or
// "close" leaves the action unknown; only a missing or unreadable member leads to the derivation
// from position and side.
std::optional<OrderAction> derive_position_action(const nlohmann::json& record,
                                                  const ExchangeOrderStatus& status) {
  if (has_value(record, "tradeSide")) {
    if (Result<std::string> trade_side = read_field_text(record, "tradeSide")) {
      if (*trade_side == "open") return OrderAction::Open;
      if (*trade_side == "close") return OrderAction::Close;
      return std::nullopt;
    }
  }
  return action_from_position(status.reduce_only, status.position_side, status.side);
}

Result<Decimal> divide_average(const Decimal& total, const Decimal& filled) {
  Result<Decimal> average = total.div(filled);
  if (!average) return std::move(average).error().with_context("average price out of range");
  return average;
}

}  // namespace

std::optional<OrderAction> action_from_position(std::optional<bool> reduce_only,
                                                std::optional<PositionSide> position_side, OrderSide side) {
  // An empty optional does not equal true, so an unknown flag moves on to the position side.
  // Reduce-only decides first: it means Close even for a buy on a long position.
  if (reduce_only == true) return OrderAction::Close;
  if (position_side == PositionSide::Long)
    return side == OrderSide::Buy ? OrderAction::Open : OrderAction::Close;
  // A short position opens with a sale and closes with a purchase. A Both or unknown position side
  // gives no action, since the side alone cannot tell.
  if (position_side == PositionSide::Short)
    return side == OrderSide::Sell ? OrderAction::Open : OrderAction::Close;
  return std::nullopt;
}

Result<OrderSide> read_order_side(const nlohmann::json& record) {
  DURU_TRY_ASSIGN(const std::string side, parse_order_side(record));
  return side == "buy" ? OrderSide::Buy : OrderSide::Sell;
}

Result<ExchangeOrderStatus> parse_order_state(Exchange exchange, const nlohmann::json& record,
                                              AssetType asset_type) {
  const OrderKeys keys = keys_for(exchange, asset_type);
  const bool futures = asset_type == AssetType::Futures;
  ExchangeOrderStatus status;

  DURU_TRY_ASSIGN(const Decimal signed_quantity, read_field_decimal(record, keys.quantity));
  status.quantity = signed_quantity.abs();
  if (exchange == Exchange::Gate && futures) {
    // Gate futures sign the size and report what is left: size -10 with left -4 is a sale of 10,
    // of which 6 are filled.
    status.side =
        signed_quantity.is_zero() || signed_quantity.is_negative() ? OrderSide::Sell : OrderSide::Buy;
    DURU_TRY_ASSIGN(const Decimal left, read_field_decimal(record, "left"));
    DURU_TRY_ASSIGN(status.filled_quantity, status.quantity.sub(left.abs()));
  } else {
    DURU_TRY_ASSIGN(status.side, read_order_side(record));
    DURU_TRY_ASSIGN(status.filled_quantity, read_field_decimal(record, keys.filled));
  }
  // Keeps the filled quantity between zero and the order's quantity. With size 10, a left of 12
  // would give -2 and is refused here.
  if (status.filled_quantity.is_negative() || status.filled_quantity > status.quantity) {
    return EngineError("invalid order quantities");
  }

  DURU_TRY_ASSIGN(const std::optional<Decimal> reported, read_optional_field_decimal(record, keys.avg_price));
  // A zero or negative average is treated as not reported, so it stays unset for an unfilled
  // order.
  if (reported && !reported->is_zero() && !reported->is_negative()) status.avg_price = reported;
  const bool filled = !status.filled_quantity.is_zero();
  // Binance spot takes the average from the totals, replacing any reported one: 100 quote units
  // over 4 filled give 25. The filled test also keeps the divisor from being zero.
  if (exchange == Exchange::Binance && !futures && filled) {
    DURU_TRY_ASSIGN(const Decimal quote_total, read_field_decimal(record, "cummulativeQuoteQty"));
    DURU_TRY_ASSIGN(status.avg_price, divide_average(quote_total, status.filled_quantity));
  } else if (exchange == Exchange::Gate && !futures && !status.avg_price && filled) {
    DURU_TRY_ASSIGN(const Decimal quote_total, read_field_decimal(record, "filled_total"));
    DURU_TRY_ASSIGN(status.avg_price, divide_average(quote_total, status.filled_quantity));
  }
  if (filled && !status.avg_price) return EngineError("filled order lacks average price");

  if (futures && has_value(record, keys.position_side)) {
    if (Result<std::string> text = read_field_text(record, keys.position_side)) {
      status.position_side = map_position_side(*text);
    }
  }
  status.reduce_only = read_reduce_only(exchange, record);
  // Must follow the reads of side, position side and reduce-only, because the derivation takes
  // them from `status`.
  if (futures) status.position_action = derive_position_action(record, status);

  DURU_TRY_ASSIGN(status.native_status, read_field_text(record, keys.status));
  // Gate's "finished" does not say how the order ended, so "finish_as" replaces it and must then
  // be readable.
  if (exchange == Exchange::Gate && status.native_status == "finished") {
    DURU_TRY_ASSIGN(status.native_status, read_field_text(record, "finish_as"));
  }
  DURU_TRY_ASSIGN(status.exchange_order_id, read_field_text(record, keys.order_id));
  if (has_value(record, keys.client_id)) {
    if (Result<std::string> client_id = read_field_text(record, keys.client_id))
      status.client_order_id = *client_id;
  }
  DURU_TRY_ASSIGN(status.symbol, read_field_text(record, keys.symbol));
  return status;
}

}  // namespace duru::trader
