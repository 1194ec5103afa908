// The trade requests per venue and market, the entries read from each fill, and the newest-first cut.
#include "exchanges/accounts/trade_history.hpp"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>

#include "exchanges/accounts/account_lists.hpp"
#include "exchanges/accounts/listing_pages.hpp"
#include "exchanges/accounts/symbol_inventory.hpp"
#include "exchanges/reconciliation/signed_read.hpp"
#include "exchanges/transport/response_outcome.hpp"
#include "exchanges/venues/exchange_names.hpp"
#include "exchanges/venues/venue_formatting.hpp"
#include "exchanges/venues/venue_readers.hpp"
#include "exchanges/venues/venue_symbols.hpp"

namespace duru::trader {

namespace {

// This bounds the limit a caller may ask for, which is used twice: sent with each request and
// applied again to the merged list.
constexpr std::uint32_t kMaxHistoryLimit = 100;

// The request for one market and, when one applies, one venue symbol: the market pair, the limit, then the
// symbol pair.
ListRequest history_request(Exchange exchange, AssetType market, std::uint32_t limit,
                            const std::optional<std::string>& symbol) {
  const bool futures = market == AssetType::Futures;
  ListRequest request;
  std::string_view symbol_key = "symbol";
  switch (exchange) {
    case Exchange::Okx:
      request.path = "/api/v5/trade/fills-history";
      push_query_pair(request.query, "instType", futures ? "SWAP" : "SPOT");
      symbol_key = "instId";
      break;
    case Exchange::Binance:
      // Binance's path already tells the markets apart, so no market pair is added to its query.
      request.path = futures ? "/fapi/v1/userTrades" : "/api/v3/myTrades";
      break;
    case Exchange::Bitget:
      request.path = "/api/v3/trade/fills";
      push_query_pair(request.query, "category", futures ? "USDT-FUTURES" : "SPOT");
      break;
    case Exchange::Gate:
      request.path = futures ? "/api/v4/futures/usdt/my_trades" : "/api/v4/spot/my_trades";
      symbol_key = futures ? "contract" : "currency_pair";
      break;
    case Exchange::Bybit:
      request.path = "/v5/execution/list";
      push_query_pair(request.query, "category", futures ? "linear" : "spot");
      break;
  }
  push_query_pair(request.query, "limit", std::to_string(limit));
  if (symbol) push_query_pair(request.query, symbol_key, *symbol);
  return request;
}

// The symbols one market is asked for: the given one, Binance's USDT inventory, or none (one request without a
// symbol pair).
Result<std::vector<std::optional<std::string>>> symbols_to_ask(const HardenedAdapter& adapter, AssetType market,
                                                               const std::optional<std::string>& symbol) {
  // Each element stands for one request, and an element without a value means a request without a
  // symbol. An empty list would send nothing.
  std::vector<std::optional<std::string>> symbols;
  if (symbol) {
    DURU_TRY_ASSIGN(std::string venue_symbol, to_venue_symbol(adapter.exchange, *symbol, market));
    symbols.emplace_back(std::move(venue_symbol));
  } else if (adapter.exchange == Exchange::Binance) {
    DURU_TRY_ASSIGN(std::vector<std::string> inventory, fetch_usdt_symbol_inventory(adapter, market));
    // The inventory already holds the venue's own symbols, so they are not converted as a given
    // symbol is.
    for (std::string& listed : inventory) symbols.emplace_back(std::move(listed));
  } else {
    symbols.emplace_back();
  }
  return symbols;
}

// The envelope is opened first; its payload is then either the list of fills itself or an object
// holding it under "list". Anything else is an error, not an empty history.
Result<std::vector<nlohmann::json>> history_rows(Exchange exchange, const nlohmann::json& body) {
  DURU_TRY_ASSIGN(const nlohmann::json payload, extract_response_payload(exchange, body));
  if (payload.is_array()) return require_result_list(payload);
  return require_list_member(payload, "list", "history fill list unavailable");
}

// What one call keeps between its requests.
struct HistoryReading {
  // The adapter and the rules reader are held by reference and must outlive the reading, which
  // they do as parameters of fetch_trade_history.
  const HardenedAdapter& adapter;
  const InstrumentRulesReader& read_rules;
  // Shared by all rows of the call, in both markets, through parse_fill_with_fee_currency.
  FeeCurrencyCache fee_currencies;
  // Base units per contract, keyed by the symbol as the fill gives it. Only futures sizes are put
  // here, so the symbol alone is enough of a key.
  std::map<std::string, Decimal, std::less<>> contract_sizes;
  std::vector<TradeHistoryEntry> entries;
};

// OKX and Gate.io count futures fills in contracts.
Result<Decimal> base_quantity(HistoryReading& reading, AssetType market, const ExchangeFill& fill) {
  const Exchange exchange = reading.adapter.exchange;
  // Every other fill already counts base units and is returned unchanged, without a rules request.
  if (market != AssetType::Futures || (exchange != Exchange::Okx && exchange != Exchange::Gate)) {
    return fill.quantity;
  }
  auto known = reading.contract_sizes.find(fill.symbol);
  if (known == reading.contract_sizes.end()) {
    // The rules are read once per contract and call, however many fills it has. A failed read
    // leaves before anything is stored, so the map holds only sizes that were read.
    DURU_TRY_ASSIGN(const InstrumentRules rules, reading.read_rules(fill.symbol, AssetType::Futures));
    known = reading.contract_sizes.emplace(fill.symbol, rules.contract_size).first;
  }
  // Three contracts of 0.01 make 0.03 base units. A product that cannot be represented fails the
  // history and is not rounded into it.
  Result<Decimal> quantity = fill.quantity.mul(known->second);
  if (!quantity) return std::move(quantity).error().with_context("trade value out of range");
  return quantity;
}

Status read_entry(HistoryReading& reading, AssetType market, const std::optional<std::string>& symbol,
                  const nlohmann::json& row) {
  DURU_TRY_ASSIGN(const ExchangeFill fill, parse_fill_with_fee_currency(reading.adapter.exchange, reading.read_rules,
                                                                        row, market, reading.fee_currencies));
  // A fill of another instrument fails the whole history, whereas the protection list leaves such
  // rows out. The comparison uses the venue symbol that was asked for; a request without a symbol
  // accepts every instrument.
  if (symbol && fill.symbol != *symbol) return EngineError("history symbol mismatch");
  TradeHistoryEntry entry;
  entry.filled_at = format_iso_millis(fill.timestamp);
  // Both times are the fill's own.
  entry.created_at = entry.filled_at;
  DURU_TRY_ASSIGN(entry.quantity, base_quantity(reading, market, fill));
  // The value must use the converted quantity: 3 contracts of 0.01 at 60000 are worth 0.03 times
  // 60000, or 1800, while the raw count would give 180000.
  Result<Decimal> value = entry.quantity.mul(fill.price);
  if (!value) return std::move(value).error().with_context("trade value out of range");
  entry.value = *value;
  DURU_TRY_ASSIGN(const std::optional<Decimal> realized, read_optional_field_decimal(row, "realizedPnl"));
  DURU_TRY_ASSIGN(const std::optional<Decimal> executed, read_optional_field_decimal(row, "execPnl"));
  // What decides is whether realizedPnl is there, not its size: a realizedPnl of 0 beside an
  // execPnl of 5 stays 0. With neither field the entry has no realized result.
  entry.realized_pnl = realized ? realized : executed;
  entry.position_side = readable_text(row, "positionSide");
  // The second spelling is tried only when the first gave nothing, so positionSide wins if a row
  // has both.
  if (!entry.position_side) entry.position_side = readable_text(row, "posSide");
  entry.order_type = readable_text(row, "orderType");
  entry.order_id = fill.order_id;
  entry.symbol = fill.symbol;
  entry.side = std::string(variant_name(fill.side));
  entry.price = fill.price;
  entry.fee = fill.fee;
  entry.fee_currency = fill.fee_currency;
  entry.asset_type = market_word(market);
  reading.entries.push_back(std::move(entry));
  return Status();
}

}  // namespace

Result<AccountTradeHistory> fetch_trade_history(const HardenedAdapter& adapter, const InstrumentRulesReader& read_rules,
                                                const std::optional<std::string>& symbol,
                                                std::optional<AssetType> asset_type, std::uint32_t limit) {
  // The limit is checked before any request is sent, and one out of range is refused, not clamped.
  if (limit == 0 || limit > kMaxHistoryLimit) return EngineError("history limit must be between 1 and 100");
  HistoryReading reading{adapter, read_rules, {}, {}, {}};
  for (const AssetType market : markets_to_read(asset_type)) {
    DURU_TRY_ASSIGN(const std::vector<std::optional<std::string>> symbols, symbols_to_ask(adapter, market, symbol));
    for (const std::optional<std::string>& asked : symbols) {
      // Each request asks for the full limit, since the newest fills may all belong to one symbol.
      // With a limit of 50 and three symbols, up to 150 rows are read and 50 kept.
      const ListRequest request = history_request(adapter.exchange, market, limit, asked);
      DURU_TRY_ASSIGN(const nlohmann::json body, send_signed_read(adapter, market, request.path, request.query));
      DURU_TRY_ASSIGN(const std::vector<nlohmann::json> rows, history_rows(adapter.exchange, body));
      // One unreadable row ends the call with its error, so a history is never returned with fills
      // silently left out.
      for (const nlohmann::json& row : rows) DURU_TRY(read_entry(reading, market, asked, row));
    }
  }
  // Time texts of one width compare in time order; an unwritable time (the empty text) sorts last.
  std::stable_sort(reading.entries.begin(), reading.entries.end(),
                   [](const TradeHistoryEntry& a, const TradeHistoryEntry& b) { return a.filled_at > b.filled_at; });
  // The cut has to follow the sort, so that the oldest fills fall away across all markets and
  // symbols and not those that happened to be read last.
  if (reading.entries.size() > limit) reading.entries.resize(limit);
  AccountTradeHistory history;
  history.exchange = display_exchange_name(adapter.exchange);
  history.trades = std::move(reading.entries);
  return history;
}

}  // namespace duru::trader
