// The order status request per venue and the choice of the record in its answer.
#include "exchanges/reconciliation/order_status_lookup.hpp"

#include <nlohmann/json.hpp>

#include "exchanges/reconciliation/order_state_parsing.hpp"
#include "exchanges/reconciliation/signed_read.hpp"
#include "exchanges/reconciliation/strategy_order_lookup.hpp"
#include "exchanges/reconciliation/strategy_order_state.hpp"
#include "exchanges/transport/response_outcome.hpp"
#include "exchanges/venue_fields.hpp"
#include "exchanges/venues/client_order_ids.hpp"
#include "exchanges/venues/venue_symbols.hpp"

namespace duru::trader {

namespace {

constexpr std::size_t kMaxExchangeOrderIdLength = 100;

// The length is counted in bytes, and the explicit ranges keep the test independent of the locale.
// The colon is allowed here so that a strategy ID in its prefixed form passes the check that
// fetch_order_status runs before it looks at the prefix.
bool is_valid_exchange_order_id(std::string_view id) {
  if (id.empty() || id.size() > kMaxExchangeOrderIdLength) return false;
  for (const char c : id) {
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                         c == '-' || c == ':' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

// An ID that is present but empty counts as not given, so two empty strings fail the same way as
// two missing ones.
bool is_given(const std::optional<std::string>& id) {
  return id && !id->empty();
}

struct StatusRequest {
  std::string path;
  QueryPairs query;
};

// Sends exactly one identifier. The exchange order ID wins when both are present, and the client
// order ID is then only compared later, in the identity check. Without an exchange order ID the
// client order ID is dereferenced unchecked, so check_order_lookup_ids must have passed first.
StatusRequest build_status_request(Exchange exchange, AssetType asset_type, const std::string& venue_symbol,
                                   const std::optional<std::string>& exchange_order_id,
                                   const std::optional<std::string>& client_order_id) {
  const bool by_exchange_id = exchange_order_id.has_value();
  // Both branches are strings owned by the caller, so the reference binds without a copy and stays
  // valid for the whole function.
  const std::string& id = by_exchange_id ? *exchange_order_id : *client_order_id;
  const bool futures = asset_type == AssetType::Futures;
  StatusRequest request;
  // The venues differ only in the key name for each kind of ID. The lambda picks the key that
  // matches the ID chosen above, so key and value cannot come from different identifiers.
  const auto push_id = [&](std::string_view exchange_key, std::string_view client_key) {
    push_query_pair(request.query, by_exchange_id ? exchange_key : client_key, id);
  };
  switch (exchange) {
    case Exchange::Okx:
      request.path = "/api/v5/trade/order";
      push_query_pair(request.query, "instId", venue_symbol);
      push_id("ordId", "clOrdId");
      break;
    case Exchange::Binance:
      request.path = futures ? "/fapi/v1/order" : "/api/v3/order";
      push_query_pair(request.query, "symbol", venue_symbol);
      push_id("orderId", "origClientOrderId");
      break;
    case Exchange::Bitget:
      request.path = "/api/v3/trade/order-info";
      push_query_pair(request.query, "category", futures ? "USDT-FUTURES" : "SPOT");
      push_query_pair(request.query, "symbol", venue_symbol);
      push_id("orderId", "clientOid");
      break;
    case Exchange::Gate:
      // The ID becomes a path segment; percent-encoding keeps it one.
      request.path =
          std::string(futures ? "/api/v4/futures/usdt/orders/" : "/api/v4/spot/orders/") + percent_encode(id);
      // The futures path already carries the settlement currency and the order ID, so only the
      // spot request has to name the pair.
      if (!futures) push_query_pair(request.query, "currency_pair", venue_symbol);
      break;
    case Exchange::Bybit:
      request.path = "/v5/order/realtime";
      push_query_pair(request.query, "category", futures ? "linear" : "spot");
      push_query_pair(request.query, "symbol", venue_symbol);
      push_id("orderId", "orderLinkId");
      break;
  }
  return request;
}

// The Bybit "list" of a payload: "order list unavailable" without it, "missing exchange result list" when it
// is not a list.
Result<nlohmann::json> bybit_order_list(const nlohmann::json& body) {
  DURU_TRY_ASSIGN(const nlohmann::json payload, extract_response_payload(Exchange::Bybit, body));
  if (!payload.is_object() || !payload.contains("list")) return EngineError("order list unavailable");
  const nlohmann::json& list = payload["list"];
  if (!list.is_array()) return EngineError("missing exchange result list");
  return list;
}

// Unwraps the venue's answer to a single record. The first element of a list is taken without
// comparing it to the requested ID; that proof is left to check_order_identity in
// fetch_order_status, which therefore has to run on whatever this returns.
Result<nlohmann::json> pick_order_record(const HardenedAdapter& adapter, AssetType asset_type,
                                         const StatusRequest& request, const nlohmann::json& body) {
  switch (adapter.exchange) {
    case Exchange::Okx: {
      DURU_TRY_ASSIGN(const nlohmann::json payload, extract_response_payload(Exchange::Okx, body));
      if (!payload.is_array()) return EngineError("missing exchange result list");
      // An empty list is a successful answer, so it has to be turned into an error here, before
      // front() is called on it.
      if (payload.empty()) return EngineError("order not found");
      return payload.front();
    }
    case Exchange::Bybit: {
      // Bybit may need two requests. The second one reuses request.query unchanged, so the history
      // is searched with the same category, symbol and ID as the open list.
      DURU_TRY_ASSIGN(const nlohmann::json open_list, bybit_order_list(body));
      if (!open_list.empty()) return open_list.front();
      // A closed order has left the open list; the history holds it.
      DURU_TRY_ASSIGN(const nlohmann::json history_body,
                      send_signed_read(adapter, asset_type, "/v5/order/history", request.query));
      // The history answer passes the same envelope and list checks as the first one. Only when
      // both lists are empty is the order reported as not found.
      DURU_TRY_ASSIGN(const nlohmann::json history, bybit_order_list(history_body));
      if (history.empty()) return EngineError("order not found");
      return history.front();
    }
    case Exchange::Bitget:
      return extract_response_payload(adapter.exchange, body);
    case Exchange::Binance:
    // The whole body is the order record for these two venues; there is no envelope to remove.
    case Exchange::Gate:
      return body;
  }
  return body;
}

}  // namespace

Status check_order_lookup_ids(const HardenedAdapter& adapter,
                              const std::optional<std::string>& exchange_order_id,
                              const std::optional<std::string>& client_order_id) {
  if (!is_given(exchange_order_id) && !is_given(client_order_id)) {
    return EngineError("exchange ID or client ID required");
  }
  // Presence is tested here, not is_given: an empty exchange order ID beside a valid client order
  // ID passes the first check and is refused at this one, so it never reaches a request path or
  // query.
  if (exchange_order_id && !is_valid_exchange_order_id(*exchange_order_id)) {
    return EngineError("invalid exchange order ID");
  }
  // A client order ID given beside an exchange order ID is validated even when it is empty,
  // because the identity check later receives it as well.
  if (client_order_id && (exchange_order_id || !client_order_id->empty())) {
    DURU_TRY(validate_client_order_id(adapter.exchange, *adapter.broker_codes, *client_order_id));
  }
  return {};
}

// Runs in a fixed order: identifiers checked, strategy IDs diverted, symbol translated, request
// sent, record picked, parsed and matched to the request. validate_strategy_children calls back
// into this function once for each child order.
Result<ExchangeOrderStatus> fetch_order_status(const HardenedAdapter& adapter, std::string_view symbol,
                                               AssetType asset_type,
                                               const std::optional<std::string>& exchange_order_id,
                                               const std::optional<std::string>& client_order_id) {
  DURU_TRY(check_order_lookup_ids(adapter, exchange_order_id, client_order_id));
  // The prefix decides before anything is sent, so a strategy ID is never tried against the
  // ordinary order endpoint.
  if (exchange_order_id && exchange_order_id->starts_with(kStrategyIdPrefix)) {
    return find_strategy_order(adapter, symbol, asset_type, exchange_order_id, client_order_id);
  }
  DURU_TRY_ASSIGN(const std::string venue_symbol, to_venue_symbol(adapter.exchange, symbol, asset_type));
  const StatusRequest request =
      build_status_request(adapter.exchange, asset_type, venue_symbol, exchange_order_id, client_order_id);
  // The result is kept whole instead of being returned on failure, because the kind of error
  // decides whether a strategy lookup follows.
  Result<nlohmann::json> body = send_signed_read(adapter, asset_type, request.path, request.query);
  if (!body) {
    // A futures order the venue does not know by its client ID may be a strategy order placed with that ID.
    if (asset_type == AssetType::Futures && !exchange_order_id && client_order_id &&
        is_order_not_found(body.error())) {
      // Other failures, such as a transport error, skip this branch: they do not show that the
      // order is absent from the ordinary namespace.
      return find_strategy_order(adapter, symbol, asset_type, std::nullopt, client_order_id);
    }
    return std::move(body).error();
  }
  DURU_TRY_ASSIGN(const nlohmann::json record, pick_order_record(adapter, asset_type, request, *body));
  DURU_TRY_ASSIGN(ExchangeOrderStatus status, parse_order_state(adapter.exchange, record, asset_type));
  // Comes last because it compares parsed fields. Without it, a first record belonging to another
  // order would be returned as the answer.
  DURU_TRY(check_order_identity(status, exchange_order_id, client_order_id, venue_symbol));
  return status;
}

}  // namespace duru::trader
