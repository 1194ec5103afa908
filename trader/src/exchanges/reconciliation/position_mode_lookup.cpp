/*
 * Finds out which position mode a futures account uses by asking the venue and translating its
 * answer into PositionMode. The work is split in three: one function describes the call, one
 * interprets the body, and fetch_position_mode joins them around the transport. The two halves
 * switch on the same exchange and must change together, since each reader expects the shape
 * returned by the path chosen for that venue. An answer that does not clearly state a mode becomes
 * an error, not a default.
 */
#include "exchanges/reconciliation/position_mode_lookup.hpp"

#include <nlohmann/json.hpp>

#include "exchanges/transport/response_outcome.hpp"
#include "exchanges/transport/send_exchange_request.hpp"
#include "exchanges/venue_fields.hpp"
#include "exchanges/venues/venue_readers.hpp"
#include "exchanges/venues/venue_symbols.hpp"

namespace duru::trader {
namespace {

// Text members are compared exactly: a mode spelt in another case is unknown, not guessed.
Result<PositionMode> text_mode(const nlohmann::json& record, std::string_view name, std::string_view one_way,
                               std::string_view hedge, const char* unknown) {
  DURU_TRY_ASSIGN(const std::string text, read_field_text(record, name));
  if (text == one_way) return PositionMode::OneWay;
  if (text == hedge) return PositionMode::Hedge;
  return EngineError(unknown);
}

// Only a JSON boolean counts: "true" as text is not read as true.
Result<PositionMode> boolean_mode(const nlohmann::json& body, const char* name) {
  // A body that is not an object takes the end iterator, so the wrong type and the missing member
  // meet in the one test below.
  const auto member = body.is_object() ? body.find(name) : body.end();
  if (member == body.end() || !member->is_boolean()) return EngineError("position mode unavailable");
  return member->get<bool>() ? PositionMode::Hedge : PositionMode::OneWay;
}

// Every position of the symbol must agree: index 0 for one-way, 1 (long) or 2 (short) for hedge.
Result<PositionMode> bybit_mode(const nlohmann::json& result) {
  const auto list = result.is_object() ? result.find("list") : result.end();
  if (list == result.end()) return EngineError("position mode unavailable");
  DURU_TRY_ASSIGN(const std::vector<nlohmann::json> positions, require_result_list(*list));
  // Both flags start true and are only ever cleared. Indexes 0 and 0 leave all_net set, 1 and 2
  // leave all_sided set, and 0 and 1 clear both, which ends in the inconsistent error.
  bool all_net = true;
  bool all_sided = true;
  for (const nlohmann::json& position : positions) {
    DURU_TRY_ASSIGN(const std::uint8_t index, read_position_index(position));
    all_net = all_net && index == 0;
    all_sided = all_sided && (index == 1 || index == 2);
  }
  // Must come before the flag tests: with no positions both flags are still true, and the account
  // would be reported as one-way.
  if (positions.empty()) return EngineError("Bybit empty position list cannot establish position mode");
  if (all_net) return PositionMode::OneWay;
  if (all_sided) return PositionMode::Hedge;
  return EngineError("inconsistent Bybit position mode");
}

}  // namespace

// Only fills in the description and sends nothing. The asset type is always futures, so spot has
// to be handled before this is called.
VenueCall position_mode_call(Exchange exchange, std::string_view venue_symbol) {
  VenueCall call;
  call.asset_type = AssetType::Futures;
  call.method = "GET";
  call.signed_call = true;
  switch (exchange) {
    case Exchange::Okx:
      call.path = "/api/v5/account/config";
      break;
    case Exchange::Binance:
      call.path = "/fapi/v1/positionSide/dual";
      break;
    case Exchange::Bitget:
      call.path = "/api/v3/account/settings";
      break;
    case Exchange::Gate:
      call.path = "/api/v4/futures/usdt/accounts";
      break;
    case Exchange::Bybit:
      call.path = "/v5/position/list";
      push_query_pair(call.query, "category", "linear");
      // Bybit answers per position, not per account, so the request is narrowed to one symbol. The
      // other venues ignore venue_symbol.
      push_query_pair(call.query, "symbol", venue_symbol);
      break;
  }
  return call;
}

Result<PositionMode> read_position_mode(Exchange exchange, const nlohmann::json& body) {
  // The envelope is removed once for all venues, so the readers below see only the payload and an
  // envelope error is returned before any mode is looked for.
  DURU_TRY_ASSIGN(const nlohmann::json payload, extract_response_payload(exchange, body));
  switch (exchange) {
    case Exchange::Okx: {
      DURU_TRY_ASSIGN(const std::vector<nlohmann::json> configs, require_result_list(payload));
      // Guards the front() call below; the mode is read from the first config alone.
      if (configs.empty()) return EngineError("account config unavailable");
      return text_mode(configs.front(), "posMode", "net_mode", "long_short_mode", "unknown position mode");
    }
    case Exchange::Binance:
      return boolean_mode(payload, "dualSidePosition");
    case Exchange::Bitget:
      return text_mode(payload, "holdMode", "one_way_mode", "hedge_mode", "unknown holding mode");
    case Exchange::Gate:
      return boolean_mode(payload, "in_dual_mode");
    case Exchange::Bybit:
      return bybit_mode(payload);
  }
  // Reached only for an exchange value outside the cases above.
  return EngineError("position mode unavailable");
}

Result<PositionMode> fetch_position_mode(const HardenedAdapter& adapter, std::string_view symbol,
                                         AssetType asset_type) {
  if (asset_type == AssetType::Spot) return PositionMode::NotApplicable;
  DURU_TRY_ASSIGN(const std::string venue_symbol, to_venue_symbol(adapter.exchange, symbol, asset_type));
  DURU_TRY_ASSIGN(const nlohmann::json body,
                  send_exchange_request(adapter, position_mode_call(adapter.exchange, venue_symbol)));
  return read_position_mode(adapter.exchange, body);
}

}  // namespace duru::trader
