// The HTTPS client adapters send through in the program, on libcurl.
//
// Settings: 30 s per request, 10 s to connect, redirects never followed (a 3xx comes back as it is), https
// only, no user-agent and none of the library's default headers, proxies from the environment, TLS peer and
// host verification always on against the system's roots plus, optionally, the roots of one extra PEM file
// (TOLVAR_EXTRA_CA_FILE). A body above 32 MiB is refused rather than held.
//
// Connections and TLS sessions are kept between requests in a connection cache: idle transfer handles (each
// with its own live connections) wait in a pool, and one share object holds the TLS session and name caches
// for all of them, so requests from any thread reuse what earlier requests opened. Time-outs belong to the
// client, so clients with different time-outs can share one cache. A send blocks its thread until the answer
// has arrived.
//
// Only reads (GET) use the pool. Every other method is a write and goes out on a new connection of its own,
// over HTTP/1.1, closed once it is answered: the library resends a request by itself when a reused connection
// dies before the answer (or a server refuses an HTTP/2 stream), and a write must reach the venue at most once.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "exchanges/transport/exchange_http_client.hpp"
#include "support/error.hpp"

namespace duru::trader {

inline constexpr std::size_t kMaxResponseBodyBytes = 32u * 1024u * 1024u;

struct HttpTimeouts {
  std::chrono::milliseconds request{30000};  // the whole request, answer included
  std::chrono::milliseconds connect{10000};
};

// What adapter requests allow.
inline constexpr HttpTimeouts kAdapterHttpTimeouts{};

struct HttpClientSettings {
  // A PEM file of further trusted roots, added to the system's; verification stays on either way.
  std::optional<std::string> extra_ca_file;
};

// A client on a connection cache of its own. Fails with "HTTP client configuration: <why>" when the library
// cannot be set up or the extra roots cannot be read.
Result<std::shared_ptr<ExchangeHttpClient>> build_adapter_http_client(const HttpClientSettings& settings,
                                                                     HttpTimeouts timeouts = kAdapterHttpTimeouts);

// A client on the process's one connection cache (trusting TOLVAR_EXTRA_CA_FILE, read on first use), which
// every client of the process shares whatever its time-outs: signed and public requests reuse the same
// connections and TLS sessions. The cache's configuration error on every call when it cannot be built.
Result<std::shared_ptr<ExchangeHttpClient>> process_http_client(HttpTimeouts timeouts = kAdapterHttpTimeouts);

}  // namespace duru::trader
