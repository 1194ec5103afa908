// Positions per venue.
#include "exchanges/accounts/positions.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_members.hpp"
#include "exchanges/accounts/listing_pages.hpp"
#include "exchanges/accounts/signed_payload.hpp"
#include "exchanges/accounts/whole_leverage.hpp"
#include "exchanges/market_data/instrument_rules.hpp"
#include "exchanges/venue_fields.hpp"
#include "exchanges/venues/exchange_names.hpp"
#include "exchanges/venues/venue_readers.hpp"

namespace duru::trader {

namespace {

// The names under which a venue gives the fields every row has.
struct PositionFields {
  std::string_view symbol;
  std::string_view size;
  std::string_view entry_price;
  std::string_view mark_price;
  std::string_view liquidation_price;
  std::string_view unrealized_pnl;
  std::string_view leverage;
};

PositionFields position_fields(Exchange exchange) {
  switch (exchange) {
    case Exchange::Okx:
      return {"instId", "pos", "avgPx", "markPx", "liqPx", "upl", "lever"};
    case Exchange::Binance:
      return {"symbol",           "positionAmt",      "entryPrice", "markPrice",
              "liquidationPrice", "unRealizedProfit", "leverage"};
    case Exchange::Bitget:
      return {"symbol", "total", "avgPrice", "markPrice", "liquidationPrice", "unrealisedPnl", "leverage"};
    case Exchange::Gate:
      return {"contract", "size", "entry_price", "mark_price", "liq_price", "unrealised_pnl", "leverage"};
    case Exchange::Bybit:
      // Bybit leaves the switch for the final return, which also gives the function a value on
      // every path.
      break;
  }
  return {"symbol", "size", "avgPrice", "markPrice", "liqPrice", "unrealisedPnl", "leverage"};
}

// Describes the first request only. fetch_positions keeps the same path and query for later pages
// and changes just the cursor pair.
void positions_request(Exchange exchange, std::string& path, QueryPairs& query) {
  switch (exchange) {
    case Exchange::Okx:
      path = "/api/v5/account/positions";
      push_query_pair(query, "instType", "SWAP");
      return;
    case Exchange::Binance:
      path = "/fapi/v2/positionRisk";
      return;
    case Exchange::Bitget:
      path = "/api/v3/position/current-position";
      push_query_pair(query, "category", "USDT-FUTURES");
      return;
    case Exchange::Gate:
      path = "/api/v4/futures/usdt/positions";
      return;
    case Exchange::Bybit:
      path = "/v5/position/list";
      push_query_pair(query, "category", "linear");
      push_query_pair(query, "settleCoin", "USDT");
      push_query_pair(query, "limit", "200");
      return;
  }
}

// Zero would come out as "short", so the size must be non-zero; read_row returns for flat rows
// before it asks for a side. A size of 3 gives "long", -3 gives "short".
const char* net_side(const Decimal& size) {
  return size > Decimal() ? "long" : "short";
}

// "long", "short", or for a netted position the sign of its size.
Result<std::string> side_from_word(const std::string& word, const Decimal& size) {
  // A stated side is taken as it is, whatever the sign of the size. Only "net" looks at the sign.
  if (word == "long" || word == "short") return word;
  if (word == "net") return std::string(net_side(size));
  return EngineError("unknown position side");
}

// A failed read and an unknown word end in the same error, so the reader's own message is not
// passed on as it is for OKX and Bybit.
Result<std::string> read_binance_side(const nlohmann::json& row, const Decimal& size) {
  const Result<std::string> word = read_field_text(row, "positionSide");
  if (word && *word == "LONG") return std::string("long");
  if (word && *word == "SHORT") return std::string("short");
  if (word && *word == "BOTH") return std::string(net_side(size));
  return EngineError("position direction unavailable");
}

// Bitget names the side in either of two fields; an unreadable one is passed over for the other.
Result<std::string> read_bitget_side(const nlohmann::json& row, const Decimal& size) {
  // The first readable field decides. If holdSide is readable but holds an unknown word, the row
  // fails without a look at posSide.
  for (const std::string_view name : {std::string_view("holdSide"), std::string_view("posSide")}) {
    if (const std::optional<std::string> word = readable_text(row, name)) return side_from_word(*word, size);
  }
  return EngineError("position side unavailable");
}

Result<std::string> read_side(Exchange exchange, const nlohmann::json& row, const Decimal& size) {
  switch (exchange) {
    case Exchange::Okx: {
      DURU_TRY_ASSIGN(const std::string word, read_field_text(row, "posSide"));
      return side_from_word(word, size);
    }
    case Exchange::Binance:
      return read_binance_side(row, size);
    case Exchange::Bitget:
      return read_bitget_side(row, size);
    case Exchange::Gate:
      // Gate.io rows are judged by the sign of the size alone, with no side field read.
      return std::string(net_side(size));
    case Exchange::Bybit:
      break;
  }
  // Only Bybit gets here. Its side is given in order words, Buy for long and Sell for short, and
  // the size plays no part.
  DURU_TRY_ASSIGN(const std::string word, read_field_text(row, "side"));
  if (word == "Buy") return std::string("long");
  if (word == "Sell") return std::string("short");
  return EngineError("unknown position side");
}

// The account-wide margin mode of a Bybit unified account.
Result<std::string> read_bybit_margin_mode(const HardenedAdapter& adapter) {
  // This is a separate signed request, which is why PositionsRead keeps the answer. A mode other
  // than the two mapped below is an error and fails the whole positions call.
  DURU_TRY_ASSIGN(const nlohmann::json result,
                  read_signed_payload(adapter, AssetType::Futures, "/v5/account/info"));
  DURU_TRY_ASSIGN(const std::string mode, read_field_text(result, "marginMode"));
  if (mode == "ISOLATED_MARGIN") return std::string("isolated");
  if (mode == "REGULAR_MARGIN") return std::string("cross");
  return EngineError("unsupported or unavailable Bybit UTA margin mode");
}

// One read of the positions: the adapter and what the call learns once and keeps to its end.
struct PositionsRead {
  // Held by reference, so the adapter must outlive this object; fetch_positions keeps the object
  // local to one call.
  const HardenedAdapter& adapter;
  PositionFields fields;
  // Empty until the first open Bybit position needs it. An account with only flat rows never sends
  // the extra request.
  std::optional<std::string> bybit_margin_mode;

