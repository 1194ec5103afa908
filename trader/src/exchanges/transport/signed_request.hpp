// Building one venue call into a complete HTTPS request: address, encoded query, body text, the
// environment's fixed headers and, for signed calls, the venue's authentication.
//
// Each venue documents its own recipe: Binance signs the query and sends the signature as its last parameter;
// OKX and Bitget sign time, method, path with query and body into Base64 headers; Gate signs five lines with
// HMAC-SHA512, the body always hashed (the empty body too); Bybit signs time, key, receive window and the query
// (GET) or body (other methods). Nothing here does I/O: the time is given by the caller, read just before the
// request is sent, so every timestamp is fresh at the venue.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "exchanges/transport/exchange_http_client.hpp"
#include "exchanges/transport/hardened_adapter.hpp"
#include "support/error.hpp"
#include "wire/enumerations.hpp"

namespace duru::trader {

// Query pairs in wire order.
using QueryPairs = std::vector<std::pair<std::string, std::string>>;

void push_query_pair(QueryPairs& query, std::string_view key, std::string_view value);
QueryPairs copy_query_pairs(const std::vector<std::pair<std::string_view, std::string_view>>& pairs);

// One venue call as an operation describes it.
struct VenueCall {
  AssetType asset_type = AssetType::Spot;  // chooses the Binance host
  std::string method;                      // GET, POST, DELETE or PUT
  std::string path;                        // begins with "/"
  QueryPairs query;
  std::optional<nlohmann::json> body;
  bool signed_call = false;
};

// The time as "YYYY-MM-DDTHH:MM:SS.mmmZ".
std::string format_timestamp_iso(std::int64_t unix_ms);

// The text as a header value, unless it holds a control byte other than tab: "invalid credential header".
Result<std::string> check_credential_header(std::string_view text);

// The request for `call` at the given time. Plain errors, since nothing has left: "invalid internal request
// path", "credentials required", "passphrase required" (signed OKX and Bitget calls), the URL parser's
// message, "invalid credential header".
Result<ExchangeHttpRequest> build_signed_request(const HardenedAdapter& adapter, const VenueCall& call,
                                                 std::int64_t now_ms);

}  // namespace duru::trader
