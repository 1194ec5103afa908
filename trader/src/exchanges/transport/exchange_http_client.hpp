// One built HTTPS request, its answer, and the client interface every adapter sends through.
//
// The interface is the seam between the exchange code and the network: adapters get the libcurl client in the
// program and a recording fake in tests. A send blocks its calling thread until the answer is complete, so
// callers run exchange operations on worker threads, never on the HTTP server's or the scheduler's own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/error.hpp"

namespace duru::trader {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// Header values may hold an API key, a passphrase or a signature; they are wiped with the request.
struct ExchangeHttpRequest {
  std::string method;
  std::string url;
  HttpHeaders headers;  // in the order they go out
  std::optional<std::string> body;

  ExchangeHttpRequest() = default;
  ExchangeHttpRequest(const ExchangeHttpRequest&) = default;
  ExchangeHttpRequest(ExchangeHttpRequest&&) noexcept = default;
  ExchangeHttpRequest& operator=(const ExchangeHttpRequest&) = default;
  ExchangeHttpRequest& operator=(ExchangeHttpRequest&&) noexcept = default;
  ~ExchangeHttpRequest();
};

struct ExchangeHttpResponse {
  std::uint16_t status = 0;
  std::string body;  // decoded to UTF-8 from the character set the answer declares
  std::optional<std::string> retry_after = std::nullopt;  // the "Retry-After" header's value, when sent
};

class ExchangeHttpClient {
 public:
  virtual ~ExchangeHttpClient() = default;
  // The status and the whole body, or "HTTP send failed" / "HTTP response body failed" (the library's own
  // error never travels: it may quote the URL, whose query can carry a signature).
  virtual Result<ExchangeHttpResponse> send(const ExchangeHttpRequest& request) = 0;
};

}  // namespace duru::trader
