// Ticker answers per venue and the price they carry.
#include "exchanges/market_data/ticker_price.hpp"

#include <nlohmann/json.hpp>

#include "exchanges/market_data/json_members.hpp"
#include "exchanges/market_data/market_numbers.hpp"
#include "exchanges/market_data/public_envelope.hpp"
#include "ledger/enabled_account.hpp"
#include "ledger/paper_positions.hpp"

namespace duru::trader {

// Turns a venue's public ticker answer, or an offline account's paper position, into one decimal
// price. fetch_ticker_price loads the account and branches on its environment: offline reads the
// stored mark and returns before a transport is opened, anything else sends one GET and hands the
// document to read_ticker_price. That function checks the envelope, finds the row of the requested
// symbol, then reads the venue's price member. Rows are passed as pointers into the caller's
// document, so the document must outlive them.
Result<const nlohmann::json*> select_ticker_row(const nlohmann::json& rows, std::string_view key,
                                                std::string_view symbol) {
  if (!rows.is_array()) return EngineError("missing ticker array");
  const nlohmann::json* found = nullptr;
  for (const nlohmann::json& row : rows) {
    if (!member_is_text(row, key, symbol)) continue;
    // The scan runs on after a match, so a second row with the same symbol is an error instead of
    // the first one winning.
    if (found != nullptr) return EngineError("duplicate ticker symbol");
    found = &row;
  }
  if (found == nullptr) return EngineError("ticker symbol missing or mismatched");
  return found;
}

namespace {

// The ticker row of the reference's symbol in a venue's answer.
Result<const nlohmann::json*> find_ticker_row(const MarketRef& ref, const nlohmann::json& document) {
  switch (ref.venue) {
    case MarketVenue::Binance:
      // Binance answers with a single object, so the document itself serves as the row once its
      // symbol matches.
      if (!member_is_text(document, "symbol", ref.symbol)) return EngineError("ticker symbol mismatch");
      return &document;
    case MarketVenue::Okx:
      return select_ticker_row(member_or_null(document, "data"), "instId", ref.symbol);
    case MarketVenue::Bybit: {
      const nlohmann::json& result = member_or_null(document, "result");
      // Spot and linear markets can share a symbol such as BTCUSDT; the category is what tells
      // their answers apart.
      if (!member_is_text(result, "category", ref.perpetual ? "linear" : "spot")) {
        return EngineError("ticker category mismatch");
      }
      return select_ticker_row(member_or_null(result, "list"), "symbol", ref.symbol);
    }
    case MarketVenue::Bitget:
      return select_ticker_row(member_or_null(document, "data"), "symbol", ref.symbol);
    case MarketVenue::Gate:
      break;
  }
  // Gate's list is the whole document, with no envelope member around it, and the member naming
  // the market differs between futures and spot.
  return select_ticker_row(document, ref.perpetual ? "contract" : "currency_pair", ref.symbol);
}

std::string_view ticker_price_member(MarketVenue venue) {
  switch (venue) {
    case MarketVenue::Binance:
      return "price";
    case MarketVenue::Bybit:
      return "lastPrice";
    case MarketVenue::Bitget:
      return "lastPr";
    case MarketVenue::Okx:
    case MarketVenue::Gate:
      break;
  }
  return "last";
}

}  // namespace

Result<Decimal> read_ticker_price(const MarketRef& ref, const nlohmann::json& document) {
  DURU_TRY(check_public_envelope(ref, document));
  DURU_TRY_ASSIGN(const nlohmann::json* row, find_ticker_row(ref, document));
  DURU_TRY_ASSIGN(const std::string text,
                  read_numeric_text(member_or_null(*row, ticker_price_member(ref.venue))));
  Result<Decimal> price = parse_decimal_text(text);
  if (!price) return EngineError("invalid ticker decimal");
  // A text such as "0" is a valid decimal and gets this far, so the sign is tested apart from the
  // parsing.
  if (!(*price > Decimal())) return EngineError("ticker price must be positive");
  return *price;
}

Result<Decimal> fetch_ticker_price(Ledger& ledger, const std::string& account_id, const std::string& symbol,
                                   AssetType asset_type, const MarketDataContext& context) {
  DURU_TRY_ASSIGN(const LoadedAccount loaded, load_enabled_account(ledger, account_id));
  const std::string market = asset_type == AssetType::Futures ? "swap" : "spot";
  if (loaded.account.environment == "offline") {
    DURU_TRY_ASSIGN(const nlohmann::json position, load_paper_positions(ledger, account_id, market, symbol));
    const nlohmann::json& mark = member_or_null(position, "mark_price");
    if (!mark.is_string()) return EngineError("mark_price must be a decimal string");
    Result<Decimal> price = parse_decimal_text(mark.get_ref<const std::string&>());
    if (!price) return EngineError("invalid mark_price");
    return *price;
  }
  // The transport opens before the symbol is parsed, so when both would fail the caller sees the
  // transport's error.
  DURU_TRY_ASSIGN(const PublicMarketTransport transport, context.open_transport());
  DURU_TRY_ASSIGN(const MarketRef ref,
                  parse_market_ref(loaded.account.exchange, loaded.account.environment, symbol, market));
  Result<nlohmann::json> document =
      public_rest_get(transport, build_ticker_request(ref, *transport.endpoints));
  // Only a failed GET gains this context; errors from reading the answer are returned unchanged.
  if (!document) return std::move(document).error().with_context("public ticker request failed");
  return read_ticker_price(ref, *document);
}

}  // namespace duru::trader
