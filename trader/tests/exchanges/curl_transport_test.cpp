// The libcurl client against a loopback HTTPS server: what goes on the wire, what comes back, and the safe
// failures (an untrusted peer, an oversized body) as the outcome rules see them.
#include "exchanges/transport/curl_http_client.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "child_process.hpp"
#include "exchanges/transport/send_exchange_request.hpp"
#include "exchange_test_support.hpp"
#include "loopback_https_server.hpp"

namespace duru::trader {
namespace {

using testing::CannedResponse;
using testing::LoopbackHttpsServer;
using testing::ReceivedRequest;

// Builds a client that accepts the loopback server's certificate, for the tests that need the TLS
// handshake to succeed. The result is shared, so a test can use it directly and also hand it to an
// adapter.
std::shared_ptr<ExchangeHttpClient> trusting_client(const LoopbackHttpsServer& server) {
  HttpClientSettings settings;
  // Without this extra root the client would refuse the server, as
  // APeerWithoutATrustedRootIsRefused shows.
  settings.extra_ca_file = server.certificate_file();
  auto client = build_adapter_http_client(settings);
  EXPECT_TRUE(client.ok()) << client.error().to_string();
  return *client;
}

// Lets the real request code run against the loopback server: the venue's built-in host is mapped
// to the server's address. The client is passed in so that a test can choose one that trusts the
// server or one that does not.
HardenedAdapter loopback_adapter(Exchange exchange, const LoopbackHttpsServer& server,
                                 std::shared_ptr<ExchangeHttpClient> client) {
  auto adapter = testing::make_test_adapter(exchange, false, ApiCredentials("key", "secret", "phrase"),
                                            std::move(client));
  auto endpoints = std::make_shared<VenueEndpoints>();
  // Keyed by the production spot host alone, so the paths used in these tests must be ones that
  // are sent to that host.
  endpoints->replacements[std::string(builtin_venue_host(exchange, false, AssetType::Spot))] =
      server.base_address();
  adapter.endpoints = endpoints;
  return adapter;
}

VenueCall venue_call(std::string method, std::string path) {
  VenueCall call;
  call.method = std::move(method);
  call.path = std::move(path);
  // Signing puts the credentials to use, which gives the untrusted-peer test something to look for
  // in the error text.
  call.signed_call = true;
  return call;
}

// Successful JSON gets the prefix "ok " so that it cannot be mistaken for an error message.
std::string outcome(const Result<nlohmann::json>& result) {
  return result ? "ok " + result->dump() : result.error().to_string();
}

TEST(CurlTransport, SendsExactlyTheBuiltRequestWritesOnConnectionsOfTheirOwn) {
  LoopbackHttpsServer server(duru::testing::scratch_dir("curl-round-trip"), [](const ReceivedRequest& request) {
    // Answers 201 and not 200, so the check on the status shows that the server's own code is
    // handed back.
    return CannedResponse{201, {{"Content-Type", "application/json"}}, R"({"echo":")" + request.method + "\"}"};
  });
  const auto client = trusting_client(server);
  ExchangeHttpRequest request;
  request.method = "POST";
  request.url = server.base_address() + "/api/v5/trade/order?x=1";
  request.headers = {{"content-type", "application/json"}, {"ok-access-key", "key"}};
  request.body = R"({"a":"b"})";
  const auto posted = client->send(request);
  ASSERT_TRUE(posted.ok()) << posted.error().to_string();
  EXPECT_EQ(posted->status, 201);
  EXPECT_EQ(posted->body, R"({"echo":"POST"})");

  request.method = "DELETE";
  // The same request object is used again, so the body must be cleared or the DELETE would carry
  // the POST's JSON; the server must see an empty body.
  request.body.reset();
  ASSERT_TRUE(client->send(request).ok());
  request.method = "GET";
  ASSERT_TRUE(client->send(request).ok());

