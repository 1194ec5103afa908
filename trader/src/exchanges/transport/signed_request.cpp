// The venues' request recipes: query, body, fixed headers and authentication.
#include "exchanges/transport/signed_request.hpp"

#include "common/canonical_json.hpp"
#include "exchanges/transport/request_signing.hpp"
#include "exchanges/transport/url_parts.hpp"
#include "exchanges/venue_fields.hpp"
#include "exchanges/venues/ascii_case.hpp"
#include "exchanges/venues/venue_formatting.hpp"

namespace duru::trader {

namespace {

// Sent as a query pair on Binance and as a header on Bybit; in both cases the signature covers it.
constexpr std::string_view kReceiveWindow = "5000";

// The path alone must not climb out of the venue's tree; a ".." after the "?" is query text.
bool is_internal_path(std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  // Without a "?" the whole text is searched. "/a?x=.." passes, while "/a/../b" and also "/a..b"
  // are refused.
  return path.substr(0, path.find('?')).find("..") == std::string_view::npos;
}

std::string join_query(const QueryPairs& query) {
  std::string out;
  for (const std::string& pair : encode_query_pairs(query)) {
    if (!out.empty()) out.push_back('&');
    out += pair;
  }
  return out;
}

// Collects headers in the order they are added; `take` moves them out, so it comes last.
class HeaderList {
 public:
  // Does no checking, so it is meant for constants and configured codes.
  void fixed(std::string_view name, std::string_view value) { headers_.emplace_back(name, value); }
  // A value made at run time (a credential, a timestamp, a signature) must be a clean header value.
  Status checked(std::string_view name, std::string_view value) {
    DURU_TRY_ASSIGN(std::string clean, check_credential_header(value));
    headers_.emplace_back(std::string(name), std::move(clean));
    return {};
  }
  HttpHeaders take() { return std::move(headers_); }

