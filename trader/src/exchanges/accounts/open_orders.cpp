// The open-order requests per venue and market, their paging rules and the reading of one row.
#include "exchanges/accounts/open_orders.hpp"

#include <nlohmann/json.hpp>
#include <set>
#include <utility>

#include "exchanges/accounts/account_lists.hpp"
#include "exchanges/accounts/listing_pages.hpp"
#include "exchanges/reconciliation/order_state_parsing.hpp"
#include "exchanges/reconciliation/signed_read.hpp"
#include "exchanges/transport/response_outcome.hpp"
#include "exchanges/venue_fields.hpp"
#include "exchanges/venues/exchange_names.hpp"
#include "exchanges/venues/venue_formatting.hpp"
#include "exchanges/venues/venue_readers.hpp"
#include "exchanges/venues/venue_symbols.hpp"

namespace duru::trader {

namespace {

// The first page's request: the fixed pairs, then the symbol pair (Gate.io spot sends none; Bybit futures
// without a symbol asks for the USDT-settled ones).
ListRequest open_orders_request(Exchange exchange, AssetType market, const std::optional<std::string>& symbol) {
  const bool futures = market == AssetType::Futures;
  ListRequest request;
  // It stays empty for Gate.io spot. The push below then leaves the symbol out, and read_market
  // drops other pairs after reading.
  std::string_view symbol_key;
  switch (exchange) {
    case Exchange::Okx:
      request.path = "/api/v5/trade/orders-pending";
      // This limit is tied to turn_page, which takes exactly 100 rows as the sign that more may
      // follow. Changing only one of the two numbers would end the listing early.
      request.query = copy_query_pairs({{"instType", futures ? "SWAP" : "SPOT"}, {"limit", "100"}});
      symbol_key = "instId";
      break;
    case Exchange::Binance:
      request.path = futures ? "/fapi/v1/openOrders" : "/api/v3/openOrders";
      symbol_key = "symbol";
      break;
    case Exchange::Bitget:
      request.path = "/api/v3/trade/unfilled-orders";
      request.query = copy_query_pairs({{"category", futures ? "USDT-FUTURES" : "SPOT"}, {"limit", "100"}});
      symbol_key = "symbol";
      break;
    case Exchange::Gate:
      if (futures) {
        request.path = "/api/v4/futures/usdt/orders";
        request.query = copy_query_pairs({{"status", "open"}, {"limit", "100"}, {"offset", "0"}});
        symbol_key = "contract";
      } else {
        request.path = "/api/v4/spot/open_orders";
        request.query = copy_query_pairs({{"page", "1"}, {"limit", "100"}, {"account", "spot"}});
      }
      break;
    case Exchange::Bybit:
      request.path = "/v5/order/realtime";
      // The limit of 50 is compared with nothing, since Bybit paging follows the cursor alone.
      request.query =
          copy_query_pairs({{"category", futures ? "linear" : "spot"}, {"openOnly", "0"}, {"limit", "50"}});
      symbol_key = "symbol";
      break;
  }
  if (symbol && !symbol_key.empty()) {
    push_query_pair(request.query, symbol_key, *symbol);
  } else if (!symbol && exchange == Exchange::Bybit && futures) {
    push_query_pair(request.query, "settleCoin", "USDT");
  }
  return request;
}

// Field names for what read_open_order takes from the raw row. Identity, side, quantities and
// status come from the parsed state instead.
struct OrderFields {
  std::string_view price;
  std::string_view trigger;
  std::string_view created;
  std::string_view type;
};

OrderFields order_fields(Exchange exchange) {
  switch (exchange) {
    case Exchange::Okx:
      return {"px", "triggerPx", "cTime", "ordType"};
    case Exchange::Binance:
      return {"price", "stopPrice", "time", "type"};
    case Exchange::Bitget:
      return {"price", "triggerPrice", "createdTime", "orderType"};
    case Exchange::Gate:
      return {"price", "trigger", "create_time_ms", "type"};
    case Exchange::Bybit:
      return {"price", "triggerPrice", "createdTime", "orderType"};
  }
  return {};
}

// The payload is kept beside the rows because turn_page reads the next cursor from it.
struct OrderPage {
  nlohmann::json payload;
  std::vector<nlohmann::json> rows;
  bool full_group = false;  // Gate.io spot: some pair held a whole page of orders
};

// Three shapes become one flat row list: Gate.io spot nests orders in groups, other payloads are a
// bare array or an object with a `list`. Only the paging has to know the difference afterwards.
Result<OrderPage> read_order_page(Exchange exchange, AssetType market, const nlohmann::json& body) {
  OrderPage page;
  DURU_TRY_ASSIGN(page.payload, extract_response_payload(exchange, body));
  if (exchange == Exchange::Gate && market == AssetType::Spot) {
    DURU_TRY_ASSIGN(const std::vector<nlohmann::json> groups, require_result_list(page.payload));
    for (const nlohmann::json& group : groups) {
      DURU_TRY_ASSIGN(std::vector<nlohmann::json> orders,
                      require_list_member(group, "orders", "spot order group missing"));
      // The page size applies to each group, so the flat row count says nothing. Groups of 100 and
      // 3 give 103 rows and need another page, while two groups of 50 give 100 rows and end the
      // listing.
      if (orders.size() == 100) page.full_group = true;
      for (nlohmann::json& order : orders) page.rows.push_back(std::move(order));
    }
    return page;
  }
  if (page.payload.is_array()) {
    DURU_TRY_ASSIGN(page.rows, require_result_list(page.payload));
    return page;
  }
  DURU_TRY_ASSIGN(page.rows, require_list_member(page.payload, "list", "open orders list unavailable"));
  return page;
}

// Moves the request to the next page, or says there is none.
Result<bool> turn_page(Exchange exchange, AssetType market, const OrderPage& page, PageSeries& series,
                       QueryPairs& query) {
  // A listing of exactly 100 orders therefore asks for one more page, and the shorter answer ends
  // it.
  const bool full = page.rows.size() == 100;
  switch (exchange) {
    case Exchange::Okx: {
      if (!full) return false;
      // The id of the last row is the cursor. back() is valid because a full page cannot be empty.
      DURU_TRY_ASSIGN(const std::string last, read_field_text(page.rows.back(), "ordId"));
      DURU_TRY(series.turn_with_cursor(query, "after", last));
      return true;
    }
    case Exchange::Bitget:
    case Exchange::Bybit: {
      // Bitget needs a full page as well as a cursor. Bybit goes on whenever it gives a cursor,
      // even after a short page.
      if (exchange == Exchange::Bitget && !full) return false;
      // An absent, null or unreadable cursor (an empty text) ends the listing.
      const std::optional<std::string> cursor =
          readable_text(page.payload, exchange == Exchange::Bitget ? "cursor" : "nextPageCursor");
      if (!cursor) return false;
      DURU_TRY(series.turn_with_cursor(query, "cursor", *cursor));
      return true;
    }
    case Exchange::Gate:
      if (market == AssetType::Futures) {
        if (!full) return false;
        // page() is the page just read, counted from 1, so the offset is 100 after the first page
        // and 200 after the second. The page bound in `turn` keeps the largest offset at 9900.
        DURU_TRY(series.turn(query, "offset", format_i32(series.page() * 100)));
        return true;
      }
      if (!page.full_group) return false;
      DURU_TRY(series.turn(query, "page", format_i32(series.page() + 1)));
      return true;
    case Exchange::Binance:
      // The Binance request carries neither a limit nor a paging pair, so its one answer is taken
      // as the whole listing.
      return false;
  }
  return false;
}

// An unreadable order type becomes "unknown" and an unreadable creation time an empty text, but a
// price or trigger that is present and not a decimal fails the row and with it the listing.
Result<OpenOrder> read_open_order(Exchange exchange, AssetType market, const nlohmann::json& row,
                                  const ExchangeOrderStatus& state) {
  const OrderFields fields = order_fields(exchange);
  OpenOrder order;
  DURU_TRY_ASSIGN(order.trigger_price, read_positive_optional_decimal(row, fields.trigger));
  order.order_type = readable_text(row, fields.type).value_or("unknown");
  order.side = std::string(variant_name(state.side));
  DURU_TRY_ASSIGN(order.price, read_positive_optional_decimal(row, fields.price));
  order.asset_type = market_word(market);
  if (state.position_side) order.position_side = std::string(variant_name(*state.position_side));
  order.created_at = readable_text(row, fields.created).value_or("");
  // The trigger price decides the kind, not the venue's type word, so it must be read before this
  // point.
  order.order_kind = order.trigger_price ? OpenOrderKind::Conditional : OpenOrderKind::Regular;
  order.order_id = state.exchange_order_id;
  order.client_order_id = state.client_order_id;
  order.symbol = state.symbol;
  order.quantity = state.quantity;
  order.filled_quantity = state.filled_quantity;
  order.status = state.native_status;
  return order;
}

// Rows are appended as they are read, so `orders` may hold part of a market when an error returns.
// fetch_open_orders then returns the error and drops them all.
Status read_market(const HardenedAdapter& adapter, AssetType market, const std::optional<std::string>& symbol,
                   std::vector<OpenOrder>& orders) {
  const Exchange exchange = adapter.exchange;
  std::optional<std::string> venue_symbol;
  if (symbol) {
    // The conversion depends on the market, so it is done here for each market and not once in the
    // caller.
    DURU_TRY_ASSIGN(venue_symbol, to_venue_symbol(exchange, *symbol, market));
  }
  ListRequest request = open_orders_request(exchange, market, venue_symbol);
  const bool filter_after_reading = exchange == Exchange::Gate && market == AssetType::Spot;
  // A new series for each market keeps the cursors and page count of spot from counting against
  // futures.
  PageSeries series("repeated open orders cursor", "open orders pagination exceeded bound");
  for (;;) {
    DURU_TRY_ASSIGN(const nlohmann::json body, send_signed_read(adapter, market, request.path, request.query));
    DURU_TRY_ASSIGN(const OrderPage page, read_order_page(exchange, market, body));
    for (const nlohmann::json& row : page.rows) {
      // Parsing comes before the symbol check, so a row that cannot be parsed fails the listing
      // even if it belongs to a pair that would be dropped.
      DURU_TRY_ASSIGN(const ExchangeOrderStatus state, parse_order_state(exchange, row, market));
      if (venue_symbol && state.symbol != *venue_symbol) {
        if (filter_after_reading) continue;
        return EngineError("open order symbol mismatch");
      }
      DURU_TRY_ASSIGN(OpenOrder order, read_open_order(exchange, market, row, state));
      orders.push_back(std::move(order));
    }
    // The query is changed in place, and the next round sends the same path with only the paging
    // pair replaced.
    DURU_TRY_ASSIGN(const bool more, turn_page(exchange, market, page, series, request.query));
    if (!more) return Status();
  }
}

}  // namespace

Result<AccountOpenOrders> fetch_open_orders(const HardenedAdapter& adapter, const std::optional<std::string>& symbol,
                                            std::optional<AssetType> asset_type) {
  AccountOpenOrders result;
  result.exchange = display_exchange_name(adapter.exchange);
  for (const AssetType market : markets_to_read(asset_type)) {
    DURU_TRY(read_market(adapter, market, symbol, result.orders));
  }
  // The set holds views into the strings of `result.orders`, which must not change while it is in
  // use. The market is part of the key: order 42 in spot and 42 in swap are both kept, but 42
  // twice in spot fails the call.
  std::set<std::pair<std::string_view, std::string_view>> seen;
  for (const OpenOrder& order : result.orders) {
    if (!seen.emplace(order.asset_type, order.order_id).second) {
      return EngineError("duplicate open orders across pages");
    }
  }
  result.count = result.orders.size();
  return result;
}

}  // namespace duru::trader