  // Not const because it may fill the stored Bybit mode. OKX and Binance words are passed on as
  // read, Bitget's "crossed" becomes "cross", and for Gate.io the caller has already told cross
  // from isolated by the leverage.
  Result<std::string> margin_mode(const nlohmann::json& row, bool gate_cross) {
    switch (adapter.exchange) {
      case Exchange::Okx:
        return read_field_text(row, "mgnMode");
      case Exchange::Binance:
        return read_field_text(row, "marginType");
      case Exchange::Bitget: {
        DURU_TRY_ASSIGN(const std::string word, read_field_text(row, "marginMode"));
        if (word == "crossed" || word == "cross") return std::string("cross");
        if (word == "isolated") return word;
        return EngineError("unknown margin mode");
      }
      case Exchange::Gate:
        return std::string(gate_cross ? "cross" : "isolated");
      case Exchange::Bybit:
        break;
    }
    if (!bybit_margin_mode) {
      DURU_TRY_ASSIGN(bybit_margin_mode, read_bybit_margin_mode(adapter));
    }
    return *bybit_margin_mode;
  }

  // OKX and Gate.io count positions in contracts of the instrument.
  Result<Decimal> size_multiplier(const std::string& symbol) const {
    if (adapter.exchange != Exchange::Okx && adapter.exchange != Exchange::Gate)
      return Decimal::from_integer(1);
    // `symbol` is the venue's own name as read from the row, and a failure to get the rules fails
    // the row.
    DURU_TRY_ASSIGN(const InstrumentRules rules, fetch_instrument_rules(adapter, symbol, AssetType::Futures));
    return rules.contract_size;
  }