 private:
  HttpHeaders headers_;
};

// The pieces of one request, each made once. Signing and sending use the same strings, because a
// body or timestamp formatted a second time could differ from what was signed.
struct SigningTexts {
  std::string method;
  std::string path_with_query;
  std::string query_text;
  std::string body_text;
  std::string timestamp_ms;
  std::string timestamp_iso;
};

// Applies to unsigned calls as well. None of these headers enters a signed message.
void add_environment_headers(const HardenedAdapter& adapter, HeaderList& headers) {
  const BrokerCodes& codes = *adapter.broker_codes;
  switch (adapter.exchange) {
    case Exchange::Okx:
      if (adapter.testnet) headers.fixed("x-simulated-trading", "1");
      return;
    case Exchange::Bitget:
      if (adapter.testnet) headers.fixed("paptrading", "1");
      headers.fixed("x-channel-api-code", codes.bitget_channel_code);
      return;
    case Exchange::Gate:
      headers.fixed("x-gate-channel-id", codes.gate_channel_id);
      return;
    case Exchange::Bybit:
      headers.fixed("referer", codes.bybit_referer);
      return;
    case Exchange::Binance:
      return;
  }
}

// OKX and Bitget sign time, method, path with query and body the same way, under their own header names.
struct PrehashHeaderNames {
  std::string_view key;
  std::string_view timestamp;
  std::string_view passphrase;
  std::string_view sign;
};

constexpr PrehashHeaderNames kOkxHeaders = {"ok-access-key", "ok-access-timestamp", "ok-access-passphrase",
                                            "ok-access-sign"};
constexpr PrehashHeaderNames kBitgetHeaders = {"access-key", "access-timestamp", "access-passphrase", "access-sign"};

// The caller must have made sure that the passphrase is present, since it is dereferenced here
// without a test. `build_signed_request` does so for both venues.
Status add_prehash_auth(HeaderList& headers, const PrehashHeaderNames& names, const ApiCredentials& credentials,
                        const std::string& timestamp, const SigningTexts& texts) {
  // The parts are joined without separators, and a missing body adds nothing. The timestamp must
  // be the very string sent in the header, so each venue's format is picked by the caller.
  const std::string message = timestamp + texts.method + texts.path_with_query + texts.body_text;
  DURU_TRY(headers.checked(names.key, credentials.api_key));
  DURU_TRY(headers.checked(names.timestamp, timestamp));
  DURU_TRY(headers.checked(names.passphrase, *credentials.passphrase));
  return headers.checked(names.sign, hmac_sha256_base64(credentials.secret_key, message));
}

// Expects `texts` to be complete, with query and body still in place. Every signature here is
// computed over those strings.
Status add_auth_headers(const HardenedAdapter& adapter, const VenueCall& call, const SigningTexts& texts,
                        std::int64_t now_ms, HeaderList& headers) {
  const ApiCredentials& credentials = adapter.credentials;
  const std::string_view key = credentials.api_key;
  const std::string_view secret = credentials.secret_key;
  switch (adapter.exchange) {
    case Exchange::Binance:
      // Only the key travels as a header; the signature is already in the URL.
      return headers.checked("x-mbx-apikey", key);
    case Exchange::Okx:
      return add_prehash_auth(headers, kOkxHeaders, credentials, texts.timestamp_iso, texts);
    case Exchange::Bitget:
      return add_prehash_auth(headers, kBitgetHeaders, credentials, texts.timestamp_ms, texts);
    case Exchange::Gate: {
      const std::string timestamp_s = std::to_string(floor_seconds(now_ms));
      // Five parts on separate lines: the path as the call gave it, the query on its own, and the
      // body as a hash. The hash line is present even for an empty body.
      const std::string message = texts.method + "\n" + call.path + "\n" + texts.query_text + "\n" +
                                  sha512_hex(texts.body_text) + "\n" + timestamp_s;
      DURU_TRY(headers.checked("key", key));
      DURU_TRY(headers.checked("timestamp", timestamp_s));
      return headers.checked("sign", hmac_sha512_hex(secret, message));
    }
    case Exchange::Bybit: {
      // A GET is signed over its query and any other method over its body, which relies on the
      // method having been upper-cased.
      const std::string& payload = texts.method == "GET" ? texts.query_text : texts.body_text;
      const std::string message = texts.timestamp_ms + std::string(key) + std::string(kReceiveWindow) + payload;
      DURU_TRY(headers.checked("x-bapi-api-key", key));
      DURU_TRY(headers.checked("x-bapi-timestamp", texts.timestamp_ms));
      headers.fixed("x-bapi-recv-window", kReceiveWindow);
      headers.fixed("x-bapi-sign-type", "2");
      return headers.checked("x-bapi-sign", hmac_sha256_hex(secret, message));
    }
  }
  return {};
}

}  // namespace

void push_query_pair(QueryPairs& query, std::string_view key, std::string_view value) {
  query.emplace_back(std::string(key), std::string(value));
}

// Copies the views into owned strings, so the result may outlive the texts passed in.
QueryPairs copy_query_pairs(const std::vector<std::pair<std::string_view, std::string_view>>& pairs) {
  QueryPairs out;
  out.reserve(pairs.size());
  for (const auto& [key, value] : pairs) push_query_pair(out, key, value);
  return out;
}

std::string format_timestamp_iso(std::int64_t unix_ms) { return format_iso_millis(unix_ms); }

Result<std::string> check_credential_header(std::string_view text) {
  for (const char c : text) {
    // Without the cast, a byte such as 0xC3 could be negative where char is signed and be taken
    // for a control character.
    const auto byte = static_cast<unsigned char>(c);
    // Tab (9) is allowed. Carriage return (13) and line feed (10) are refused, as they would end
    // the header line. An empty text passes.
    if ((byte < 32 && byte != 9) || byte == 127) return EngineError("invalid credential header");
  }
  return std::string(text);
}

// The order matters: credentials are checked, then the query is completed, then the URL and
// headers are signed from the finished texts.
Result<ExchangeHttpRequest> build_signed_request(const HardenedAdapter& adapter, const VenueCall& call,
                                                 std::int64_t now_ms) {
  if (!is_internal_path(call.path)) return EngineError("invalid internal request path");
  SigningTexts texts;
  texts.method = ascii_upper(call.method);
  if (call.body) texts.body_text = canonical_json(*call.body);
  texts.timestamp_ms = std::to_string(now_ms);
  texts.timestamp_iso = format_timestamp_iso(now_ms);

  // A copy, because Binance's signing adds pairs that must not end up in the caller's call.
  QueryPairs query = call.query;
  const ApiCredentials& credentials = adapter.credentials;
  if (call.signed_call) {
    if (credentials.api_key.empty() || credentials.secret_key.empty()) return EngineError("credentials required");
    const bool needs_passphrase = adapter.exchange == Exchange::Okx || adapter.exchange == Exchange::Bitget;
    if (needs_passphrase && (!credentials.passphrase || credentials.passphrase->empty())) {
      return EngineError("passphrase required");
    }
    // Added before the query is joined, so that the signature covers both pairs.
    if (adapter.exchange == Exchange::Binance) {
      push_query_pair(query, "timestamp", texts.timestamp_ms);
      push_query_pair(query, "recvWindow", kReceiveWindow);
    }
  }
  texts.query_text = join_query(query);
  texts.path_with_query = call.path;
  if (!texts.query_text.empty()) texts.path_with_query += "?" + texts.query_text;

  ExchangeHttpRequest request;
  request.method = texts.method;
  request.url = adapter_base_address(adapter, call.asset_type) + texts.path_with_query;
  // The signature covers the query without itself and is therefore appended last. The "&" is
  // always right here, because the timestamp pair means the query is not empty.
  if (call.signed_call && adapter.exchange == Exchange::Binance) {
    request.url += "&signature=" + hmac_sha256_hex(credentials.secret_key, texts.query_text);
  }
  DURU_TRY(check_url(request.url));

  HeaderList headers;
  headers.fixed("content-type", "application/json");
  add_environment_headers(adapter, headers);
  if (call.signed_call) DURU_TRY(add_auth_headers(adapter, call, texts, now_ms, headers));
  request.headers = headers.take();
  // Moved only after the authentication headers have read it. An empty text leaves the request's
  // body unassigned.
  if (!texts.body_text.empty()) request.body = std::move(texts.body_text);
  return request;
}

}  // namespace duru::trader
