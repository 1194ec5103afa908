// The one road to a venue, against a recording client: the outcome table, pacing and blocks, and what is
// never sent.
#include "exchanges/transport/send_exchange_request.hpp"

#include <gtest/gtest.h>

#include "exchanges/transport/exchange_order_error.hpp"
#include "exchanges/transport/response_outcome.hpp"
#include "exchange_test_support.hpp"

namespace duru::trader {
namespace {

using namespace std::chrono_literals;
using testing::make_test_adapter;
using testing::ManualClock;
using testing::RecordingHttpClient;

// Flattens a result into one text, so that success and failure can share a single expected column.
// A success is "ok " plus the compact JSON, which keeps an accepted body from being mistaken for
// an error message.
std::string outcome(const Result<nlohmann::json>& result) {
  return result ? "ok " + result->dump() : result.error().to_string();
}

// Signed by default, so the account's credentials take part in the request and a leak into an
// error text could show. The asset type matters to the pacing test, where spot and futures calls
// on Binance go to different hosts.
VenueCall venue_call(std::string method, AssetType asset_type = AssetType::Spot) {
  VenueCall call;
  call.asset_type = asset_type;
  call.method = std::move(method);
  call.path = "/p";
  call.signed_call = true;
  return call;
}

// One scripted answer and the exact text the caller must get. The method is part of the row
// because the same answer means different things for a read and a write: a 503 is a plain
// rejection for GET but an unknown outcome for POST.
struct OutcomeCase {
  Exchange exchange;
  std::string method;
  // Shows up in the unknown-outcome text as Some("...") or None, so that the reader knows which
  // order to look up before sending again.
  std::optional<std::string> client_order_id;
  std::optional<std::uint16_t> status;  // none: the send fails
  std::string body;
  std::string expected;
};

// The rule behind the table: a write counts as rejected only when the answer proves that nothing
// was executed. Anything less certain, such as a failed send, an unreadable body or a 5xx, is
// reported as unknown, because the order may exist and a second attempt could place it twice. A
// read changes nothing at the venue, so the same answers are simple errors there.
TEST(SendExchangeRequest, ClassifiesEveryAnswer) {
  const std::string id = "x-TOLVAR000abc";
  // Several rows fix which part of an answer wins. A read with status 400 and code -2013 reports
  // -2013, but status 429 with code -1003 reports http_429. For OKX the outer code "1" gives way
  // to the sCode inside data, so the row with 51008 is rejected under that number. The message
  // counts too: -2010 alone is a rejection, while -2010 with "Duplicate order sent." is unknown.
  // Success also differs by venue: OKX takes 0 as a number, Bitget "00000", and Binance accepts
  // 200 and even the string "-5", while the number -2010 is refused.
  const std::vector<OutcomeCase> cases = {
      {Exchange::Binance, "POST", id, 503, "", "Binance request outcome unknown (ambiguous HTTP response); "
                                               "reconcile client ID Some(\"x-TOLVAR000abc\") before any resubmission"},
      {Exchange::Binance, "POST", {}, 503, "", "Binance request outcome unknown (ambiguous HTTP response); "
                                               "reconcile client ID None before any resubmission"},
      {Exchange::Binance, "GET", {}, 503, "", "Binance rejected request (code http_503)"},
      {Exchange::Binance, "GET", {}, 302, "", "Binance rejected request (code http_302)"},
      {Exchange::Binance, "POST", {}, 302, "", "Binance request outcome unknown (ambiguous HTTP response); "
                                               "reconcile client ID None before any resubmission"},
      {Exchange::Binance, "POST", {}, 404, "", "Binance request outcome unknown (HTTP 404 without a venue code); "
                                               "reconcile client ID None before any resubmission"},
      {Exchange::Binance, "DELETE", {}, 409, "", "Binance request outcome unknown (ambiguous HTTP response); "
                                                 "reconcile client ID None before any resubmission"},
      {Exchange::Bybit, "PUT", {}, 408, "", "Bybit request outcome unknown (ambiguous HTTP response); "
                                            "reconcile client ID None before any resubmission"},
      {Exchange::Binance, "POST", {}, 101, "", "Binance request outcome unknown (HTTP 101 without a venue code); "
                                               "reconcile client ID None before any resubmission"},
      {Exchange::Okx, "POST", {}, std::nullopt, "", "OKX request outcome unknown (transport failure); "
                                                    "reconcile client ID None before any resubmission"},
      {Exchange::Okx, "GET", {}, std::nullopt, "", "exchange read failed"},
      {Exchange::Okx, "POST", {}, 200, "<html>", "OKX request outcome unknown (invalid acknowledgement); "
                                                 "reconcile client ID None before any resubmission"},
      {Exchange::Okx, "GET", {}, 200, "<html>", "invalid exchange read response"},
      {Exchange::Okx, "POST", {}, 200, R"({"data":[]})", "OKX request outcome unknown (missing acknowledgement "
                                                         "status); reconcile client ID None before any resubmission"},
      {Exchange::Okx, "GET", {}, 200, R"({"code":""})", "missing exchange response status"},
      {Exchange::Bitget, "GET", {}, 200, R"({"code":null})", "missing exchange response status"},
      {Exchange::Okx, "POST", {}, 200, R"({"code":"50004"})", "OKX request outcome unknown (exchange could not "
                                                              "confirm execution); reconcile client ID None before "
                                                              "any resubmission"},
      {Exchange::Okx, "GET", {}, 200, R"({"code":"50004"})", "OKX rejected request (code 50004)"},
      {Exchange::Okx, "GET", {}, 200, R"({"code":0,"data":[]})", R"(ok {"code":0,"data":[]})"},
      {Exchange::Bybit, "GET", {}, 200, R"({"retCode":"0"})", R"(ok {"retCode":"0"})"},
      {Exchange::Bybit, "POST", {}, 200, R"({"retCode":10001})", "Bybit rejected request (code 10001)"},
      {Exchange::Bitget, "GET", {}, 200, R"({"code":"00000"})", R"(ok {"code":"00000"})"},
      {Exchange::Bitget, "POST", {}, 200, R"({"code":"40725"})", "Bitget request outcome unknown (exchange could "
                                                                 "not confirm execution); reconcile client ID None "
                                                                 "before any resubmission"},
      {Exchange::Binance, "GET", {}, 200, R"({"code":200})", R"(ok {"code":200})"},
      {Exchange::Binance, "GET", {}, 200, R"({"code":"-5"})", R"(ok {"code":"-5"})"},
      {Exchange::Binance, "POST", {}, 200, R"({"code":-2010})", "Binance rejected request (code -2010)"},
      {Exchange::Binance, "POST", {}, 200, R"({"code":-1007})", "Binance request outcome unknown (exchange could "
                                                                "not confirm execution); reconcile client ID None "
                                                                "before any resubmission"},
      {Exchange::Gate, "GET", {}, 200, R"([{"id":1}])", R"(ok [{"id":1}])"},
      {Exchange::Gate, "GET", {}, 200, R"({"label":"INVALID_KEY"})", "Gate.io rejected request (code INVALID_KEY)"},
      {Exchange::Gate, "POST", {}, 200, R"({"label":"INTERNAL"})", "Gate.io request outcome unknown (exchange could "
                                                                   "not confirm execution); reconcile client ID None "
                                                                   "before any resubmission"},
      // A refused read names the venue's own code when its body carries one, so "not found" is reachable.
      {Exchange::Binance, "GET", {}, 400, R"({"code":-2013,"msg":"Order does not exist."})",
       "Binance rejected request (code -2013)"},
      {Exchange::Okx, "GET", {}, 404, R"({"code":"51603"})", "OKX rejected request (code 51603)"},
      {Exchange::Okx, "GET", {}, 404, "not json", "OKX rejected request (code http_404)"},
      {Exchange::Binance, "GET", {}, 429, R"({"code":-1003})", "Binance rejected request (code http_429)"},
      // A write is refused only by a code its venue documents as "not executed"; any other answer, a
      // duplicate client order ID included, leaves its outcome to the lookup.
      {Exchange::Binance, "POST", {}, 400, R"({"code":-2010})", "Binance rejected request (code -2010)"},
      {Exchange::Binance, "POST", {}, 400, R"({"code":-2019,"msg":"Margin is insufficient."})",
       "Binance rejected request (code -2019)"},
      {Exchange::Binance, "POST", id, 400, R"({"code":-1001,"msg":"Internal error; unable to process your request."})",
       "Binance request outcome unknown (exchange answer is not a documented refusal (code -1001)); reconcile "
       "client ID Some(\"x-TOLVAR000abc\") before any resubmission"},
      {Exchange::Binance, "POST", {}, 400, R"({"code":-4116,"msg":"ClientOrderId is duplicated."})",
       "Binance request outcome unknown (client order ID already used at the exchange (code -4116)); reconcile "
       "client ID None before any resubmission"},
      {Exchange::Binance, "POST", {}, 400, R"({"code":-2010,"msg":"Duplicate order sent."})",
       "Binance request outcome unknown (client order ID already used at the exchange (code -2010)); reconcile "
       "client ID None before any resubmission"},
      {Exchange::Binance, "DELETE", {}, 400, R"({"code":-2011,"msg":"Unknown order sent."})",
       "Binance rejected request (code -2011)"},
      {Exchange::Okx, "POST", {}, 200, R"({"code":"50001","msg":"Service temporarily unavailable.","data":[]})",
       "OKX request outcome unknown (exchange answer is not a documented refusal (code 50001)); reconcile client "
       "ID None before any resubmission"},
      {Exchange::Okx, "POST", {}, 200,
       R"({"code":"1","msg":"All operations failed","data":[{"sCode":"51016","sMsg":"Duplicated clOrdId"}]})",
       "OKX request outcome unknown (client order ID already used at the exchange (code 51016)); reconcile "
       "client ID None before any resubmission"},
      {Exchange::Okx, "POST", {}, 200, R"({"code":"1","msg":"All operations failed","data":[{"sCode":"51008"}]})",
       "OKX rejected request (code 51008)"},
      {Exchange::Okx, "POST", {}, 401, R"({"code":"50113","msg":"Invalid Sign"})", "OKX rejected request (code 50113)"},
      {Exchange::Bybit, "POST", {}, 200, R"({"retCode":110072,"retMsg":"OrderLinkedID is duplicate"})",
       "Bybit request outcome unknown (client order ID already used at the exchange (code 110072)); reconcile "
       "client ID None before any resubmission"},
      {Exchange::Bybit, "POST", {}, 200, R"({"retCode":10006,"retMsg":"Too many visits!"})",
       "Bybit request outcome unknown (exchange answer is not a documented refusal (code 10006)); reconcile "
       "client ID None before any resubmission"},
      {Exchange::Bitget, "POST", {}, 200, R"({"code":"43012","msg":"Insufficient balance"})",
       "Bitget rejected request (code 43012)"},
      {Exchange::Bitget, "POST", {}, 400, R"({"code":"40786","msg":"Duplicate clientOid"})",
       "Bitget request outcome unknown (client order ID already used at the exchange (code 40786)); reconcile "
       "client ID None before any resubmission"},
      {Exchange::Gate, "POST", {}, 400, R"({"label":"BALANCE_NOT_ENOUGH","message":"Not enough balance"})",
       "Gate.io rejected request (code BALANCE_NOT_ENOUGH)"},
  };
  for (const OutcomeCase& c : cases) {
    // A fresh client for each row keeps the count of sent requests at the end of the loop body
    // about this row alone.
    auto client = std::make_shared<RecordingHttpClient>();
    if (c.status) {
      client->answer(*c.status, c.body);
    } else {
      // This text appears in none of the expected results: a failed send becomes "exchange read
      // failed" for GET and "transport failure" for POST, so the transport's own wording stays out
      // of the outcome.
      client->fail("HTTP send failed");
    }
    // All three credentials contain the same marker word, so one search through the outcome text
    // covers key, secret and passphrase together.
    const auto adapter = make_test_adapter(c.exchange, false,
                                           ApiCredentials("KEY-SENTINEL", "SECRET-SENTINEL", "PHRASE-SENTINEL"), client);
    VenueCall call = venue_call(c.method);
    const auto result = send_exchange_request(adapter, call, c.client_order_id);
    // A failed send has no status, so the failure message prints 0 for it.
    EXPECT_EQ(outcome(result), c.expected) << c.method << " " << (c.status ? *c.status : 0) << " " << c.body;
    // Error texts travel on to callers, so no part of the credentials may appear in them, whatever
    // the venue answered.
    EXPECT_EQ(outcome(result).find("SENTINEL"), std::string::npos);
    // Exactly one request even when the send fails or the outcome is unknown. An automatic retry
    // inside the call would break the rule that a write is looked up before it is sent again.
    EXPECT_EQ(client->sent().size(), 1u);
  }
}

// Callers may receive the error after other layers have added context, so the typed form must be
// recoverable from the wrapped EngineError. The client ID holds a double quote on purpose, to show
// that it comes back unchanged although the message puts the ID between quotes.
TEST(SendExchangeRequest, OutcomeErrorsAreRecognisedThroughContext) {
  auto client = std::make_shared<RecordingHttpClient>();
  client->answer(503, "");
  const auto adapter = make_test_adapter(Exchange::Binance, false, ApiCredentials("k", "s", {}), client);
  const auto result = send_exchange_request(adapter, venue_call("POST"), std::string("x-TOLVAR000\"q"));
  ASSERT_FALSE(result.ok());
  // Adds an outer message as a calling layer would; the lookup below gets the wrapped error and
  // not the original one.
  const EngineError wrapped = result.error().with_context("placing order");
  const auto found = find_exchange_order_error(wrapped);
  ASSERT_TRUE(found.has_value());
  // outcome_unknown gives a pointer that is dereferenced next, so the test must stop here if it is
  // null.
  ASSERT_NE(found->outcome_unknown(), nullptr);
  EXPECT_EQ(*found->outcome_unknown(),
            (ExchangeOrderError::OutcomeUnknown{"Binance", "x-TOLVAR000\"q", "ambiguous HTTP response"}));
  // The debug text escapes the quote in the ID, whereas the field compared above holds it raw.
  EXPECT_EQ(found->debug(), "OutcomeUnknown { exchange: \"Binance\", client_order_id: Some(\"x-TOLVAR000\\\"q\"), "
                            "reason: \"ambiguous HTTP response\" }");
  // The code contains ") (code ", the same characters that surround a code in the message
  // "rejected request (code ...)". It must still come back whole, and not cut at the inner
  // bracket.
  const ExchangeOrderError rejected(ExchangeOrderError::Rejected{"Gate.io", "a) (code b"});
  EXPECT_EQ(find_exchange_order_error(rejected.to_error()), rejected);
  EXPECT_EQ(rejected.debug(), "Rejected { exchange: \"Gate.io\", code: \"a) (code b\" }");
  // An ordinary engine error must not be taken for an order outcome, so the lookup finds nothing.
  EXPECT_FALSE(find_exchange_order_error(EngineError("exchange read failed")).has_value());
}

// The refusals also show the order of the checks. This account has both a line break in its key
// and no passphrase, and the missing passphrase is reported first. With a bad path as well, the
// path is reported. Only once a passphrase is present does the broken key come to light.
TEST(SendExchangeRequest, RefusedRequestsAreNeverSent) {
  auto client = std::make_shared<RecordingHttpClient>();
  const auto adapter = make_test_adapter(Exchange::Okx, false, ApiCredentials("k\n", "s", {}), client);
  VenueCall call = venue_call("POST");
  EXPECT_EQ(outcome(send_exchange_request(adapter, call)), "passphrase required");
  // Same adapter, still without a passphrase, so the path error proves that the path is checked
  // earlier.
  call.path = "/../x";
  EXPECT_EQ(outcome(send_exchange_request(adapter, call)), "invalid internal request path");
  // Shares the client with the first adapter, which lets one check on the client cover all three
  // refusals.
  const auto with_phrase = make_test_adapter(Exchange::Okx, false, ApiCredentials("k\n", "s", "p"), client);
  EXPECT_EQ(outcome(send_exchange_request(with_phrase, venue_call("GET"))), "invalid credential header");
  EXPECT_TRUE(client->sent().empty());
  // An unsigned call on an account without passphrase goes out.
  VenueCall unsigned_call = venue_call("GET");
  // Unsigned calls need no credentials, so neither the absent passphrase nor the line break in the
  // key stops this one.
  unsigned_call.signed_call = false;
  EXPECT_TRUE(send_exchange_request(adapter, unsigned_call).ok());
  // The count is exactly one: the unsigned call, with nothing from the three refused ones.
  EXPECT_EQ(client->sent().size(), 1u);
}

// Pacing is kept per host in a table that adapters share, and time comes from a manual clock. The
// steps build on each other, since each block and each clock position carries over to the next, so
// changing the order changes what is expected.
TEST(SendExchangeRequest, PacesPerHostAndBlocksAfterA429) {
  ManualClock clock;
  HostPacingTable table(clock);
  // The client reads the same clock as the table, so the wait that pacing imposes can be measured
  // from the recorded send times.
  auto client = std::make_shared<RecordingHttpClient>(&clock);
  // Both adapters get the same table; without that, the checks on which hosts a block reaches
  // would prove nothing.
  const auto binance = make_test_adapter(Exchange::Binance, false, ApiCredentials("k", "s", {}), client, &table);
  const auto bybit = make_test_adapter(Exchange::Bybit, false, ApiCredentials("k", "s", {}), client, &table);

  ASSERT_TRUE(send_exchange_request(binance, venue_call("GET")).ok());
  ASSERT_TRUE(send_exchange_request(binance, venue_call("GET")).ok());
  const auto at = client->sent_at();
  ASSERT_EQ(at.size(), 2u);
  // The test does not move the clock between the two reads, so the gap of 250 ms comes from pacing
  // alone.
  EXPECT_EQ(at[1] - at[0], 250ms);

  // A 429 to a write: unknown outcome, and the spot host is blocked for reads and writes alike.
  client->answer(429, "");
  EXPECT_EQ(outcome(send_exchange_request(binance, venue_call("POST"), std::string("x-TOLVAR000a"))),
            "Binance request outcome unknown (ambiguous HTTP response); reconcile client ID Some(\"x-TOLVAR000a\") "
            "before any resubmission");
  // Counted after the 429 and before the next call, so that the comparison below shows that the
  // cooldown refusal came without a request to the venue.
  const std::size_t sent_before = client->sent().size();
  EXPECT_EQ(outcome(send_exchange_request(binance, venue_call("GET"))),
            "exchange rate-limit cooldown; reconciliation must wait");
  EXPECT_EQ(client->sent().size(), sent_before);
  // The futures host and other venues go on.
  EXPECT_TRUE(send_exchange_request(binance, venue_call("GET", AssetType::Futures)).ok());
  EXPECT_TRUE(send_exchange_request(bybit, venue_call("GET")).ok());

  // Moves the clock a further 59.75 s, which is 250 ms short of a full minute, and the spot host
  // must accept a read again at that point.
  clock.advance(60s - 250ms);
  EXPECT_TRUE(send_exchange_request(binance, venue_call("GET")).ok());

  // A 429 to a read is a refusal, and blocks too.
  client->answer(429, "");
  // The first read reaches Bybit and is refused by the venue; the second gets the local cooldown
  // error. Bybit answered normally a few lines earlier, so this block comes from its own 429 and
  // not from the one Binance sent.
  EXPECT_EQ(outcome(send_exchange_request(bybit, venue_call("GET"))), "Bybit rejected request (code http_429)");
  EXPECT_EQ(outcome(send_exchange_request(bybit, venue_call("GET"))),
            "exchange rate-limit cooldown; reconciliation must wait");
}

// A replacement must take effect before pacing looks up the host. Otherwise a block would be
// recorded against the venue's normal host while requests go somewhere else.
TEST(SendExchangeRequest, ReplacedEndpointsAreUsedAndPacedByTheirHost) {
  ManualClock clock;
  HostPacingTable table(clock);
  auto client = std::make_shared<RecordingHttpClient>(&clock);
  // Not const, unlike the other adapters here, because its endpoints are swapped below. The
  // testnet flag makes Gate use the host that the replacement is keyed by.
  auto adapter = make_test_adapter(Exchange::Gate, true, ApiCredentials("k", "s", {}), client, &table);
  auto endpoints = std::make_shared<VenueEndpoints>();
  // The key is a bare host name, while the value is a full base with scheme and port; the call's
  // path "/p" is appended to it.
  endpoints->replacements["fx-api-testnet.gateio.ws"] = "https://127.0.0.1:9";
  adapter.endpoints = endpoints;
  client->answer(429, "");
  EXPECT_FALSE(send_exchange_request(adapter, venue_call("GET")).ok());
  EXPECT_EQ(client->sent().at(0).url, "https://127.0.0.1:9/p");
  // The 429 from the replaced endpoint blocks the next read, which shows that the block was stored
  // under a host this adapter still uses.
  EXPECT_EQ(outcome(send_exchange_request(adapter, venue_call("GET"))),
            "exchange rate-limit cooldown; reconciliation must wait");
  // Looks up port 1 although the requests went to port 9. The entry is found blocked all the same,
  // because pacing goes by host and leaves the port out.
  const auto loopback = lookup_host_pacing(table, "https://127.0.0.1:1");
  ASSERT_TRUE(loopback.ok());
  // The first star opens the Result and the second follows the pointer inside it, which is why the
  // lookup is asserted before this line.
  EXPECT_FALSE(pace_host(**loopback).ok());
}

TEST(ResponsePayload, TakesEachVenuesResultPart) {
  // One body carries both "data" and "result", so each venue has to pick its own part and cannot
  // succeed by taking whichever is there. Gate has no envelope and gets the whole body back.
  const nlohmann::json body = {{"data", nullptr}, {"result", {{"list", nlohmann::json::array()}}}};
  // A null under "data" counts as present and is returned as JSON null; only an absent key is an
  // error, as the empty Bitget object below shows.
  EXPECT_EQ(extract_response_payload(Exchange::Okx, body)->dump(), "null");
  EXPECT_EQ(extract_response_payload(Exchange::Bybit, body)->dump(), R"({"list":[]})");
  EXPECT_EQ(extract_response_payload(Exchange::Gate, body)->dump(), body.dump());
  EXPECT_EQ(extract_response_payload(Exchange::Bitget, nlohmann::json::object()).error().to_string(),
            "missing response data");
  // An array has no keys to look up, and it must give the same ordinary error as an object without
  // "result" and not an exception.
  EXPECT_EQ(extract_response_payload(Exchange::Bybit, nlohmann::json::array()).error().to_string(),
            "missing response result");
}

}  // namespace
}  // namespace duru::trader
