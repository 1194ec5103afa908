// Configured leverage per venue.
#include "exchanges/accounts/leverage_configuration.hpp"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "exchanges/accounts/account_lists.hpp"
#include "exchanges/accounts/listing_pages.hpp"
#include "exchanges/accounts/signed_payload.hpp"
#include "exchanges/accounts/whole_leverage.hpp"
#include "exchanges/venue_fields.hpp"
#include "exchanges/venues/venue_readers.hpp"
#include "exchanges/venues/venue_symbols.hpp"

namespace duru::trader {

namespace {

using Leverages = std::vector<Decimal>;
using Rows = std::vector<nlohmann::json>;

// The readers below all go through here, so the futures market is set in one place; they pass an
// empty list when the path alone describes the request.
Result<nlohmann::json> read_futures_payload(
    const HardenedAdapter& adapter, std::string path,
    const std::vector<std::pair<std::string_view, std::string_view>>& query) {
  return read_signed_payload(adapter, AssetType::Futures, std::move(path), copy_query_pairs(query));
}

// The comparison is exact and case-sensitive. A field that cannot be read returns the reader's own
// error, and only a readable but different text returns `mismatch`.
Status require_text(const nlohmann::json& row, std::string_view name, std::string_view expected,
                    const char* mismatch) {
  DURU_TRY_ASSIGN(const std::string text, read_field_text(row, name));
  if (text != expected) return EngineError(mismatch);
  return {};
}

// Values are stored unjudged, zero, fractional and repeated ones included; single_leverage decides
// on the whole set afterwards.
Status collect(const nlohmann::json& row, std::string_view name, Leverages& into) {
  DURU_TRY_ASSIGN(Decimal value, read_field_decimal(row, name));
  into.push_back(std::move(value));
  return {};
}

// Cross and isolated margin keep separate settings on OKX; both count.
Status read_okx(const HardenedAdapter& adapter, const std::string& symbol, Leverages& values) {
  // Both modes append to the same list, so cross 10 and isolated 5 end in the "differs" error of
  // single_leverage instead of a choice between them.
  for (const std::string_view mode : {std::string_view("cross"), std::string_view("isolated")}) {
    DURU_TRY_ASSIGN(const nlohmann::json data, read_futures_payload(adapter, "/api/v5/account/leverage-info",
                                                                    {{"instId", symbol}, {"mgnMode", mode}}));
    DURU_TRY_ASSIGN(const Rows rows, require_result_list(data));
    // Each mode must answer with at least one row. Without this check an empty isolated list would
    // let the cross value alone pass as the configured leverage.
    if (rows.empty()) return EngineError("margin-mode leverage unavailable");
    for (const nlohmann::json& row : rows) {
      // Each row has to repeat the instrument and the margin mode asked for; one foreign row fails
      // the whole read.
      DURU_TRY(require_text(row, "instId", symbol, "leverage configuration mismatch"));
      DURU_TRY(require_text(row, "mgnMode", mode, "leverage configuration mismatch"));
      DURU_TRY(collect(row, "lever", values));
    }
  }
  return {};
}

// Every position side of the symbol, flat ones included.
Status read_binance(const HardenedAdapter& adapter, const std::string& symbol, Leverages& values) {
  DURU_TRY_ASSIGN(const nlohmann::json body,
                  read_futures_payload(adapter, "/fapi/v2/positionRisk", {{"symbol", symbol}}));
  DURU_TRY_ASSIGN(const Rows rows, require_result_list(body));
  // An empty list is no error at this point: nothing is collected, and single_leverage then
  // reports the leverage as unavailable.
  for (const nlohmann::json& row : rows) {
    DURU_TRY(require_text(row, "symbol", symbol, "leverage symbol mismatch"));
    DURU_TRY(collect(row, "leverage", values));
  }
  return {};
}

// The account settings list every symbol of every category; only the symbol's USDT futures entries count,
// and an entry that cannot say what it is for is not one of them.
Status read_bitget(const HardenedAdapter& adapter, const std::string& symbol, Leverages& values) {
  DURU_TRY_ASSIGN(const nlohmann::json data, read_futures_payload(adapter, "/api/v3/account/settings", {}));
  DURU_TRY_ASSIGN(const Rows entries,
                  require_list_member(data, "symbolConfigList", "symbol leverage settings unavailable"));
  for (const nlohmann::json& entry : entries) {
    const std::optional<std::string> entry_symbol = readable_text(entry, "symbol");
    const std::optional<std::string> category = readable_text(entry, "category");
    // The request names no symbol, so foreign entries are expected and skipped, while the readers
    // that do send a symbol treat a mismatch as an error. The presence tests must come first
    // because the comparisons dereference both optionals.
    if (!entry_symbol || !category || *entry_symbol != symbol || *category != "USDT-FUTURES") continue;
    DURU_TRY(collect(entry, "leverage", values));
    // `leverage` is required, the two side values are optional. An entry with 10, longLeverage 10
    // and shortLeverage 20 contributes 10, 10 and 20, which single_leverage refuses.
    for (const std::string_view side :
         {std::string_view("longLeverage"), std::string_view("shortLeverage")}) {
      DURU_TRY_ASSIGN(const std::optional<Decimal> value, read_optional_field_decimal(entry, side));
      if (value) values.push_back(*value);
    }
  }
  return {};
}

// A leverage of 0 marks cross margin, whose setting is the cross limit.
Status read_gate(const HardenedAdapter& adapter, const std::string& symbol, Leverages& values) {
  // The symbol is part of the path here, so it is percent-encoded first. The answer is a single
  // object instead of a list, which is why the checks read the body itself.
  DURU_TRY_ASSIGN(
      const nlohmann::json body,
      read_futures_payload(adapter, "/api/v4/futures/usdt/positions/" + percent_encode(symbol), {}));
  DURU_TRY(require_text(body, "contract", symbol, "leverage symbol mismatch"));
  DURU_TRY_ASSIGN(const Decimal leverage, read_field_decimal(body, "leverage"));
  // Leverage 0 with a cross_leverage_limit of 20 yields 20. Storing the zero would make
  // single_leverage refuse every such position as not positive.
  if (!leverage.is_zero()) {
    values.push_back(leverage);
    return {};
  }
  return collect(body, "cross_leverage_limit", values);
}

Status read_bybit(const HardenedAdapter& adapter, const std::string& symbol, Leverages& values) {
  DURU_TRY_ASSIGN(
      const nlohmann::json result,
      read_futures_payload(adapter, "/v5/position/list", {{"category", "linear"}, {"symbol", symbol}}));
  DURU_TRY_ASSIGN(const Rows rows, require_list_member(result, "list", "leverage positions unavailable"));
  for (const nlohmann::json& row : rows) {
    DURU_TRY(require_text(row, "symbol", symbol, "leverage symbol mismatch"));
    DURU_TRY(collect(row, "leverage", values));
  }
  return {};
}

// Testing only the first value for being positive and whole is enough, because all others must
// equal it. 10 and 10 give 10, 10 and 20 fail as differing, and 2.5 twice fails as non-integral
// before any comparison.
Result<LeverageConfiguration> single_leverage(const Leverages& values) {
  // This has to precede front(), which is undefined on an empty vector. Bitget settings without a
  // matching entry and empty Binance or Bybit lists arrive here with no values.
  if (values.empty()) return EngineError("configured leverage unavailable, including for flat positions");
  const Decimal& first = values.front();
  if (!is_positive_whole(first)) return EngineError("leverage unavailable or non-integral");
  for (const Decimal& value : values) {
    if (value != first) return EngineError("leverage differs across position sides or margin modes");
  }
  // A whole number can still fail here when it does not fit into 32 bits.
  return leverage_to_u32(first);
}

}  // namespace

Result<LeverageConfiguration> fetch_leverage_configuration(const HardenedAdapter& adapter,
                                                           std::string_view symbol, AssetType asset_type) {
  // Spot is refused before the symbol conversion and before any request is sent.
  if (asset_type == AssetType::Spot) return EngineError("cash spot has no configured futures leverage");
  // The venue's spelling serves both the request and the row checks, which is what lets the
  // readers compare texts exactly.
  DURU_TRY_ASSIGN(const std::string venue_symbol, to_venue_symbol(adapter.exchange, symbol, asset_type));
  Leverages values;
  // The readers only gather values. If one fails halfway, the early return drops what it had
  // already collected.
  switch (adapter.exchange) {
    case Exchange::Okx:
      DURU_TRY(read_okx(adapter, venue_symbol, values));
      break;
    case Exchange::Binance:
      DURU_TRY(read_binance(adapter, venue_symbol, values));
      break;
    case Exchange::Bitget:
      DURU_TRY(read_bitget(adapter, venue_symbol, values));
      break;
    case Exchange::Gate:
      DURU_TRY(read_gate(adapter, venue_symbol, values));
      break;
    case Exchange::Bybit:
      DURU_TRY(read_bybit(adapter, venue_symbol, values));
      break;
  }
  return single_leverage(values);
}

}  // namespace duru::trader
