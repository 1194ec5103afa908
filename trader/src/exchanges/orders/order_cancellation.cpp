// The cancellation request per venue, its send and its acknowledgement.
#include "exchanges/orders/order_cancellation.hpp"

#include <nlohmann/json.hpp>

#include "exchanges/orders/cancellation_acknowledgement.hpp"
#include "exchanges/orders/order_acknowledgement.hpp"
#include "exchanges/reconciliation/strategy_order_lookup.hpp"
#include "exchanges/reconciliation/strategy_order_state.hpp"
#include "exchanges/transport/exchange_adapter.hpp"
#include "exchanges/transport/send_exchange_request.hpp"
#include "exchanges/venue_fields.hpp"
#include "exchanges/venues/client_order_ids.hpp"
#include "exchanges/venues/exchange_names.hpp"
#include "exchanges/venues/venue_symbols.hpp"

namespace duru::trader {

namespace {

// An empty string becomes absent here, so later code can treat a set optional as a non-empty ID
// and choose between the two IDs by has_value alone.
std::optional<std::string> given(const std::optional<std::string>& id) {
  if (!id || id->empty()) return std::nullopt;
  return id;
}

// The venue's ID of the strategy order the client ID names, found by reading the venue's strategy orders.
// It comes from a venue answer, so it is held to the same rule as the caller's IDs before it is sent.
Result<std::string> find_strategy_venue_id(const HardenedAdapter& adapter, std::string_view symbol,
                                           AssetType asset_type, const std::string& client_order_id) {
  // Only the client ID is passed as a key, and the exchange ID is explicitly absent. A lookup
  // failure returns from here, before any cancellation request is built.
  DURU_TRY_ASSIGN(const ExchangeOrderStatus found,
                  find_strategy_order(adapter, symbol, asset_type, std::nullopt, client_order_id));
  // The cancellation endpoints take the bare ID, so the strategy marker comes off before the
  // check: "algo:123" is checked and sent as "123".
  std::string venue_id(strip_strategy_prefix(found.exchange_order_id));
  if (!is_plain_exchange_order_id(venue_id)) return EngineError("invalid exchange order ID");
  return venue_id;
}

// Fills in only what the venues share. The body or query stays empty for the venue's own branch to
// add, and the signed flag is set here so that no branch has to remember it.
VenueCall signed_write(AssetType asset_type, std::string method, std::string path) {
  VenueCall call;
  call.asset_type = asset_type;
  call.method = std::move(method);
  call.path = std::move(path);
  call.signed_call = true;
  return call;
}

// The request of one cancellation. `target.venue_id` is set when the caller gave an exchange ID; a strategy
// order that must first be found fills it in here, so that the acknowledgement is checked against what the
// caller named, never against an ID a lookup supplied.
Result<VenueCall> build_cancellation_call(const HardenedAdapter& adapter, std::string_view symbol,
                                          AssetType asset_type, const std::string& venue_symbol,
                                          const CancellationTarget& target) {
  const bool futures = asset_type == AssetType::Futures;
  // This one flag chooses both the ID value and, in the branches below, the field name it is sent
  // under, so the two cannot disagree. With no venue ID the client ID is dereferenced unchecked;
  // cancel_exchange_order guarantees that at least one of them is set.
  const bool by_venue_id = target.venue_id.has_value();
  const std::string& id = by_venue_id ? *target.venue_id : *target.client_order_id;
  // Runs a venue read only when it is called and only when the caller gave no exchange ID. Just
  // the OKX and Gate strategy branches call it, because their requests here carry only the venue's
  // own strategy ID.
  const auto lookup_id = [&]() -> Result<std::string> {
    if (by_venue_id) return id;
    return find_strategy_venue_id(adapter, symbol, asset_type, id);
  };
  switch (adapter.exchange) {
    case Exchange::Okx: {
      VenueCall call = signed_write(asset_type, "POST", "");
      // The path was left empty above because the two kinds of order differ in body shape as well
      // as endpoint. A strategy cancellation sends an array holding one object, while a regular
      // one sends a bare object. The explicit json::array call is needed, since the inner braces
      // alone would build just the object.
      if (target.strategy) {
        DURU_TRY_ASSIGN(const std::string algo_id, lookup_id());
        call.path = "/api/v5/trade/cancel-algos";
        call.body = nlohmann::json::array({{{"algoId", algo_id}, {"instId", venue_symbol}}});
      } else {
        call.path = "/api/v5/trade/cancel-order";
        call.body = nlohmann::json{{"instId", venue_symbol}, {by_venue_id ? "ordId" : "clOrdId", id}};
      }
      return call;
    }
    case Exchange::Binance: {
      // Refused before the call is built. From here on a strategy order implies futures, which is
      // why the path choice below tests the strategy flag first and needs no spot variant for it.
      if (target.strategy && !futures) return EngineError("Binance spot conditional cancellation unsupported");
      VenueCall call = signed_write(asset_type, "DELETE",
                                    target.strategy ? "/fapi/v1/algoOrder" : futures ? "/fapi/v1/order" : "/api/v3/order");
      push_query_pair(call.query, "symbol", venue_symbol);
      if (target.strategy) {
        // The client ID travels directly under its own parameter name, so a Binance strategy order
        // needs no lookup, unlike one on OKX or Gate.
        push_query_pair(call.query, by_venue_id ? "algoId" : "clientAlgoId", id);
      } else {
        push_query_pair(call.query, by_venue_id ? "orderId" : "origClientOrderId", id);
      }
      return call;
    }
    case Exchange::Bitget: {
      VenueCall call = signed_write(
          asset_type, "POST", target.strategy ? "/api/v3/trade/cancel-strategy-order" : "/api/v3/trade/cancel-order");
      // Strategy and regular orders share this body, so the strategy flag affects only the path.
      // The category must follow the asset type, because the paths do not tell spot from futures.
      call.body = nlohmann::json{{"category", futures ? "USDT-FUTURES" : "SPOT"},
                                 {"symbol", venue_symbol},
                                 {by_venue_id ? "orderId" : "clientOid", id}};
      return call;
    }
    case Exchange::Gate: {
      // The ID is one path segment; percent-encoding keeps it one whatever it holds.
      if (target.strategy) {
        DURU_TRY_ASSIGN(const std::string price_order_id, lookup_id());
        if (!futures) return EngineError("Gate spot protection unsupported");
        return signed_write(asset_type, "DELETE", "/api/v4/futures/usdt/price_orders/" + percent_encode(price_order_id));
      }
      // Either kind of ID goes into the same path segment, so by_venue_id plays no part in Gate's
      // regular cancellations.
      if (futures) return signed_write(asset_type, "DELETE", "/api/v4/futures/usdt/orders/" + percent_encode(id));
      VenueCall call = signed_write(asset_type, "DELETE", "/api/v4/spot/orders/" + percent_encode(id));
      // The spot path does not name the market, so the currency pair goes in the query. The
      // futures calls above send no symbol at all.
      push_query_pair(call.query, "currency_pair", venue_symbol);
      return call;
    }
    case Exchange::Bybit: {
      // Conditional orders share the regular endpoint.
      VenueCall call = signed_write(asset_type, "POST", "/v5/order/cancel");
      call.body = nlohmann::json{{"category", futures ? "linear" : "spot"},
                                 {"symbol", venue_symbol},
                                 {by_venue_id ? "orderId" : "orderLinkId", id}};
      return call;
    }
  }
  // Each case above returns, so this is reached only by an enumeration value that has no case. A
  // new venue needs its own branch to get past it.
  return EngineError("unsupported exchange");
}

}  // namespace

Status cancel_exchange_order(const HardenedAdapter& adapter, std::string_view symbol, AssetType asset_type,
                             const std::optional<std::string>& exchange_order_id,
                             const std::optional<std::string>& client_order_id, bool conditional) {
  // Kept apart from target.venue_id because this copy may still carry the "algo:" prefix, while
  // the target receives the bare ID only after it has been checked.
  const std::optional<std::string> exchange_id = given(exchange_order_id);
  CancellationTarget target;
  target.client_order_id = given(client_order_id);
  if (!exchange_id && !target.client_order_id) return EngineError("exchange order ID or stable client ID required");
  // The client ID is validated even when an exchange ID will address the order, because it is
  // still handed to send_exchange_request and to the acknowledgement check through the target.
  if (target.client_order_id) {
    DURU_TRY(validate_client_order_id(adapter.exchange, *adapter.broker_codes, *target.client_order_id));
  }
  DURU_TRY_ASSIGN(const std::string venue_symbol, to_venue_symbol(adapter.exchange, symbol, asset_type));
  if (exchange_id) {
    std::string_view venue_id = *exchange_id;
    // Either signal is enough. "algo:123" with `conditional` false gives a strategy order with ID
    // "123", and a plain "123" with `conditional` true gives the same target. The flag is worked
    // out before the prefix is removed, since the prefix may be the only evidence.
    target.strategy = conditional || venue_id.starts_with(kStrategyIdPrefix);
    if (venue_id.starts_with(kStrategyIdPrefix)) venue_id.remove_prefix(kStrategyIdPrefix.size());
    // "algo:" alone names no order: an empty ID is never sent.
    if (!is_plain_exchange_order_id(venue_id)) return EngineError("invalid exchange order ID");
    target.venue_id = std::string(venue_id);
  } else {
    // A client ID carries no strategy marker that is read here, so the caller's flag alone
    // decides. A wrong flag sends the request to the wrong endpoint on venues that separate the
    // two kinds.
    target.strategy = conditional;
  }
  DURU_TRY_ASSIGN(const VenueCall call, build_cancellation_call(adapter, symbol, asset_type, venue_symbol, target));
  DURU_TRY_ASSIGN(const nlohmann::json body, send_exchange_request(adapter, call, target.client_order_id));
  // A successful send is not yet a successful cancellation: the status returned is whatever this
  // check makes of the answer, measured against the target.
  return check_cancellation_acknowledgement(adapter.exchange, body, target);
}

Result<CancelOrderResult> cancel_order(const HardenedAdapter& adapter, const CancelOrderRequest& request) {
  // This guard has to stay ahead of the cancellation, because cancel_exchange_order does not
  // itself compare the request's venue and environment with the adapter's.
  DURU_TRY(check_write_target(adapter.exchange, adapter.testnet, request.exchange, request.testnet));
  DURU_TRY(cancel_exchange_order(adapter, request.symbol, request.asset_type, request.order_id,
                                 request.client_order_id, request.order_kind == OpenOrderKind::Conditional));
  CancelOrderResult result;
  result.exchange = display_exchange_name(adapter.exchange);
  // The same conversion with the same arguments already succeeded inside cancel_exchange_order
  // before the write, so it is not a new condition that the cancellation depends on.
  DURU_TRY_ASSIGN(result.symbol, to_venue_symbol(adapter.exchange, request.symbol, request.asset_type));
  // Copied as the caller wrote it, with any "algo:" prefix kept, and left absent when the order
  // was named by client ID alone.
  result.order_id = request.order_id;
  return result;
}

}  // namespace duru::trader
