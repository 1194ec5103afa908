// One branch per venue, each building the whole request from the same derived texts.
#include "exchanges/orders/order_calls.hpp"

#include <charconv>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "exchanges/venues/venue_formatting.hpp"

namespace duru::trader {
namespace {

// What every venue branch reads of the order, worked out once.
struct OrderTexts {
  // The three references borrow the arguments of build_order_call, so this struct must not outlive
  // that call.
  const OrderRequest& request;
  const InstrumentRules& rules;
  const std::string& client_order_id;
  PositionMode mode;
  std::string side;      // "buy" or "sell"
  std::string position;  // "long", "short" or "net"
  std::string quantity;  // trailing zeros removed
  std::string price;     // own scale; empty unless limit
  std::string trigger;   // own scale; empty unless conditional
  bool limit = false;
  // Taken from the request's action, not from its side: a sell may open a short and a buy may
  // close one.
  bool close = false;
  bool conditional = false;
  bool futures = false;

  bool buy() const { return request.side == OrderSide::Buy; }
  // A missing direction would read as below; build_order_call therefore refuses a trigger without
  // a direction before a venue branch runs.
  bool above() const { return request.trigger_direction == TriggerDirection::Above; }
  bool hedge() const { return mode == PositionMode::Hedge; }
};

// Comparing an empty optional with a value is false, so a request without a position side falls
// through to "net".
std::string position_text(const std::optional<PositionSide>& side) {
  if (side == PositionSide::Long) return "long";
  if (side == PositionSide::Short) return "short";
  return "net";
}

// Sets what all the order calls share. The venue branch still has to add the parameters: Binance
// fills the query, the others the body.
VenueCall signed_post(AssetType asset_type, std::string path) {
  VenueCall call;
  call.asset_type = asset_type;
  call.method = "POST";
  call.path = std::move(path);
  call.signed_call = true;
  return call;
}

OrderCall binance_call(const OrderTexts& o) {
  OrderCall out;
  QueryPairs query;
  push_query_pair(query, "symbol", o.rules.symbol);
  push_query_pair(query, "side", o.buy() ? "BUY" : "SELL");
  push_query_pair(query, "quantity", o.quantity);
  if (o.conditional) {
    // Whether the trigger is reached from the profitable side decides take-profit against stop.
    const bool take_profit = o.buy() != o.above();
    // A buy triggered above the market has buy and above both true, so it is a stop; a sell
    // triggered above is a take-profit. Below the market the two swap. The limit flag then picks
    // the plain type or its _MARKET form.
    const char* type = take_profit ? (o.limit ? "TAKE_PROFIT" : "TAKE_PROFIT_MARKET") : (o.limit ? "STOP" : "STOP_MARKET");
    push_query_pair(query, "algoType", "CONDITIONAL");
    push_query_pair(query, "clientAlgoId", o.client_order_id);
    push_query_pair(query, "triggerPrice", o.trigger);
    push_query_pair(query, "type", type);
    push_query_pair(query, "workingType", "CONTRACT_PRICE");
  } else {
    push_query_pair(query, "type", o.limit ? "LIMIT" : "MARKET");
    push_query_pair(query, "newClientOrderId", o.client_order_id);
  }
  // Price and time in force go together and only with limit orders, since Binance rejects them on
  // a market order.
  if (o.limit) {
    push_query_pair(query, "price", o.price);
    push_query_pair(query, "timeInForce", "GTC");
  }
  if (o.futures) {
    push_query_pair(query, "positionSide", !o.hedge() ? "BOTH" : o.position == "long" ? "LONG" : "SHORT");
    // Binance does not accept reduceOnly in hedge mode, where the side and positionSide together
    // already say whether the order closes: SELL with LONG reduces a long.
    if (!o.hedge() && o.close) push_query_pair(query, "reduceOnly", "true");
  }
  const char* path = o.conditional ? "/fapi/v1/algoOrder" : o.futures ? "/fapi/v1/order" : "/api/v3/order";
  out.call = signed_post(o.request.asset_type, path);
  out.call.query = std::move(query);
  out.strategy = o.conditional;
  return out;
}

OrderCall okx_call(const OrderTexts& o, const BrokerCodes& codes) {
  nlohmann::json body = nlohmann::json::object();
  body["instId"] = o.rules.symbol;
  // Spot is sent as "cash" whatever the margin mode. For futures only an explicit isolated mode
  // gives "isolated"; anything else becomes "cross".
  body["tdMode"] = !o.futures ? "cash" : o.request.margin_mode == MarginMode::Isolated ? "isolated" : "cross";
  body["side"] = o.side;
  body["sz"] = o.quantity;
  body["tag"] = codes.okx_tag;
  if (o.conditional) {
    body["ordType"] = "trigger";
    body["algoClOrdId"] = o.client_order_id;
    body["triggerPx"] = o.trigger;
    // An order price of "-1" tells OKX to execute at market once the trigger is hit.
    body["orderPx"] = o.limit ? o.price : "-1";
  } else {
    body["ordType"] = o.limit ? "limit" : "market";
    // A conditional order carries the client ID as algoClOrdId and a regular one as clOrdId; the
    // acknowledgement parser looks for the echo under the same two names.
    body["clOrdId"] = o.client_order_id;
    if (o.limit) body["px"] = o.price;
  }
  if (o.futures) {
    body["posSide"] = o.position;
    if (!o.hedge() && o.close) body["reduceOnly"] = true;
  } else {
    // Makes sz count the base currency. Without it OKX reads the size of a spot market buy as
    // quote currency, so 0.5 on BTC-USDT would mean 0.5 USDT instead of 0.5 BTC.
    body["tgtCcy"] = "base_ccy";
  }
  OrderCall out;
  out.call = signed_post(o.request.asset_type, o.conditional ? "/api/v5/trade/order-algo" : "/api/v5/trade/order");
  out.call.body = std::move(body);
  out.strategy = o.conditional;
  return out;
}

Result<OrderCall> bitget_call(const OrderTexts& o) {
  // Refused before anything is built, because a base quantity of 0.5 would be spent as 0.5 of the
  // quote currency. Spot market sells and spot limit orders count the base currency and pass.
  if (!o.futures && !o.limit && o.buy()) {
    return EngineError("Bitget spot market buy uses quote amount; base-quantity request unsupported");
  }
  nlohmann::json body = nlohmann::json::object();
  body["category"] = o.futures ? "USDT-FUTURES" : "SPOT";
  body["symbol"] = o.rules.symbol;
  body["side"] = o.side;
  body["orderType"] = o.limit ? "limit" : "market";
  body["qty"] = o.quantity;
  body["clientOid"] = o.client_order_id;
  body["timeInForce"] = o.limit ? "gtc" : "ioc";
  if (o.limit) body["price"] = o.price;
  // A futures order gets exactly one of the next two members: posSide in hedge mode, reduceOnly in
  // one-way mode. Spot gets neither.
  if (o.futures && o.hedge()) body["posSide"] = o.position;
  if (o.futures && !o.hedge()) body["reduceOnly"] = o.close ? "YES" : "NO";
  OrderCall out;
  out.call = signed_post(o.request.asset_type, "/api/v3/trade/place-order");
  out.call.body = std::move(body);
  return out;
}

// Futures sizes count whole contracts, signed by side; a fraction or a count past 64 bits cannot be sent.
Result<std::int64_t> gate_contract_count(const std::string& quantity_text) {
  std::int64_t count = 0;
  const char* end = quantity_text.data() + quantity_text.size();
  const auto [stop, error] = std::from_chars(quantity_text.data(), end, count);
  // Both tests are needed. "12.5" parses as 12 without an error but stops at the point, while an
  // empty text or a count too large sets the error. A quantity of 3.00 passes, since its trailing
  // zeros were removed beforehand.
  if (error != std::errc() || stop != end) return EngineError("Gate quantity must be integer contracts");
  return count;
}

Result<OrderCall> gate_call(const OrderTexts& o) {
  OrderCall out;
  // Spot returns inside this branch, so the whole-contract rule below applies to futures only and
  // a spot amount may have a fraction.
  if (!o.futures) {
    if (!o.limit && o.buy()) {
      return EngineError("Gate spot market buy uses quote amount; base-quantity request unsupported");
    }
    nlohmann::json body = nlohmann::json::object();
    body["currency_pair"] = o.rules.symbol;
    body["account"] = "spot";
    body["side"] = o.side;
    body["type"] = o.limit ? "limit" : "market";
    body["amount"] = o.quantity;
    body["time_in_force"] = o.limit ? "gtc" : "ioc";
    body["text"] = o.client_order_id;
    if (o.limit) body["price"] = o.price;
    out.call = signed_post(AssetType::Spot, "/api/v4/spot/orders");
    out.call.body = std::move(body);
    return out;
  }
  DURU_TRY_ASSIGN(const std::int64_t contracts, gate_contract_count(o.quantity));
  nlohmann::json order = nlohmann::json::object();
  order["contract"] = o.rules.symbol;
  // The futures order has no side member; the sign carries the direction. Three contracts are sent
  // as 3 for a buy and -3 for a sell.
  order["size"] = o.buy() ? contracts : -contracts;
  // Gate takes a futures price of "0" together with "ioc" as a market order, so this line and the
  // next must change together.
  order["price"] = o.limit ? o.price : "0";
  order["tif"] = o.limit ? "gtc" : "ioc";
  order["text"] = o.client_order_id;
  order["reduce_only"] = o.close;
  if (!o.conditional) {
    out.call = signed_post(AssetType::Futures, "/api/v4/futures/usdt/orders");
    out.call.body = std::move(order);
    return out;
  }
  nlohmann::json trigger = {{"strategy_type", 0}, {"price_type", 0}, {"price", o.trigger},
                            {"rule", o.above() ? 1 : 2}, {"expiration", 86400}};
  out.call = signed_post(AssetType::Futures, "/api/v4/futures/usdt/price_orders");
  // The order built above is nested whole under "initial", to be placed when the trigger fires. It
  // is moved, so it must not be read afterwards.
  out.call.body = nlohmann::json{{"initial", std::move(order)}, {"trigger", std::move(trigger)}};
  // Gate's price orders are kept apart from its regular ones; the flag lets the acknowledgement
  // parser prefix their ID.
  out.strategy = true;
  return out;
}

// Bybit keeps conditional orders among its regular ones: the same endpoint, and no strategy flag.
OrderCall bybit_call(const OrderTexts& o) {
  nlohmann::json body = nlohmann::json::object();
  body["category"] = o.futures ? "linear" : "spot";
  body["symbol"] = o.rules.symbol;
  body["side"] = o.buy() ? "Buy" : "Sell";
  body["orderType"] = o.limit ? "Limit" : "Market";
  body["qty"] = o.quantity;
  body["orderLinkId"] = o.client_order_id;
  if (o.limit) {
    body["price"] = o.price;
    body["timeInForce"] = "GTC";
  }
  if (o.futures) {
    // One-way mode is 0; in hedge mode a long is 1 and a short 2.
    body["positionIdx"] = !o.hedge() ? 0 : o.position == "long" ? 1 : 2;
    body["reduceOnly"] = o.close;
  } else {
    // Fixes the unit of qty to the base coin. Bybit would otherwise take a spot market buy in
    // quote currency; with this member the buy needs no refusal as on Bitget or Gate.
    body["marketUnit"] = "baseCoin";
    body["isLeverage"] = 0;
  }
  // The trigger members are added to the body already built, so a conditional order differs from a
  // regular one by these three alone.
  if (o.conditional) {
    body["triggerPrice"] = o.trigger;
    body["triggerDirection"] = o.above() ? 1 : 2;
    body["triggerBy"] = "LastPrice";
  }
  OrderCall out;
  out.call = signed_post(o.request.asset_type, "/v5/order/create");
  out.call.body = std::move(body);
  return out;
}

}  // namespace

Result<OrderCall> build_order_call(Exchange exchange, const BrokerCodes& codes, const OrderRequest& request,
                                   const InstrumentRules& rules, const Decimal& venue_quantity, PositionMode mode) {
  // Has to precede the building of the texts, which dereferences the client ID.
  if (!request.client_order_id) return EngineError("client ID required");
  // Placement proves both before it gets here; a caller that skipped those checks still never sends an
  // order whose price or trigger side would be guessed.
  if (request.order_type == OrderType::Limit && !request.price) return EngineError("limit price required");
  if (request.trigger_price && !request.trigger_direction) {
    return EngineError("conditional trigger direction required");
  }
  // The values follow the declaration order of OrderTexts, so moving a member there changes what
  // lands where. The two empty texts are price and trigger, filled below only when they apply. A
  // quantity of 0.500 becomes "0.5", while a price of 100.10 stays "100.10".
  OrderTexts texts{request, rules, *request.client_order_id, mode, request.side == OrderSide::Buy ? "buy" : "sell",
                   position_text(request.position_side), trimmed_decimal_text(venue_quantity), "", ""};
  texts.limit = request.order_type == OrderType::Limit;
  texts.close = request.action == OrderAction::Close;
  texts.conditional = request.trigger_price.has_value();
  texts.futures = request.asset_type == AssetType::Futures;
  if (texts.limit && request.price) texts.price = decimal_to_string(*request.price);
  if (texts.conditional) texts.trigger = decimal_to_string(*request.trigger_price);

  // Starts as an error, so an exchange that no case handles returns this instead of an empty call.
  Result<OrderCall> built = EngineError("unsupported exchange");
  switch (exchange) {
    case Exchange::Binance:
      built = binance_call(texts);
      break;
    case Exchange::Okx:
      built = okx_call(texts, codes);
      break;
    case Exchange::Bitget:
      built = bitget_call(texts);
      break;
    case Exchange::Gate:
      built = gate_call(texts);
      break;
    case Exchange::Bybit:
      built = bybit_call(texts);
      break;
  }
  // Filled in once for all the venues, and only when a call was built. The side stays lower case
  // even where the request says "BUY" or "Buy", and the quantity stays unsigned even where Gate's
  // size is negative.
  if (built) {
    built->side = texts.side;
    built->quantity = texts.quantity;
  }
  return built;
}

}  // namespace duru::trader
