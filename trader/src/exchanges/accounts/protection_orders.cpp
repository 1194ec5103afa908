// The protection-list requests per venue, market and kind, their paging, and Binance's spot derivation.
#include "exchanges/accounts/protection_orders.hpp"

#include <nlohmann/json.hpp>
#include <set>
#include <utility>
#include <vector>

#include "exchanges/accounts/account_lists.hpp"
#include "exchanges/accounts/listing_pages.hpp"
#include "exchanges/accounts/open_orders.hpp"
#include "exchanges/accounts/protection_order_parsing.hpp"
#include "exchanges/reconciliation/signed_read.hpp"
#include "exchanges/transport/response_outcome.hpp"
#include "exchanges/venue_fields.hpp"
#include "exchanges/venues/exchange_names.hpp"
#include "exchanges/venues/venue_formatting.hpp"
#include "exchanges/venues/venue_readers.hpp"
#include "exchanges/venues/venue_symbols.hpp"

namespace duru::trader {

namespace {

// The kinds one market is asked for, each its own series; an empty kind is a venue's single series.
std::vector<std::string_view> protection_kinds(Exchange exchange, AssetType market) {
  switch (exchange) {
    case Exchange::Okx:
      return {"conditional", "oco", "trigger", "move_order_stop"};
    case Exchange::Bitget:
      return {"tpsl", "trigger", "oco", "trailing_stop"};
    case Exchange::Bybit:
      // Bybit's spot market is asked for two order filters and so costs two series of requests;
      // its futures market needs one.
      if (market == AssetType::Spot) return {"tpslOrder", "StopOrder"};
      return {"StopOrder"};
    case Exchange::Gate:
    case Exchange::Binance:
      // The list must hold one empty kind and not be empty itself, because fetch_protection_orders
      // reads once per element and would otherwise send nothing. Binance gets here for futures
      // only, as its spot market is derived from the open orders.
      return {""};
  }
  return {};
}

// This builds the first page only. turn_page later changes the same query, so the path, the
// filters and the limit stay as they are set here for the whole series.
ListRequest protection_request(Exchange exchange, AssetType market, std::string_view kind,
                               const std::optional<std::string>& symbol) {
  const bool futures = market == AssetType::Futures;
  ListRequest request;
  QueryPairs& query = request.query;
  std::string_view symbol_key = "symbol";
  switch (exchange) {
    case Exchange::Okx:
      request.path = "/api/v5/trade/orders-algo-pending";
      // The limit of 100 here and in the Gate.io query is the number turn_page takes for a full
      // page. Changing one without the other would end a listing early or misplace its offsets.
      query = copy_query_pairs({{"instType", futures ? "SWAP" : "SPOT"}, {"ordType", kind}, {"limit", "100"}});
      symbol_key = "instId";
      break;
    case Exchange::Binance:
      request.path = "/fapi/v1/openAlgoOrders";
      query = copy_query_pairs({{"algoType", "CONDITIONAL"}});
      break;
    case Exchange::Bitget:
      request.path = "/api/v3/trade/unfilled-strategy-orders";
      query = copy_query_pairs({{"category", futures ? "USDT-FUTURES" : "SPOT"}, {"type", kind}});
      break;
    case Exchange::Gate:
      request.path = futures ? "/api/v4/futures/usdt/price_orders" : "/api/v4/spot/price_orders";
      query = copy_query_pairs({{"status", "open"}, {"limit", "100"}, {"offset", "0"}});
      symbol_key = futures ? "contract" : "market";
      break;
    case Exchange::Bybit:
      request.path = "/v5/order/realtime";
      query = copy_query_pairs(
          {{"category", futures ? "linear" : "spot"}, {"openOnly", "0"}, {"orderFilter", kind}, {"limit", "50"}});
      break;
  }
  if (symbol) {
    // The symbol is sent under the venue's own key, already in the venue's form. Without one,
    // Bybit's linear listing is narrowed by settle coin instead, as it has to be given one or the
    // other.
    push_query_pair(query, symbol_key, *symbol);
  } else if (exchange == Exchange::Bybit && futures) {
    push_query_pair(query, "settleCoin", "USDT");
  }
  return request;
}

// The rows: the payload when it is a list, else its "orders", else its "list".
Result<std::vector<nlohmann::json>> protection_rows(const nlohmann::json& payload) {
  if (payload.is_array()) return require_result_list(payload);
  if (payload.is_object() && payload.contains("orders")) return require_result_list(payload.at("orders"));
  return require_list_member(payload, "list", "protection list unavailable");
}

// Moves the request to the next page, or says there is none.
Result<bool> turn_page(Exchange exchange, const nlohmann::json& payload, const std::vector<nlohmann::json>& rows,
                       PageSeries& series, QueryPairs& query) {
  // A page of exactly 100 rows may have a successor, so one more request follows, and an empty
  // answer then ends the series; 37 rows end it at once. The count is of the rows as received,
  // before read_kind leaves out other instruments.
  const bool full = rows.size() == 100;
  switch (exchange) {
    case Exchange::Okx: {
      if (!full) return false;
      // The cursor is the last row's raw algoId. The order_id of the parsed order would not do,
      // since it carries the program's prefix.
      DURU_TRY_ASSIGN(const std::string last, read_field_text(rows.back(), "algoId"));
      DURU_TRY(series.turn_with_cursor(query, "after", last));
      return true;
    }
    case Exchange::Bybit: {
      // An absent, null or unreadable cursor (an empty text) ends the listing.
      const std::optional<std::string> cursor = readable_text(payload, "nextPageCursor");
      if (!cursor) return false;
      DURU_TRY(series.turn_with_cursor(query, "cursor", *cursor));
      return true;
    }
    case Exchange::Gate:
      if (!full) return false;
      // The offset moves in steps of the limit, 100 rows a page; a different step would skip rows
      // or read them twice.
      DURU_TRY(series.turn(query, "offset", format_i32(series.page() * 100)));
      return true;
    case Exchange::Binance:
    case Exchange::Bitget:
      return false;
  }
  return false;
}

// Orders are appended to the caller's list as they are read. An error on a later page leaves the
// earlier rows there, and fetch_protection_orders then returns the error without using the list.
Status read_kind(const HardenedAdapter& adapter, AssetType market, std::string_view kind,
                 const std::optional<std::string>& venue_symbol, std::vector<ProtectionOrder>& protections) {
  const Exchange exchange = adapter.exchange;
  ListRequest request = protection_request(exchange, market, kind, venue_symbol);
  // Each kind gets a fresh series, so the cursors and pages of one kind do not count against the
  // next.
  PageSeries series("repeated protection cursor", "protection pagination exceeded bound");
  for (;;) {
    DURU_TRY_ASSIGN(const nlohmann::json body, send_signed_read(adapter, market, request.path, request.query));
    DURU_TRY_ASSIGN(const nlohmann::json payload, extract_response_payload(exchange, body));
    DURU_TRY_ASSIGN(const std::vector<nlohmann::json> rows, protection_rows(payload));
    for (const nlohmann::json& row : rows) {
      DURU_TRY_ASSIGN(ProtectionOrder protection, parse_protection_order(exchange, row, market, kind));
      // The row's symbol is compared in the venue's form, the one sent as the filter. Parsing
      // comes first, so an unreadable row fails the read even if it belongs to another instrument.
      if (venue_symbol && protection.symbol != *venue_symbol) continue;
      protections.push_back(std::move(protection));
    }
    // This must follow the row loop's page and precede the next send: it writes the new cursor or
    // offset into the query that the next turn of the loop sends.
    DURU_TRY_ASSIGN(const bool more, turn_page(exchange, payload, rows, series, request.query));
    if (!more) return Status();
  }
}

// Binance spot keeps no strategy orders: the open orders with a trigger are its protections.
Status derive_binance_spot(const HardenedAdapter& adapter, const std::optional<std::string>& symbol,
                           std::vector<ProtectionOrder>& protections) {
  // The open-orders reader is given the program's symbol, not the converted one.
  DURU_TRY_ASSIGN(const AccountOpenOrders open, fetch_open_orders(adapter, symbol, AssetType::Spot));
  for (const OpenOrder& order : open.orders) {
    if (!order.trigger_price) continue;
    ProtectionOrder protection;
    // These are regular open orders, so their IDs are copied as they are, without the strategy
    // prefix.
    protection.order_id = order.order_id;
    protection.symbol = order.symbol;
    protection.client_order_id = order.client_order_id;
    protection.created_at = order.created_at;
    protection.side = order.side;
    protection.quantity = order.quantity;
    protection.asset_type = market_word(AssetType::Spot);
    // The rule is that of the futures rows: TAKE_PROFIT_LIMIT sets the take-profit price and
    // STOP_LOSS_LIMIT the stop-loss price.
    const bool take_profit = order.order_type.find("TAKE_PROFIT") != std::string::npos;
    (take_profit ? protection.tp_trigger_price : protection.sl_trigger_price) = order.trigger_price;
    protections.push_back(std::move(protection));
  }
  return Status();
}

}  // namespace

Result<AccountProtectionOrders> fetch_protection_orders(const HardenedAdapter& adapter,
                                                        const std::optional<std::string>& symbol,
                                                        std::optional<AssetType> asset_type) {
  std::vector<ProtectionOrder> read;
  for (const AssetType market : markets_to_read(asset_type)) {
    std::optional<std::string> venue_symbol;
    if (symbol) {
      // The conversion is repeated for each market because a venue may write the same instrument
      // differently in spot and futures. A symbol that cannot be converted fails the whole call.
      DURU_TRY_ASSIGN(venue_symbol, to_venue_symbol(adapter.exchange, *symbol, market));
    }
    if (adapter.exchange == Exchange::Binance && market == AssetType::Spot) {
      DURU_TRY(derive_binance_spot(adapter, symbol, read));
      continue;
    }
    for (const std::string_view kind : protection_kinds(adapter.exchange, market)) {
      DURU_TRY(read_kind(adapter, market, kind, venue_symbol, read));
    }
  }
  AccountProtectionOrders result;
  result.exchange = display_exchange_name(adapter.exchange);
  // The key pairs the market with the order ID, so equal IDs in spot and futures remain two
  // orders.
  std::set<std::pair<std::string, std::string>> seen;
  for (ProtectionOrder& protection : read) {
    // The first reading of an order is kept and later ones are passed over, which leaves the rest
    // in the order they were read.
    if (!seen.emplace(protection.asset_type, protection.order_id).second) continue;
    result.protections.push_back(std::move(protection));
  }
  // The count is taken after duplicates are gone: five orders read with one repeated give 4.
  result.count = result.protections.size();
  return result;
}

}  // namespace duru::trader
