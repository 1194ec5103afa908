// One public ticker request per venue and the member each keeps its last price in.
#include "exchanges/orders/placement_ticker.hpp"

#include <nlohmann/json.hpp>

#include "common/json_members.hpp"
#include "exchanges/transport/response_outcome.hpp"
#include "exchanges/transport/send_exchange_request.hpp"
#include "exchanges/venues/venue_readers.hpp"

namespace duru::trader {
namespace {

// The first row of a ticker list.
Result<nlohmann::json> first_ticker_row(const nlohmann::json& list) {
  DURU_TRY_ASSIGN(std::vector<nlohmann::json> rows, require_result_list(list));
  // Must come before front(), which is undefined on an empty vector. The rows are held in a
  // non-const local so that the first one can be moved out instead of copied.
  if (rows.empty()) return EngineError("ticker unavailable");
  return std::move(rows.front());
}

}  // namespace

// Leaves the signed flag untouched, unlike the calls that write. Each venue's branch must name
// both the instrument and, where the path does not separate them, the market: Bitget and Bybit use
// one path for spot and futures and need the category as well.
VenueCall placement_ticker_call(Exchange exchange, AssetType asset_type, std::string_view venue_symbol) {
  const bool futures = asset_type == AssetType::Futures;
  VenueCall call;
  call.asset_type = asset_type;
  call.method = "GET";
  switch (exchange) {
    case Exchange::Okx:
      call.path = "/api/v5/market/ticker";
      push_query_pair(call.query, "instId", venue_symbol);
      break;
    case Exchange::Binance:
      call.path = futures ? "/fapi/v1/ticker/price" : "/api/v3/ticker/price";
      push_query_pair(call.query, "symbol", venue_symbol);
      break;
    case Exchange::Bitget:
      call.path = "/api/v3/market/tickers";
      push_query_pair(call.query, "category", futures ? "USDT-FUTURES" : "SPOT");
      push_query_pair(call.query, "symbol", venue_symbol);
      break;
    case Exchange::Gate:
      call.path = futures ? "/api/v4/futures/usdt/tickers" : "/api/v4/spot/tickers";
      push_query_pair(call.query, futures ? "contract" : "currency_pair", venue_symbol);
      break;
    case Exchange::Bybit:
      call.path = "/v5/market/tickers";
      push_query_pair(call.query, "category", futures ? "linear" : "spot");
      push_query_pair(call.query, "symbol", venue_symbol);
      break;
  }
  return call;
}

Result<Decimal> read_placement_ticker_price(Exchange exchange, const nlohmann::json& body) {
  // Removes the venue's envelope first, so the branches below deal only with the shape of the
  // payload: a list for OKX, Gate and Bitget, a single object for Binance, and an object holding a
  // list for Bybit.
  DURU_TRY_ASSIGN(const nlohmann::json payload, extract_response_payload(exchange, body));
  switch (exchange) {
    case Exchange::Okx:
    case Exchange::Gate:
    case Exchange::Bitget: {
      DURU_TRY_ASSIGN(const nlohmann::json row, first_ticker_row(payload));
      // The three venues share the list shape but not the member name. A row without a positive
      // value under the chosen name gives an error, not a zero price that would distort the
      // notional check.
      return read_positive_field_decimal(row, exchange == Exchange::Bitget ? "lastPrice" : "last");
    }
    case Exchange::Binance:
      return read_positive_field_decimal(payload, "price");
    case Exchange::Bybit: {
      const nlohmann::json* list = find_member(payload, "list");
      // The member is tested for null before it is dereferenced below. A missing list and an empty
      // one end in the same "ticker unavailable" error, the second through first_ticker_row.
      if (list == nullptr) return EngineError("ticker unavailable");
      DURU_TRY_ASSIGN(const nlohmann::json row, first_ticker_row(*list));
      return read_positive_field_decimal(row, "lastPrice");
    }
  }
  // Reached only by an enumeration value without a case above, since each branch returns.
  return EngineError("ticker unavailable");
}

Result<Decimal> fetch_placement_ticker_price(const HardenedAdapter& adapter, AssetType asset_type,
                                             std::string_view venue_symbol) {
  DURU_TRY_ASSIGN(const nlohmann::json body,
                  send_exchange_request(adapter, placement_ticker_call(adapter.exchange, asset_type, venue_symbol)));
  return read_placement_ticker_price(adapter.exchange, body);
}

}  // namespace duru::trader