  const auto received = server.requests();
  // Must stop the test on a mismatch, because the elements are indexed below.
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(received[0].method, "POST");
  EXPECT_EQ(received[0].target, "/api/v5/trade/order?x=1");
  EXPECT_EQ(received[0].body, R"({"a":"b"})");
  EXPECT_EQ(received[0].header("ok-access-key"), "key");
  EXPECT_EQ(received[1].method, "DELETE");
  EXPECT_EQ(received[1].body, "");
  EXPECT_EQ(received[2].method, "GET");
  // The request sets two headers, and nothing may be added to them unasked. libcurl sends Accept
  // by default and can add Expect to larger uploads, so both have to be switched off.
  for (const ReceivedRequest& one : received) {
    EXPECT_EQ(one.header("content-type"), "application/json");
    EXPECT_FALSE(one.has_header("user-agent"));
    EXPECT_FALSE(one.has_header("accept"));
    EXPECT_FALSE(one.has_header("expect"));
  }
  // The two writes each had a connection of their own; reads share the one they opened.
  EXPECT_EQ(server.connections(), 3);
  // The request is still a GET, so it reuses the connection of the earlier read: the count stays
  // at 3, and the server has seen one earlier request on that connection.
  ASSERT_TRUE(client->send(request).ok());
  EXPECT_EQ(server.connections(), 3);
  EXPECT_EQ(server.requests().back().earlier_on_connection, 1u);
}

// A kept-alive connection that dies before any answer byte makes the library resend the request on a new one;
// a write never rides such a connection, so it reaches the server once and its outcome is left unknown.
TEST(CurlTransport, AWriteWhoseConnectionDiesIsNeverResent) {
  LoopbackHttpsServer server(duru::testing::scratch_dir("curl-write-once"), [](const ReceivedRequest& request) {
    // Writes are dropped without a byte of answer while reads are served normally, which is the
    // situation in which libcurl would retry on a reused connection.
    if (request.method != "GET") return CannedResponse{.close_without_answer = true};
    return CannedResponse{200, {{"Content-Type", "application/json"}}, "{}"};
  });
  const auto adapter = loopback_adapter(Exchange::Binance, server, trusting_client(server));
  // The reads come first so that the client holds an open, already used connection when the first
  // write starts. Without them a write would need a new connection in any case, and the test would
  // prove nothing.
  ASSERT_TRUE(send_exchange_request(adapter, venue_call("GET", "/api/v3/time")).ok());
  ASSERT_TRUE(send_exchange_request(adapter, venue_call("GET", "/api/v3/time")).ok());
  // The server may have acted on the write before the connection closed, so the error does not say
  // that it failed. It names the client ID under which the order can be looked up.
  for (const char* method : {"POST", "DELETE"}) {
    EXPECT_EQ(outcome(send_exchange_request(adapter, venue_call(method, "/api/v3/order"), std::string("x-TOLVAR000a"))),
              "Binance request outcome unknown (transport failure); reconcile client ID Some(\"x-TOLVAR000a\") "
              "before any resubmission");
  }
  // A read still works after the two dropped writes.
  ASSERT_TRUE(send_exchange_request(adapter, venue_call("GET", "/api/v3/time")).ok());
  std::vector<std::string> methods;
  for (const ReceivedRequest& one : server.requests()) {
    methods.push_back(one.method);
    // Zero earlier requests means that the write was the first on its connection.
    if (one.method != "GET") {
      EXPECT_EQ(one.earlier_on_connection, 0u);
    }
  }
  // A resent write would appear here as a second POST or DELETE.
  EXPECT_EQ(methods, (std::vector<std::string>{"GET", "GET", "POST", "DELETE", "GET"}));
}

// A redirect is handed back as an answer, and its meaning depends on the method: a read is plainly
// rejected with http_302, while for a write the same 302 leaves open whether the order was taken.
TEST(CurlTransport, RedirectsComeBackAndCharsetsAreDecoded) {
  LoopbackHttpsServer server(duru::testing::scratch_dir("curl-redirect"), [](const ReceivedRequest& request) {
    if (request.target == "/moved") {
      return CannedResponse{302, {{"Location", "/elsewhere"}}, ""};
    }
    // The bytes 80 and E9 are not valid UTF-8 here, so the JSON can be parsed only after the body
    // has been converted from the charset named in the header.
    return CannedResponse{200, {{"Content-Type", "application/json; charset=ISO-8859-1"}}, "{\"s\":\"\x80\xE9\"}"};
  });
  const auto adapter = loopback_adapter(Exchange::Gate, server, trusting_client(server));
  EXPECT_EQ(outcome(send_exchange_request(adapter, venue_call("GET", "/moved"))),
            "Gate.io rejected request (code http_302)");
  EXPECT_EQ(outcome(send_exchange_request(adapter, venue_call("POST", "/moved"), std::string("t-1"))),
            "Gate.io request outcome unknown (ambiguous HTTP response); reconcile client ID Some(\"t-1\") before any "
            "resubmission");
  // E9 becomes U+00E9. 80 becomes U+20AC, the euro sign, because the ISO-8859-1 label is read as
  // windows-1252, as web clients do; strict Latin-1 would give the control character U+0080.
  EXPECT_EQ(outcome(send_exchange_request(adapter, venue_call("GET", "/latin"))), "ok {\"s\":\"\u20AC\u00E9\"}");
  EXPECT_EQ(server.requests().size(), 3u);  // the redirect was never followed
}

TEST(CurlTransport, OversizedBodiesAreTransportFailures) {
  LoopbackHttpsServer server(duru::testing::scratch_dir("curl-oversized"), [](const ReceivedRequest&) {
    // One byte over the limit, the smallest body that must be refused.
    return CannedResponse{200, {{"Content-Type", "application/json"}},
                          std::string(kMaxResponseBodyBytes + 1, ' ')};
  });
  const auto client = trusting_client(server);
  ExchangeHttpRequest request;
  request.method = "GET";
  request.url = server.base_address() + "/big";
  // Sent without the adapter first, because the client's own message does not appear in the
  // adapter's error below.
  const auto direct = client->send(request);
  ASSERT_FALSE(direct.ok());
  EXPECT_EQ(direct.error().to_string(), "HTTP response body failed");

  const auto adapter = loopback_adapter(Exchange::Bybit, server, client);
  // The server answered 200, yet the write counts as unknown: a body that could not be read in
  // full cannot confirm the order.
  EXPECT_EQ(outcome(send_exchange_request(adapter, venue_call("POST", "/big"), std::string("c-1"))),
            "Bybit request outcome unknown (transport failure); reconcile client ID Some(\"c-1\") before any "
            "resubmission");
}

TEST(CurlTransport, APeerWithoutATrustedRootIsRefused) {
  LoopbackHttpsServer server(duru::testing::scratch_dir("curl-untrusted"),
                             [](const ReceivedRequest&) { return CannedResponse{}; });
  // Default settings, without the server's certificate as an extra root; this is the only
  // difference from trusting_client.
  auto untrusting = build_adapter_http_client(HttpClientSettings{});
  ASSERT_TRUE(untrusting.ok());
  const auto adapter = loopback_adapter(Exchange::Binance, server, *untrusting);
  // A read changes nothing at the venue, so its failure is reported plainly, with no client ID to
  // reconcile.
  EXPECT_EQ(outcome(send_exchange_request(adapter, venue_call("GET", "/api/v3/account"))), "exchange read failed");
  // The same failed connection on a write is reported as unknown, although the server never saw
  // the order: a transport failure is not taken as proof that nothing was sent.
  const auto write = send_exchange_request(adapter, venue_call("POST", "/api/v3/order"), std::string("x-TOLVAR000a"));
  EXPECT_EQ(outcome(write), "Binance request outcome unknown (transport failure); reconcile client ID "
                            "Some(\"x-TOLVAR000a\") before any resubmission");
  // The handshake fails before any HTTP is sent, so neither headers nor the signed URL reach the
  // peer.
  EXPECT_TRUE(server.requests().empty());
  // Nothing of the credentials or the signed URL reaches the message.
  EXPECT_EQ(write.error().to_string().find("secret"), std::string::npos);
  EXPECT_EQ(write.error().to_string().find("signature"), std::string::npos);
}

TEST(CurlTransport, AnAnswerLaterThanTheTimeOutIsASendFailure) {
  LoopbackHttpsServer server(duru::testing::scratch_dir("curl-timeout"), [](const ReceivedRequest&) {
    // Longer than both 400 ms time-outs together, so the client gives up first even if they run
    // one after the other.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    return CannedResponse{};
  });
  HttpClientSettings settings;
  settings.extra_ca_file = server.certificate_file();
  const auto client = build_adapter_http_client(settings, HttpTimeouts{std::chrono::milliseconds(400),
                                                                       std::chrono::milliseconds(400)});
  ASSERT_TRUE(client.ok());
  ExchangeHttpRequest request;
  request.method = "GET";
  request.url = server.base_address() + "/slow";
  const auto answer = (*client)->send(request);
  ASSERT_FALSE(answer.ok());
  // Differs from "HTTP response body failed" in the oversized case: here no answer had begun when
  // the time ran out.
  EXPECT_EQ(answer.error().to_string(), "HTTP send failed");
}

// Extra roots that cannot be used stop the client from being built; it does not carry on with the
// default roots alone. Each message names the setting and the path, so an operator can find the
// file.
TEST(CurlTransport, ExtraRootsMustBeReadable) {
  const std::string scratch = duru::testing::scratch_dir("curl-extra-roots");
  HttpClientSettings settings;
  settings.extra_ca_file = scratch + "/absent.pem";
  const auto missing = build_adapter_http_client(settings);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().to_string(), "HTTP client configuration: cannot read TOLVAR_EXTRA_CA_FILE " +
                                             scratch + "/absent.pem");
  {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the client reads it.
    std::ofstream(scratch + "/empty.pem") << "not a certificate\n";
  }
  settings.extra_ca_file = scratch + "/empty.pem";
  // The file can be read but holds no certificate, which is told apart from a file that cannot be
  // opened.
  EXPECT_EQ(build_adapter_http_client(settings).error().to_string(),
            "HTTP client configuration: no certificate in TOLVAR_EXTRA_CA_FILE " + scratch + "/empty.pem");
}

}  // namespace
}  // namespace duru::trader