  // The row's position, or none for a flat row (of which nothing but the size is read).
  Result<std::optional<ExchangePosition>> read_row(const nlohmann::json& row) {
    DURU_TRY_ASSIGN(const Decimal size, read_field_decimal(row, fields.size));
    // This must stay ahead of the other reads. net_side needs a non-zero size, and an entry price
    // of 0, which a flat row may carry, would fail the positive read below.
    if (size.is_zero()) return std::optional<ExchangePosition>();
    ExchangePosition position;
    DURU_TRY_ASSIGN(position.symbol, read_field_text(row, fields.symbol));
    DURU_TRY_ASSIGN(position.side, read_side(adapter.exchange, row, size));

    DURU_TRY_ASSIGN(Decimal leverage, read_field_decimal(row, fields.leverage));
    // A Gate.io position without leverage of its own is a cross-margin one, bounded by its cross limit.
    const bool gate_cross = adapter.exchange == Exchange::Gate && leverage.is_zero();
    // `gate_cross` is settled before the leverage is overwritten, because margin_mode needs it
    // once the zero is gone. Leverage 0 with a limit of 20 is reported as cross at 20, and
    // leverage 5 as isolated at 5.
    if (gate_cross) {
      DURU_TRY_ASSIGN(leverage, read_positive_field_decimal(row, "cross_leverage_limit"));
    }
    // Checked before the margin mode and the contract size, both of which may need a further
    // request.
    if (!is_positive_whole(leverage)) return EngineError("unavailable or fractional position leverage");

    DURU_TRY_ASSIGN(position.margin_mode, margin_mode(row, gate_cross));
    DURU_TRY_ASSIGN(const Decimal multiplier, size_multiplier(position.symbol));
    // The sign has already gone into the side, so the record holds the absolute size in units of
    // the asset: -3 contracts of 0.01 become 0.03.
    DURU_TRY_ASSIGN(position.size, size.abs().mul(multiplier));
    DURU_TRY_ASSIGN(position.entry_price, read_positive_field_decimal(row, fields.entry_price));
    // A missing, zero or negative mark or liquidation price becomes no value. The entry price
    // above must be positive, and the unrealized profit below is required but may have either
    // sign.
    DURU_TRY_ASSIGN(position.mark_price, read_positive_optional_decimal(row, fields.mark_price));
    DURU_TRY_ASSIGN(position.liquidation_price,
                    read_positive_optional_decimal(row, fields.liquidation_price));
    DURU_TRY_ASSIGN(position.unrealized_pnl, read_field_decimal(row, fields.unrealized_pnl));
    DURU_TRY_ASSIGN(position.leverage, leverage_to_u32(leverage));
    return std::optional<ExchangePosition>(std::move(position));
  }
};

Result<std::vector<nlohmann::json>> page_rows(const nlohmann::json& payload) {
  // A payload is either the bare array or an object holding it under `list`. A missing `list` has
  // its own error, and one that is present still has to pass require_result_list.
  if (payload.is_array()) return require_result_list(payload);
  const nlohmann::json* list = find_member(payload, "list");
  if (list == nullptr) return EngineError("positions list unavailable");
  return require_result_list(*list);
}

}  // namespace

Result<AccountPositions> fetch_positions(const HardenedAdapter& adapter) {
  std::string path;
  QueryPairs query;
  positions_request(adapter.exchange, path, query);
  PositionsRead read{adapter, position_fields(adapter.exchange), std::nullopt};
  AccountPositions positions;
  positions.exchange = display_exchange_name(adapter.exchange);
  // The series keeps views of these two messages, which string literals outlive.
  PageSeries pages("repeated positions cursor", "positions pagination exceeded bound");
  for (;;) {
    DURU_TRY_ASSIGN(const nlohmann::json payload,
                    read_signed_payload(adapter, AssetType::Futures, path, query));
    DURU_TRY_ASSIGN(const std::vector<nlohmann::json> rows, page_rows(payload));
    // The same `read` serves every page, so a Bybit margin mode once learned is reused to the end.
    // One open row that fails discards the positions already gathered.
    for (const nlohmann::json& row : rows) {
      DURU_TRY_ASSIGN(std::optional<ExchangePosition> position, read.read_row(row));
      if (position) positions.positions.push_back(std::move(*position));
    }
    // An absent, null or empty cursor ends the listing.
    const std::optional<std::string> cursor = readable_text(payload, "nextPageCursor");
    // No venue is singled out: a payload without a readable nextPageCursor is complete after this
    // request.
    if (!cursor) return positions;
    DURU_TRY(pages.turn_with_cursor(query, "cursor", *cursor));
  }
}

}  // namespace duru::trader
