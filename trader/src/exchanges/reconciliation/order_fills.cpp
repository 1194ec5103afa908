// The fill requests per venue, their paging rules and the totals check.
#include "exchanges/reconciliation/order_fills.hpp"

#include <nlohmann/json.hpp>
#include <set>

#include "exchanges/reconciliation/order_status_lookup.hpp"
#include "exchanges/reconciliation/signed_read.hpp"
#include "exchanges/reconciliation/strategy_order_state.hpp"
#include "exchanges/transport/response_outcome.hpp"
#include "exchanges/venue_fields.hpp"
#include "exchanges/venues/venue_formatting.hpp"
#include "exchanges/venues/venue_readers.hpp"

namespace duru::trader {

namespace {

// Collects the executions of one order page by page and returns them only when they agree with the
// order's own figures. fetch_order_fills looks the order up first; that status supplies the ID,
// symbol, side and filled quantity against which the fills are checked. For an ordinary order,
// fetch_own_fills builds one request, then reads, parses and checks each page while next_page
// supplies the pair for the following one. A strategy order instead runs the same fetch for each
// child and compares the combined total.
struct FillRequest {
  std::string path;
  QueryPairs query;
};

// Builds the first page's request. The limits sent here, 1000 for Binance and 100 elsewhere, are
// the counts next_page compares with to recognise a full page, so the two must change together.
FillRequest build_fill_request(Exchange exchange, AssetType asset_type, const ExchangeOrderStatus& order) {
  const bool futures = asset_type == AssetType::Futures;
  const std::string& symbol = order.symbol;
  const std::string& id = order.exchange_order_id;
  FillRequest request;
  QueryPairs& query = request.query;
  switch (exchange) {
    case Exchange::Okx:
      request.path = "/api/v5/trade/fills-history";
      query = copy_query_pairs({{"instType", futures ? "SWAP" : "SPOT"}, {"instId", symbol}, {"ordId", id}});
      push_query_pair(query, "limit", "100");
      break;
    case Exchange::Binance:
      request.path = futures ? "/fapi/v1/userTrades" : "/api/v3/myTrades";
      query = copy_query_pairs({{"symbol", symbol}, {"orderId", id}, {"limit", "1000"}});
      break;
    case Exchange::Bitget:
      request.path = "/api/v3/trade/fills";
      // The Bitget query names no symbol; the symbol check in fetch_own_fills covers that for each
      // record.
      query = copy_query_pairs(
          {{"category", futures ? "USDT-FUTURES" : "SPOT"}, {"orderId", id}, {"limit", "100"}});
      break;
    case Exchange::Gate:
      if (futures) {
        request.path = "/api/v4/futures/usdt/my_trades";
        // The starting "offset" here and "page" on spot are the pairs that next_page later gives
        // new values.
        query = copy_query_pairs({{"contract", symbol}, {"order", id}, {"limit", "100"}, {"offset", "0"}});
      } else {
        request.path = "/api/v4/spot/my_trades";
        query =
            copy_query_pairs({{"currency_pair", symbol}, {"order_id", id}, {"limit", "100"}, {"page", "1"}});
      }
      break;
    case Exchange::Bybit:
      request.path = "/v5/execution/list";
      query =
          copy_query_pairs({{"category", futures ? "linear" : "spot"}, {"symbol", symbol}, {"orderId", id}});
      push_query_pair(query, "limit", "100");
      break;
  }
  return request;
}

// The page's records: the payload itself when it is a list, else its "list".
Result<nlohmann::json> fill_records(Exchange exchange, const nlohmann::json& body) {
  DURU_TRY_ASSIGN(nlohmann::json payload, extract_response_payload(exchange, body));
  if (payload.is_array()) return payload;
  if (!payload.is_object() || !payload.contains("list")) return EngineError("fill list unavailable");
  // The payload is a local value, so its list can be moved out without touching the body, which
  // next_page still needs for its cursor.
  nlohmann::json list = std::move(payload["list"]);
  if (!list.is_array()) return EngineError("missing exchange result list");
  return list;
}

// A venue cursor member of the payload: present, not null and readable as text; nothing otherwise.
std::optional<std::string> payload_cursor(Exchange exchange, const nlohmann::json& body,
                                          std::string_view key) {
  const Result<nlohmann::json> payload = extract_response_payload(exchange, body);
  // An unreadable payload gives no cursor rather than an error; fill_records has already extracted
  // the same body successfully by the time this runs.
  if (!payload || find_present_member(*payload, key) == nullptr) return std::nullopt;
  Result<std::string> cursor = read_field_text(*payload, key);
  if (!cursor) return std::nullopt;
  return *std::move(cursor);
}

// One query pair that fetch_own_fills puts into the request before sending it again.
struct NextPage {
  std::string key;
  std::string value;
};

// The pair that asks for the page after `page` (numbered from 1), or nothing when the listing is complete.
Result<std::optional<NextPage>> next_page(Exchange exchange, AssetType asset_type, const nlohmann::json& body,
                                          const nlohmann::json& records, int page,
                                          std::set<std::string, std::less<>>& seen_cursors) {
  const std::size_t count = records.size();
  std::optional<NextPage> next;
  // Except on Bybit, a page that is not full ends the listing. An order with exactly 100 fills
  // therefore may need a second request, whose empty page ends it.
  switch (exchange) {
    case Exchange::Okx: {
      if (count != 100) return next;
      // OKX continues from the last record's bill ID, not from its trade ID.
      DURU_TRY_ASSIGN(std::string bill, read_field_text(records.back(), "billId"));
      next = NextPage{"after", std::move(bill)};
      break;
    }
    case Exchange::Bitget:
      if (count != 100) return next;
      // A full Bitget page without a readable cursor also ends the listing; the totals check then
      // decides whether the fills are complete.
      if (std::optional<std::string> cursor = payload_cursor(exchange, body, "cursor")) {
        next = NextPage{"cursor", *std::move(cursor)};
      }
      break;
    case Exchange::Bybit:
      // Bybit's cursor alone decides, whatever the number of records on the page.
      if (std::optional<std::string> cursor = payload_cursor(exchange, body, "nextPageCursor")) {
        next = NextPage{"cursor", *std::move(cursor)};
      }
      break;
    case Exchange::Binance: {
      if (count != 1000) return next;
      if (records.empty()) return EngineError("last Binance fill missing");
      DURU_TRY_ASSIGN(const Decimal last, read_field_decimal(records.back(), "id"));
      // "fromId" includes the ID it names, so a page ending at ID 500 continues at 501 and the
      // last fill is not read twice.
      Result<Decimal> from = last.add(Decimal::from_integer(1));
      if (!from) return std::move(from).error().with_context("Binance fill cursor out of range");
      const std::string text = from->to_string();
      if (!seen_cursors.insert(text).second) return EngineError("repeated Binance fill cursor");
      return std::optional<NextPage>(NextPage{"fromId", text});
    }
    case Exchange::Gate:
      if (count != 100) return next;
      // Gate pages are counted, not taken from the response: after page 1 the futures offset is
      // 100 and the spot page is 2. These values grow by themselves and need no repeat check.
      if (asset_type == AssetType::Futures)
        return std::optional<NextPage>(NextPage{"offset", format_i32(page * 100)});
      return std::optional<NextPage>(NextPage{"page", format_i32(page + 1)});
  }
  // A venue that hands out the same cursor again would send the fetch round in a circle, so the
  // repeat is an error.
  if (next && !seen_cursors.insert(next->value).second) return EngineError("repeated fill pagination cursor");
  return next;
}

// Adds with checked decimals, so the total is exact or an error and can be compared for equality.
Result<Decimal> sum_quantities(const std::vector<ExchangeFill>& fills) {
  Decimal total;
  for (const ExchangeFill& fill : fills) {
    Result<Decimal> sum = total.add(fill.quantity);
    if (!sum) return std::move(sum).error().with_context("fill quantity total out of range");
    total = *sum;
  }
  return total;
}

Result<std::vector<ExchangeFill>> fetch_own_fills(const HardenedAdapter& adapter,
                                                  const InstrumentRulesReader& read_rules,
                                                  AssetType asset_type, const ExchangeOrderStatus& order) {
  FillRequest request = build_fill_request(adapter.exchange, asset_type, order);
  // Both containers outlive the page loop: cursors must be remembered across pages, and a symbol's
  // quote currency is requested only once.
  std::set<std::string, std::less<>> seen_cursors;
  FeeCurrencyCache fee_currencies;
  std::vector<ExchangeFill> fills;
  for (int page = 1;; ++page) {
    DURU_TRY_ASSIGN(const nlohmann::json body,
                    send_signed_read(adapter, asset_type, request.path, request.query));
    DURU_TRY_ASSIGN(const nlohmann::json records, fill_records(adapter.exchange, body));
    for (const nlohmann::json& record : records) {
      DURU_TRY_ASSIGN(ExchangeFill fill, parse_fill_with_fee_currency(adapter.exchange, read_rules, record,
                                                                      asset_type, fee_currencies));
      // A single foreign or zero-quantity record fails the whole fetch; skipping it would hide
      // that the venue answered for something else.
      if (fill.order_id != order.exchange_order_id || fill.symbol != order.symbol ||
          fill.side != order.side || fill.quantity.is_zero()) {
        return EngineError("exchange returned fills outside requested order or invalid quantity");
      }
      // The client order ID comes from the looked-up order, since parse_fill does not read one.
      fill.client_order_id = order.client_order_id;
      fills.push_back(std::move(fill));
    }
    DURU_TRY_ASSIGN(const std::optional<NextPage> next,
                    next_page(adapter.exchange, asset_type, body, records, page, seen_cursors));
    if (!next) break;
    // The bound is tested only after next_page asks for more, so a listing that ends exactly on
    // page 100 still succeeds.
    if (page == kMaxFillPages) {
      return EngineError("fill pagination exceeded safe bound; no partial fill result returned");
    }
    replace_query_pair(request.query, next->key, next->value);
  }
  DURU_TRY_ASSIGN(const Decimal total, sum_quantities(fills));
  // The order was read before its fills, so an execution arriving in between also makes the totals
  // differ and ends in this error.
  if (total != order.filled_quantity) {
    return EngineError(
        "fill quantity does not reconcile to order details; history may be incomplete or advancing");
  }
  // Matching totals do not rule out a repeated record: trade A of 3 listed twice adds up to 6 just
  // like trades A and B of 3 each. The views point into `fills`, which must not change while the
  // set is in use.
  std::set<std::string_view> trade_ids;
  for (const ExchangeFill& fill : fills) {
    if (!trade_ids.insert(fill.trade_id).second) return EngineError("duplicate fill IDs");
  }
  return fills;
}

// The prefix alone, with nothing after it, does not count as a strategy ID.
bool is_strategy_id(std::string_view id) {
  return id.size() > kStrategyIdPrefix.size() && id.starts_with(kStrategyIdPrefix);
}

}  // namespace

Result<std::vector<ExchangeFill>> fetch_order_fills(const HardenedAdapter& adapter,
                                                    const InstrumentRulesReader& read_rules,
                                                    std::string_view symbol, AssetType asset_type,
                                                    const std::optional<std::string>& exchange_order_id,
                                                    const std::optional<std::string>& client_order_id) {
  DURU_TRY_ASSIGN(const ExchangeOrderStatus order,
                  fetch_order_status(adapter, symbol, asset_type, exchange_order_id, client_order_id));
  if (!is_strategy_id(order.exchange_order_id))
    return fetch_own_fills(adapter, read_rules, asset_type, order);

  if (order.child_order_ids.empty()) {
    // A strategy that is still waiting or was cancelled may have no child orders, and its fill
    // list is then empty, not an error.
    if (is_waiting_or_cancelled_status(order.native_status)) return std::vector<ExchangeFill>();
    return EngineError("triggered strategy is missing child order IDs");
  }
  std::vector<ExchangeFill> fills;
  for (const std::string& child_id : order.child_order_ids) {
    // Each child goes through the full fetch, with its own status lookup, paging and totals check.
    // It is looked up by its exchange ID alone, because the client ID belongs to the strategy.
    DURU_TRY_ASSIGN(std::vector<ExchangeFill> child_fills,
                    fetch_order_fills(adapter, read_rules, symbol, asset_type, child_id, std::nullopt));
    for (ExchangeFill& fill : child_fills) {
      // Replaces the child's client order ID with the strategy's, so that callers can match the
      // fills to the order they asked about.
      fill.client_order_id = order.client_order_id;
      fills.push_back(std::move(fill));
    }
  }
  DURU_TRY_ASSIGN(const Decimal total, sum_quantities(fills));
  // Children filled for 2 and 3 must meet a strategy filled quantity of 5; a child missing from
  // the list would show here.
  if (total != order.filled_quantity)
    return EngineError("strategy fills do not match child order quantities");
  return fills;
}

}  // namespace duru::trader
